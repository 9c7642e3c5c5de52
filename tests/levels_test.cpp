/*
 * Checks which byte ranges selectLevels reports for a texture and what levelHash makes of a range.
 * The geometry test runs a table of headers that carry no texels, so it turns on the sizes alone.
 * The hash test points a texture at ten stored bytes and compares with the reference hash of the
 * same bytes padded with zeros.
 */
#include "driver/levels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture.h"
#include "tests/reference_hash.h"

// Declared outside the unnamed namespace so that argument-dependent lookup finds it when
// std::vector compares its elements.
static bool operator==(LevelRange a, LevelRange b) {
    return a.offset == b.offset && a.size == b.size;
}

namespace {

// A texture as the reader leaves it: `width` already aligned.
Texture header(uint32_t width, uint32_t height, uint32_t dataSize) {
    Texture texture = {};
    texture.width = width;
    texture.height = height;
    // The product wraps at 32 bits: 4 x 0x7FFFFFFF gives 0xFFFFFFFC, the size the table's last row
    // expects.
    texture.level0Size = width * height;
    texture.dataSize = dataSize;
    return texture;
}

struct Geometry {
    const char* what;
    uint32_t width, height, dataSize;
    bool with16;
    std::vector<LevelRange> expected;
};

// Each level halves both sides, so in the 64x4 chain level 2 is 16x1 and starts at 256 + 32 * 2 =
// 320.
const Geometry geometries[] = {
    {"single level", 4, 1, 4, true, {{0, 4}}},
    {"single level, shorter data", 8, 8, 10, true, {{0, 64}}},
    {"single level, both sizes 0", 0, 0, 0, true, {{0, 0}}},
    {"32x16 chain", 32, 16, 683, false, {{0, 512}}},
    {"32x16 chain with 16", 32, 16, 683, true, {{0, 512}, {512, 128}}},
    {"16 wide chain", 16, 16, 341, true, {{0, 256}}},
    {"30x30 header chain", 32, 30, 1271, true, {{0, 960}, {960, 240}}},
    {"width 0 counts as 1", 0, 8, 15, true, {{0, 8}}},
    {"64x4 chain: 16 wide at level 2", 64, 4, 400, true, {{0, 256}, {256 + 64, 16}}},
    {"64x32 chain: 16x8 at level 2", 64, 32, 2561, true, {{0, 2048}, {2048 + 512, 128}}},
    {"4x64 chain: no level 16 wide", 4, 64, 400, true, {{0, 256}}},
    {"0x0 chain", 0, 0, 5, true, {}},
    {"larger dimension 2^31", 0x80000000u, 1, 0xFFFFFFFFu, true, {}},
    {"larger dimension 2^31 - 1", 4, 0x7FFFFFFFu, 0xFFFFFFFFu, false, {{0, 0xFFFFFFFCu}}},
};

TEST(SelectLevels, Geometry) {
    for (const Geometry& g : geometries) {
        LevelRange ranges[maxReportedLevels];
        int count = selectLevels(header(g.width, g.height, g.dataSize), g.with16, ranges);
        EXPECT_EQ(std::vector<LevelRange>(ranges, ranges + count), g.expected) << g.what;
    }
}

TEST(LevelHash, BytesPastTheFileCountAsZero) {
    std::string stored = patternBytes(10, 3);
    Texture texture = header(8, 8, 100);
    texture.texels = reinterpret_cast<uint8_t*>(&stored[0]);
    texture.stored = 10;
    std::string zeroFilled = stored + std::string(54, '\0');
    EXPECT_EQ(levelHash(texture, {0, 64}), hashOf(zeroFilled, 0, 64));
    EXPECT_EQ(levelHash(texture, {6, 8}), hashOf(zeroFilled, 6, 8));
    EXPECT_EQ(levelHash(texture, {10, 16}), hashOf(std::string(16, '\0'), 0, 16));
    // Offset plus size is 2^32 here, which is 0 in 32 bits; a wrapped end must not pass for one
    // inside the file.
    EXPECT_EQ(levelHash(texture, {0xFFFFFFF0u, 16}), hashOf(std::string(16, '\0'), 0, 16));
    EXPECT_EQ(levelHash(texture, {0, 0}), 0u);
    EXPECT_EQ(levelHash(texture, {0, 0x80000000u}), 0u);  // a negative length to the hash
}

}  // namespace
