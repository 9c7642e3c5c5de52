#include "texture/strong_hash.h"

#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

static_assert(sizeof(XXH3_state_t) <= sizeof(StrongHashState::xxh3) &&
                  alignof(XXH3_state_t) <= alignof(StrongHashState),
              "the XXH3 state fits its place");

XXH3_state_t* xxh3Of(StrongHashState* state) {
    return reinterpret_cast<XXH3_state_t*>(state->xxh3);
}

#if defined(MIPSTAMP_XXH3_AVX2)
}  // namespace

// In strong_hash_avx2.cpp.
void updateXxh3WithAvx2(void* state, const void* data, size_t size);

namespace {

// Mixes `size` bytes into `xxh3`, with AVX2 where the processor has it.
void update(XXH3_state_t* xxh3, const void* data, size_t size) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        updateXxh3WithAvx2(xxh3, data, size);
    } else {
        XXH3_64bits_update(xxh3, data, size);
    }
}
#else
// Mixes `size` bytes into `xxh3`.
void update(XXH3_state_t* xxh3, const void* data, size_t size) {
    XXH3_64bits_update(xxh3, data, size);
}
#endif

// Zeros to feed from, for the runs of zeros that the file holds.
constexpr size_t zeroBlockSize = 4096;
const uint8_t zeroBlock[zeroBlockSize] = {};

// Mixes in `count` zeros that the file held.
void feedZeros(XXH3_state_t* xxh3, uint64_t count) {
    for (; count > 0; count -= count < zeroBlockSize ? count : zeroBlockSize)
        update(xxh3, zeroBlock, size_t(count < zeroBlockSize ? count : zeroBlockSize));
}

}  // namespace

void startStrongHash(StrongHashState* state) {
    XXH3_64bits_reset(xxh3Of(state));
    state->zeros = 0;
}

void feedStrongHash(StrongHashState* state, const uint8_t* data, size_t size) {
    // Bytes up to the last one that is not zero are hashed, after the zeros
    // held back before them; the zeros after it are held back in turn.
    size_t end = size;
    while (end > 0 && data[end - 1] == 0) --end;
    if (end == 0) {
        state->zeros += size;
        return;
    }
    feedZeros(xxh3Of(state), state->zeros);
    update(xxh3Of(state), data, end);
    state->zeros = size - end;
}

uint64_t finishStrongHash(const StrongHashState& state, uint64_t size) {
    // The closing zeros stand as the level's length, after the bytes
    // before them: which bytes and how many are then both told.
    XXH3_state_t copy;
    std::memcpy(&copy, state.xxh3, sizeof copy);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = uint8_t(size >> (8 * i));
    XXH3_64bits_update(&copy, length, sizeof length);
    return XXH3_64bits_digest(&copy);
}
