// Check mode: does a table printed earlier still match the textures?
#pragma once

#include "driver/options.h"
#include "driver/output.h"

// Checks the table that `options` names against the textures, reading
// them on `threads` threads, and returns the exit status.
int runCheck(const Options& options, unsigned threads, Output* out);
