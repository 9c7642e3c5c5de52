/*
 * Checks which byte ranges of a texture's data are reported as levels, and how such a range is
 * hashed. Ranges come from a table of dimensions and data sizes run through selectLevels. Hashes
 * are compared with hashOf, the reference from the test support, first for texels held in memory
 * and then for texels fed in pieces. The piecewise run must start its state, feed it from offset 0
 * upwards and only then read each level's hash.
 */
#include "texture/levels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/reference_hash.h"

// Stands outside the unnamed namespace because std::vector's comparison finds it by
// argument-dependent lookup, which would not look in there.
static bool operator==(LevelRange a, LevelRange b) {
    return a.offset == b.offset && a.size == b.size;
}

namespace {

// A texture as the reader leaves it: `width` already aligned.
Texture header(uint32_t width, uint32_t height, uint32_t dataSize) {
    Texture texture = {};
    texture.width = width;
    texture.height = height;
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

// Offsets count the levels left out: 64x4 takes 256 bytes and 32x2 takes 64, so the 16x1 level
// starts at 320. An empty list expects a count of 0.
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
        // Copying just the first count entries checks number and contents together, and leaves the
        // unset rest of the array unread.
        EXPECT_EQ(std::vector<LevelRange>(ranges, ranges + count), g.expected) << g.what;
    }
}

TEST(LevelHash, BytesPastTheFileCountAsZero) {
    std::string stored = patternBytes(10, 3);
    const uint8_t* texels = reinterpret_cast<const uint8_t*>(stored.data());
    std::string zeroFilled = stored + std::string(54, '\0');
    EXPECT_EQ(levelHash(texels, 10, {0, 64}), hashOf(zeroFilled, 0, 64));
    // Straddles the end: bytes 6 to 9 are stored, the last four count as zero.
    EXPECT_EQ(levelHash(texels, 10, {6, 8}), hashOf(zeroFilled, 6, 8));
    EXPECT_EQ(levelHash(texels, 10, {10, 16}), hashOf(std::string(16, '\0'), 0, 16));
    // Offset plus size is 2^32, which wraps to 0 in 32 bits and would then seem to lie inside the
    // ten bytes.
    EXPECT_EQ(levelHash(texels, 10, {0xFFFFFFF0u, 16}), hashOf(std::string(16, '\0'), 0, 16));
    EXPECT_EQ(levelHash(texels, 10, {0, 0}), 0u);
    EXPECT_EQ(levelHash(texels, 10, {0, 0x80000000u}), 0u);  // a negative length to the hash
}

// Two levels fed pieces that cut across both, as the reader hands them out,
// against each level hashed from memory.
TEST(LevelHashes, PiecesCuttingAcrossLevels) {
    const std::string texels = patternBytes(1271, 5);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(texels.data());
    const LevelRange ranges[] = {{0, 960}, {960, 240}};
    // With 100, the piece at 900 spans the boundary at 960; 961 passes it by one byte, and 5000
    // holds everything at once.
    for (size_t pieceSize : {size_t(1), size_t(3), size_t(4), size_t(100), size_t(961), size_t(5000)}) {
        LevelHashes hashes = startLevelHashes(ranges, 2);
        for (size_t at = 0; at < texels.size(); at += pieceSize) {
            // The last piece is clipped: at 1200 with pieces of 100, 71 bytes remain, all past the
            // second level's end.
            size_t size = std::min(pieceSize, texels.size() - at);
            feedLevelHashes(&hashes, {uint32_t(at), bytes + at, size});
        }
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(levelHashAt(hashes, i), hashOf(texels, ranges[i].offset, ranges[i].size))
                << "piece " << pieceSize << " level " << i;
    }
}

}  // namespace
