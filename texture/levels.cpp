#include "texture/levels.h"

#include <algorithm>

namespace {

// `value` as the signed 32-bit length that the hash takes: sizes of 2^31 or
// more come out negative, and the hash gives 0 for them.
int32_t signedLength(uint32_t value) {
    if (value <= uint32_t(INT32_MAX)) return int32_t(value);
    return int32_t(value - 0x80000000u) + INT32_MIN;
}

}  // namespace

int selectLevels(const Texture& texture, bool with16, LevelRange ranges[maxReportedLevels]) {
    // Data no longer than the top level is a single level, hashed over
    // level0Size bytes whatever dataSize says.
    if (texture.level0Size >= texture.dataSize) {
        ranges[0] = {0, texture.level0Size};
        return 1;
    }

    // A mip chain: levels lie back to back, each w x h bytes with w and h
    // halving down to 1. The count comes from the larger dimension taken as
    // signed, so a chain whose larger dimension is 0 or 2^31 or more has no
    // level at all.
    uint32_t width = texture.width;
    uint32_t height = texture.height;
    int32_t larger = signedLength(width > height ? width : height);
    int count = 0;
    uint32_t offset = 0;
    for (int level = 0; larger > 0 && (larger >> level) >= 1; ++level) {
        uint32_t w = width >> level;
        uint32_t h = height >> level;
        if (w == 0) w = 1;
        if (h == 0) h = 1;
        uint32_t size = w * h;
        // Only the width is compared with 16; when the top level is 16 wide
        // it is that level and is reported once.
        if (level == 0 || (with16 && w == 16)) ranges[count++] = {offset, size};
        offset += size;
    }
    return count;
}

LevelCursor levelCursor(const LevelRange ranges[], int count) {
    LevelCursor cursor = {};
    cursor.count = count;
    for (int i = 0; i < count; ++i) {
        cursor.starts[i] = ranges[i].offset;
        cursor.ends[i] = uint64_t(ranges[i].offset) + ranges[i].size;
    }
    cursor.next = count;
    return cursor;
}

void cursorPiece(LevelCursor* cursor, const TexelPiece& piece) {
    cursor->piece = piece;
    cursor->next = 0;
}

bool nextStretch(LevelCursor* cursor, LevelStretch* stretch) {
    const TexelPiece& piece = cursor->piece;
    uint64_t pieceEnd = uint64_t(piece.offset) + piece.size;
    while (cursor->next < cursor->count) {
        int i = cursor->next++;
        uint64_t from = std::max<uint64_t>(cursor->starts[i], piece.offset);
        uint64_t to = std::min(cursor->ends[i], pieceEnd);
        if (from >= to) continue;
        *stretch = {i, piece.texels + (from - piece.offset), size_t(to - from)};
        return true;
    }
    return false;
}

LevelHashes startLevelHashes(const LevelRange ranges[], int count) {
    LevelHashes hashes = {};
    hashes.count = count;
    for (int i = 0; i < count; ++i) {
        hashes.ranges[i] = ranges[i];
        hashes.states[i] = startTexelHash(signedLength(ranges[i].size));
    }
    return hashes;
}

void feedLevelHashes(LevelHashes* hashes, const TexelPiece& piece) {
    LevelCursor cursor = levelCursor(hashes->ranges, hashes->count);
    cursorPiece(&cursor, piece);
    LevelStretch stretch;
    while (nextStretch(&cursor, &stretch))
        feedTexelHash(&hashes->states[stretch.level], stretch.texels, stretch.size);
}

uint32_t levelHashAt(const LevelHashes& hashes, int i) {
    return finishTexelHash(hashes.states[i]);
}

uint32_t levelHash(const uint8_t* texels, uint32_t stored, LevelRange range) {
    LevelHashes hashes = startLevelHashes(&range, 1);
    if (stored != 0) feedLevelHashes(&hashes, {0, texels, stored});
    return levelHashAt(hashes, 0);
}
