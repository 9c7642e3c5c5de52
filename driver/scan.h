// The scan: every "*.bmp" texture of the directories asked for, read,
// hashed and reported in the form asked for.
#pragma once

#include "driver/options.h"
#include "driver/output.h"

// Reports the textures that `options` names on `out`; problems go to
// out->messages. True when every directory was listed, every file read
// whole and every line written.
bool runScan(const Options& options, unsigned threads, Output* out);
