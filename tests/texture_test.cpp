#include "texture/texture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/fixture.h"

namespace {

Texture parsed(const std::string& bytes) {
    Texture texture = {};
    parseHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &texture);
    return texture;
}

TEST(ParseHeader, AlignsWidthAndSizesTopLevel) {
    struct Case {
        uint32_t width, height, alignedWidth, level0Size;
    };
    const Case cases[] = {
        {30, 2, 32, 64},
        {32, 2, 32, 64},
        {1, 2, 4, 8},
        {0, 2, 0, 0},
        {0xFFFFFFFDu, 2, 0, 0},  // the alignment wraps at 32 bits
        {0xFFFFFFFEu, 2, 0, 0},
        {0xFFFFFFFFu, 2, 0, 0},
        {0xFFFFFFFCu, 7, 0xFFFFFFFCu, 0xFFFFFFE4u},  // the product wraps too
        {65536, 65536, 65536, 0},
    };
    for (const Case& c : cases) {
        Texture texture = parsed(makeTexture(c.width, c.height, 99, ""));
        EXPECT_EQ(texture.width, c.alignedWidth) << c.width;
        EXPECT_EQ(texture.height, c.height) << c.width;
        EXPECT_EQ(texture.level0Size, c.level0Size) << c.width;
        EXPECT_EQ(texture.dataSize, 99u) << c.width;
    }
}

TEST(ParseHeader, ReadsLittleEndianAndIgnoresOtherBytes) {
    std::string bytes = makeTexture(0x04030201, 0x0d0c0b0a, 0x44332211, "", '\xee');
    Texture texture = parsed(bytes);
    EXPECT_EQ(texture.width, 0x04030204u);
    EXPECT_EQ(texture.height, 0x0d0c0b0au);
    EXPECT_EQ(texture.dataSize, 0x44332211u);
    for (size_t offset : {0, 7, 19, 28, 31, 32, 35, 36, 39}) {
        std::string changed = bytes;
        changed[offset] = '\x01';
        Texture other = parsed(changed);
        EXPECT_EQ(other.width, texture.width) << offset;
        EXPECT_EQ(other.height, texture.height) << offset;
        EXPECT_EQ(other.level0Size, texture.level0Size) << offset;
        EXPECT_EQ(other.dataSize, texture.dataSize) << offset;
    }
}

// Header bytes that a short file doesn't supply count as zero, whatever the
// record held before.
TEST(ParseHeader, MissingBytesCountAsZero) {
    std::string full = makeTexture(0x11111111, 0x22222222, 0x33333333, "");
    Texture texture = parsed(makeTexture(8, 8, 8, ""));
    parseHeader(reinterpret_cast<const uint8_t*>(full.data()), 42, &texture);
    EXPECT_EQ(texture.width, 0x11111114u);
    EXPECT_EQ(texture.dataSize, 0x3333u);
    parseHeader(reinterpret_cast<const uint8_t*>(full.data()), 22, &texture);
    EXPECT_EQ(texture.width, 0x1114u);
    EXPECT_EQ(texture.height, 0u);
    EXPECT_EQ(texture.level0Size, 0u);
    EXPECT_EQ(texture.dataSize, 0u);
}

TEST(TexelsHeld, FollowsTheFileNotTheHeader) {
    EXPECT_EQ(texelsHeld(10, 54), 10u);
    EXPECT_EQ(texelsHeld(10, 1000), 10u);
    EXPECT_EQ(texelsHeld(0xFFFFFFFFu, 52), 8u);
    EXPECT_EQ(texelsHeld(10, 44), 0u);
    EXPECT_EQ(texelsHeld(10, 3), 0u);
    EXPECT_EQ(texelsHeld(0xFFFFFFFFu, 0x200000000ull), 0xFFFFFFFFu);
}

// Reads through a real file, as the scan does, and captures what goes to `out`.
class ReadTexture : public ::testing::Test {
protected:
    void SetUp() override { directory = makeTempDirectory(); }
    void TearDown() override {
        freeTexture(&texture);
        removeTree(directory);
    }

    LoadResult read(const std::string& bytes) {
        std::string path = directory + "/t.bmp";
        writeFile(path, bytes);
        FILE* stream = std::fopen(path.c_str(), "rb");
        return readFrom(stream, bytes.size());
    }

    LoadResult readFrom(FILE* stream, uint64_t size) {
        std::string outPath = directory + "/out.txt";
        FILE* out = std::fopen(outPath.c_str(), "wb");
        LoadResult result = readTexture(stream, size, &texture, out);
        std::fclose(stream);
        std::fclose(out);
        printed = readFile(outPath);
        return result;
    }

    std::string texels() const {
        return std::string(reinterpret_cast<const char*>(texture.texels), texture.stored);
    }

    std::string directory;
    Texture texture = {};
    std::string printed;
};

TEST_F(ReadTexture, WholeFile) {
    LoadResult result = read(makeTexture(6, 2, 16, "0123456789abcdef") + "trailing bytes");
    EXPECT_EQ(result.status, LoadStatus::whole);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(texture.width, 8u);
    EXPECT_EQ(texture.level0Size, 16u);
    EXPECT_EQ(texels(), "0123456789abcdef");
}

TEST_F(ReadTexture, EmptyData) {
    EXPECT_EQ(read(makeTexture(4, 4, 0, "")).status, LoadStatus::whole);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(texture.stored, 0u);
}

TEST_F(ReadTexture, OneByteShort) {
    EXPECT_EQ(read(makeTexture(4, 1, 4, "abc")).status, LoadStatus::endsEarly);
    EXPECT_EQ(printed, "ERROR!!!! 0\n");
    EXPECT_EQ(texels(), "abc");  // the fourth texel counts as zero
}

TEST_F(ReadTexture, HeaderClaimingFourGibibytesAllocatesOnlyWhatExists) {
    EXPECT_EQ(read(makeTexture(4, 1, 0xFFFFFFFFu, "12345678")).status, LoadStatus::endsEarly);
    EXPECT_EQ(printed, "ERROR!!!! 0\n");
    EXPECT_EQ(texels(), "12345678");
    EXPECT_LE(texture.capacity, 52u);  // the file's 52 bytes
}

TEST_F(ReadTexture, ShortHeaderGivesOneErrorLine) {
    std::string header = makeTexture(5, 3, 0x0102, "");
    EXPECT_EQ(read(header.substr(0, 42)).status, LoadStatus::shortHeader);
    EXPECT_EQ(printed, "ERROR!!!! 0\n");
    EXPECT_EQ(texture.width, 8u);
    EXPECT_EQ(texture.dataSize, 0x0102u);
    EXPECT_EQ(texture.stored, 0u);

    EXPECT_EQ(read("").status, LoadStatus::shortHeader);
    EXPECT_EQ(printed, "ERROR!!!! 0\n");
    EXPECT_EQ(texture.width, 0u);
    EXPECT_EQ(texture.dataSize, 0u);
}

// The seam for read errors: a stream whose error indicator is set, here by
// a write to a stream opened for reading only.
TEST_F(ReadTexture, ReadErrorShowsTheStreamErrorCode) {
    std::string path = directory + "/t.bmp";
    writeFile(path, makeTexture(4, 1, 4, "ab"));
    FILE* stream = std::fopen(path.c_str(), "rb");
    std::fputc('x', stream);
    ASSERT_NE(std::ferror(stream), 0);
    EXPECT_EQ(readFrom(stream, 46).status, LoadStatus::readError);
    EXPECT_EQ(printed, "ERROR!!!! 20\n");
    EXPECT_EQ(texels(), "ab");
}

TEST_F(ReadTexture, BufferIsReusedAndGrowsToTheLargestFile) {
    read(makeTexture(4, 4, 16, std::string(16, 'x')));
    const uint8_t* first = texture.texels;
    read(makeTexture(4, 2, 8, std::string(8, 'y')));
    EXPECT_EQ(texture.texels, first);
    EXPECT_EQ(texture.capacity, 44u + 16);
    EXPECT_EQ(texels(), "yyyyyyyy");
}

}  // namespace
