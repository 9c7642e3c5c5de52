// The strong hash of a level: 64 bits of XXH3, which tells a copy of a
// level from other texels that share its 32-bit texel hash.
#pragma once

#include <cstddef>
#include <cstdint>

// A level's strong hash taken in pieces: its bytes fed in order, split
// anywhere. The zeros that end the level are not hashed, its length is, so
// that a level hashes alike whether the file holds its closing zeros or
// they lie past the end of the file, and those cost nothing.
struct StrongHashState {
    alignas(64) unsigned char xxh3[640];  // the XXH3 state, kept opaque here
    uint64_t zeros;                       // zeros fed since the last other byte, not hashed yet
};

// Readies `state` for the first byte of a level.
void startStrongHash(StrongHashState* state);

// Mixes in the `size` bytes at `data`.
void feedStrongHash(StrongHashState* state, const uint8_t* data, size_t size);

// The strong hash of a level of `size` bytes, the bytes never fed counting as zero.
uint64_t finishStrongHash(const StrongHashState& state, uint64_t size);
