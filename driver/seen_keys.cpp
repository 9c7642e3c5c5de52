#include "driver/seen_keys.h"

#include <cstdlib>

namespace {

// Slots in the table: a pack of a few hundred thousand keys finds room
// for each, and the zeroed pages are only got as keys land on them.
constexpr unsigned slotBits = 16;

// Slots a key may take, from the one its hash points to on.
constexpr uint32_t probes = 16;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the table is zeroed memory of plain words");

}  // namespace

bool makeSeenKeys(SeenKeys* keys) {
    keys->slots = static_cast<std::atomic<uint32_t>*>(std::calloc(size_t(1) << slotBits, sizeof(uint32_t)));
    return keys->slots != nullptr;
}

void freeSeenKeys(SeenKeys* keys) {
    std::free(keys->slots);
    keys->slots = nullptr;
}

bool seenBefore(SeenKeys* keys, uint32_t key) {
    if (key == 0) return true;
    // The keys are hashes already, but those of similar textures may share
    // their low bits: the slot is taken from all of them.
    const uint32_t first = (key * 0x9E3779B1u) >> (32 - slotBits);
    const uint32_t mask = (uint32_t(1) << slotBits) - 1;
    for (uint32_t probe = 0; probe < probes; ++probe) {
        std::atomic<uint32_t>& slot = keys->slots[(first + probe) & mask];
        uint32_t held = slot.load(std::memory_order_relaxed);
        if (held == 0 && slot.compare_exchange_strong(held, key, std::memory_order_relaxed)) return false;
        if (held == key) return true;
    }
    return false;
}
