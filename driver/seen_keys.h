// The keys a scan has met, shared by its threads, so that a file read can
// tell at once whether a key of its came before.
#pragma once

#include <atomic>
#include <cstdint>

// A table of keys, lossy but never wrong where it matters: a key it has no
// room for is taken as new, and a key 0 as one met before. Either way only
// a strong hash is taken that needn't have been, or is taken after the scan.
struct SeenKeys {
    std::atomic<uint32_t>* slots = nullptr;  // 0: empty
};

// Gets the table's room; false, with none, when memory is short.
bool makeSeenKeys(SeenKeys* keys);

// Releases the table's room.
void freeSeenKeys(SeenKeys* keys);

// Notes `key` in `keys`; true when it was noted before, by any thread.
bool seenBefore(SeenKeys* keys, uint32_t key);
