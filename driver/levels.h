// Which byte ranges of a texture's texels are hashed and reported.
#pragma once

#include <cstdint>

#include "texture/texture.h"

// One mip level inside the texels: a byte offset and a length, one byte per texel.
struct LevelRange {
    uint32_t offset;
    uint32_t size;
};

// At most this many levels are reported per texture: the top one and the one 16 wide.
constexpr int maxReportedLevels = 2;

// Fills `ranges` with the levels of `texture` to report, the top level first,
// adding the 16-wide level of a mip chain when `with16`; returns their count.
int selectLevels(const Texture& texture, bool with16, LevelRange ranges[maxReportedLevels]);

// The texel hash of `range`, the bytes past what the file holds counting as
// zero, those of a range that runs past 2^32 included.
uint32_t levelHash(const Texture& texture, LevelRange range);
