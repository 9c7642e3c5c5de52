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

// Reads through a real file, as the scan does, with one reader kept from
// file to file, and captures the pieces and what goes to `out`.
class ReadTexture : public ::testing::Test {
protected:
    void SetUp() override { directory = makeTempDirectory(); }
    void TearDown() override {
        freeTextureReader(&reader);
        removeTree(directory);
    }

    LoadResult read(const std::string& bytes) {
        std::string path = directory + "/t.bmp";
        writeFile(path, bytes);
        FILE* stream = std::fopen(path.c_str(), "rb");
        std::setvbuf(stream, nullptr, _IONBF, 0);
        return readFrom(stream, bytes.size());
    }

    LoadResult readFrom(FILE* stream, uint64_t size) {
        std::string outPath = directory + "/out.txt";
        FILE* out = std::fopen(outPath.c_str(), "wb");
        texture = {};
        startTexture(&reader, stream, size, &texture);
        texels.clear();
        pieces = 0;
        TexelPiece piece;
        while (nextTexels(&reader, &piece)) {
            EXPECT_EQ(piece.offset, texels.size());
            texels.append(reinterpret_cast<const char*>(piece.bytes), piece.size);
            ++pieces;
        }
        LoadResult result = finishTexture(&reader, out);
        std::fclose(stream);
        std::fclose(out);
        printed = readFile(outPath);
        return result;
    }

    std::string directory;
    TextureReader reader = textureReader(8);
    Texture texture = {};
    std::string texels;
    int pieces = 0;
    std::string printed;
};

TEST_F(ReadTexture, WholeFileInPieces) {
    LoadResult result = read(makeTexture(6, 2, 19, "0123456789abcdefghi") + "trailing bytes");
    EXPECT_EQ(result.status, LoadStatus::whole);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(texture.width, 8u);
    EXPECT_EQ(texture.level0Size, 16u);
    EXPECT_EQ(texels, "0123456789abcdefghi");
    EXPECT_EQ(pieces, 3);  // 8 with the header, 8, 3
}

// The header and one piece come in a single read.
TEST_F(ReadTexture, FileOfOnePieceIsOnePiece) {
    EXPECT_EQ(read(makeTexture(4, 2, 8, "01234567")).status, LoadStatus::whole);
    EXPECT_EQ(pieces, 1);
    EXPECT_EQ(texels, "01234567");
}

TEST_F(ReadTexture, EmptyData) {
    EXPECT_EQ(read(makeTexture(4, 4, 0, "")).status, LoadStatus::whole);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(pieces, 0);
}

TEST_F(ReadTexture, OneByteShort) {
    EXPECT_EQ(read(makeTexture(4, 1, 4, "abc")).status, LoadStatus::endsEarly);
    EXPECT_EQ(printed, "ERROR!!!! 0\n");
    EXPECT_EQ(texels, "abc");  // the fourth texel counts as zero
}

TEST_F(ReadTexture, HeaderClaimingFourGibibytesReadsOnlyWhatExists) {
    EXPECT_EQ(read(makeTexture(4, 1, 0xFFFFFFFFu, "1234567890")).status, LoadStatus::endsEarly);
    EXPECT_EQ(printed, "ERROR!!!! 0\n");
    EXPECT_EQ(texels, "1234567890");
}

// A file that shrank after it was measured ends where the read does.
TEST_F(ReadTexture, FileShorterThanMeasured) {
    std::string path = directory + "/t.bmp";
    writeFile(path, makeTexture(4, 4, 16, std::string(12, 'z')));
    EXPECT_EQ(readFrom(std::fopen(path.c_str(), "rb"), 44 + 16).status, LoadStatus::endsEarly);
    EXPECT_EQ(printed, "ERROR!!!! 0\n");
    EXPECT_EQ(texels, std::string(12, 'z'));

    writeFile(path, makeTexture(4, 1, 4, "abcd"));
    EXPECT_EQ(readFrom(std::fopen(path.c_str(), "rb"), 1000).status, LoadStatus::whole);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(texels, "abcd");
}

TEST_F(ReadTexture, ShortHeaderGivesOneErrorLine) {
    std::string header = makeTexture(5, 3, 0x0102, "");
    EXPECT_EQ(read(header.substr(0, 42)).status, LoadStatus::shortHeader);
    EXPECT_EQ(printed, "ERROR!!!! 0\n");
    EXPECT_EQ(texture.width, 8u);
    EXPECT_EQ(texture.dataSize, 0x0102u);
    EXPECT_EQ(pieces, 0);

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
    LoadResult result = readFrom(stream, 46);
    EXPECT_EQ(result.status, LoadStatus::readError);
    EXPECT_NE(result.error, 0);
    EXPECT_EQ(printed, "ERROR!!!! 20\n");
    EXPECT_EQ(texels, "ab");
}

TEST_F(ReadTexture, BufferIsKeptFromFileToFile) {
    read(makeTexture(4, 4, 16, std::string(16, 'x')));
    const uint8_t* first = reader.allocation;
    EXPECT_EQ(read(makeTexture(4, 2, 8, std::string(8, 'y'))).status, LoadStatus::whole);
    EXPECT_EQ(reader.allocation, first);
    EXPECT_EQ(texels, "yyyyyyyy");
}

// A buffer that can't be had: nothing is read or printed, and the reader
// says so.
TEST(ReadTextureWithoutMemory, ReportsNoMemory) {
    TextureReader reader = textureReader(SIZE_MAX);
    Texture texture = {};
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(startTexture(&reader, stream, 100, &texture), LoadStatus::noMemory);
    TexelPiece piece;
    EXPECT_FALSE(nextTexels(&reader, &piece));
    EXPECT_EQ(finishTexture(&reader, stream).status, LoadStatus::noMemory);
    EXPECT_EQ(std::ftell(stream), 0);  // nothing printed
    std::fclose(stream);
    freeTextureReader(&reader);
}

}  // namespace
