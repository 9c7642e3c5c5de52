// Keys that came twice: the game keeps only one of two equal hashes.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/output.h"
#include "driver/walk.h"

// One printed line's key: its hash, the file it was printed for and which
// of the file's reported levels it is.
struct KeyUse {
    uint32_t hash;
    uint32_t file : 31;
    uint32_t level : 1;
};

// Warns on `out` of every hash that came again under another replacement
// name than the one it was first printed for. With `compare`, the two
// levels' texels are compared byte by byte, and a warning whose texels
// differ says that it is a collision. Returns the number of hashes warned of.
size_t warnOfDuplicateKeys(std::vector<KeyUse> uses, const ScanPlan& plan, bool with16, bool compare,
                           Output* out);
