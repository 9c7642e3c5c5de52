// The texel hash: SuperFastHash over the bytes of one mip level.
#pragma once

#include <cstddef>
#include <cstdint>

// SuperFastHash of the `length` bytes at `data`, which need no alignment;
// 0 when `length` is zero or negative or `data` is null.
uint32_t texelHash(const uint8_t* data, int32_t length);

// SuperFastHash taken in pieces: the bytes of one level fed in order, split anywhere.
struct TexelHashState {
    uint32_t h;          // the hash over the groups mixed so far
    uint32_t length;     // the bytes hashed; 0 for a length of zero or less
    uint32_t fed;        // the bytes fed so far, at most `length`
    uint8_t partial[4];  // the bytes fed of a group not yet complete
};

// The state before the first of `length` bytes.
TexelHashState startTexelHash(int32_t length);

// Mixes in the `size` bytes at `data`, those past the state's length ignored.
void feedTexelHash(TexelHashState* state, const uint8_t* data, size_t size);

// The hash, the bytes never fed counting as zero.
uint32_t finishTexelHash(const TexelHashState& state);

// Mixes the `size` bytes at `a` into `first` and the `size` bytes at `b`
// into `second` in one loop: two independent chains, so that one core's
// units work on both at once. Both states must stand at a group boundary,
// `size` must be a multiple of 4 and no more than either state still takes.
void feedTexelHashPair(TexelHashState* first, const uint8_t* a, TexelHashState* second, const uint8_t* b,
                       size_t size);
