// Keys that came twice: the game keeps only one of two equal hashes.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/form.h"
#include "driver/output.h"
#include "driver/walk.h"

// One printed line's key: its hash, the file it was printed for and which
// of the file's reported levels it is, and the level's strong hash.
struct KeyUse {
    uint32_t hash;
    uint32_t file : 31;
    uint32_t level : 1;
    uint64_t strong;  // taken only for a key that came twice, as read or by warnOfDuplicateKeys; 0: not yet
};

// Warns on `out` of every hash that came again under another replacement
// name than the one it was first printed for, as `warnings` says: one
// warning for each such file; or, with copies told apart, the copies of a
// level under other names one warning, naming the first two files and how
// many share the key, and each collision, whose texels differ, a warning of
// its own. Copies are told apart by the levels' strong hashes: those not
// taken yet of such a key's files are taken, each file read again for them
// (from the cache, as a rule), on up to `threads` threads. Returns the number of hashes warned of.
size_t warnOfDuplicateKeys(std::vector<KeyUse> uses, const ScanPlan& plan, DuplicateWarnings warnings,
                           unsigned threads, Output* out);
