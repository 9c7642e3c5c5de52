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

// A stretch of texels inside one reported level.
struct LevelStretch {
    int level;  // the index of its level in the ranges given to the cursor
    const uint8_t* texels;
    size_t size;
};

// Cuts the texel pieces of one file, as they come in order, into stretches
// of the levels it was given: each piece gives, level by level, the part of
// it inside that level. What no level takes is passed over.
struct LevelCursor {
    int count;
    uint64_t starts[maxReportedLevels];  // 64 bits, so that a range running past 2^32 doesn't wrap
    uint64_t ends[maxReportedLevels];
    TexelPiece piece;
    int next;  // the level whose part of the piece comes next
};

// A cursor over the `count` levels of `ranges`, with no piece yet.
LevelCursor levelCursor(const LevelRange ranges[], int count);

// Makes `piece` the one whose stretches come next.
void cursorPiece(LevelCursor* cursor, const TexelPiece& piece);

// Sets `stretch` to the next stretch of the cursor's piece; false when the piece holds no more.
bool nextStretch(LevelCursor* cursor, LevelStretch* stretch);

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
