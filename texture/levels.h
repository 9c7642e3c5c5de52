// Which byte ranges of a texture's texels are hashed and reported.
#pragma once

#include <cstdint>

#include "texture/texel_hash.h"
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

// The hashes of the reported levels of one texture, taken as its texels are read.
struct LevelHashes {
    int count;
    LevelRange ranges[maxReportedLevels];
    TexelHashState states[maxReportedLevels];
};

// Starts hashing the `count` levels of `ranges`.
LevelHashes startLevelHashes(const LevelRange ranges[], int count);

// Feeds each level the part of `piece` inside it; pieces come in order.
void feedLevelHashes(LevelHashes* hashes, const TexelPiece& piece);

// The hash of level `i`, the texels never fed counting as zero, those of a
// range that runs past 2^32 included.
uint32_t levelHashAt(const LevelHashes& hashes, int i);

// The hash of `range` over texels in memory, of which `stored` exist and the
// rest count as zero.
uint32_t levelHash(const uint8_t* texels, uint32_t stored, LevelRange range);
