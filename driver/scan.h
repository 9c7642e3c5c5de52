// The scan: every "*.bmp" texture of one directory, read, hashed and reported.
#pragma once

#include "driver/output.h"

// Reports the textures of `directory` on `out`, adding each mip chain's
// 16-wide level when `with16`; problems go to out->messages. True when the
// directory was listed, every file read whole and every line written.
bool scanDirectory(const char* directory, bool with16, Output* out);
