#include "driver/levels.h"

#include "texture/texel_hash.h"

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

uint32_t levelHash(const Texture& texture, LevelRange range) {
    bool inside = range.offset < texture.stored;
    const uint8_t* start = inside ? texture.texels + range.offset : nullptr;
    uint32_t held = inside ? texture.stored - range.offset : 0;
    return texelHashPadded(start, held, signedLength(range.size));
}
