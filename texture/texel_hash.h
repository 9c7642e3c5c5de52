// The texel hash: SuperFastHash over the bytes of one mip level.
#pragma once

#include <cstdint>

// SuperFastHash of the `length` bytes at `data`, which need no alignment;
// 0 when `length` is zero or negative or `data` is null.
uint32_t texelHash(const uint8_t* data, int32_t length);

// texelHash of `length` bytes of which the first `stored` are read from `data`
// and the rest count as zero; `data` may be null when `stored` is 0.
uint32_t texelHashPadded(const uint8_t* data, uint32_t stored, int32_t length);
