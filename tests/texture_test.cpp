#include "texture/texture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/fixture.h"
#include "tests/memory_file.h"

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

// Reads from memory with one reader kept from file to file, every texel
// wanted, and captures the pieces and what goes to `out`.
class ReadTexture : public ::testing::Test {
protected:
    void TearDown() override { freeTexture(&reader); }

    LoadResult read(const std::string& bytes, uint64_t measured = UINT64_MAX, uint64_t failAt = UINT64_MAX) {
        file = MemoryFile();
        file.bytes = bytes;
        file.failAt = failAt;
        texture = {};
        startTexture(&reader, memorySource(&file), measured == UINT64_MAX ? bytes.size() : measured,
                     &texture);
        texels.clear();
        pieces = 0;
        TexelPiece piece;
        while (nextTexels(&reader, 0, &piece)) {
            EXPECT_EQ(piece.offset, texels.size());
            texels.append(reinterpret_cast<const char*>(piece.texels), piece.size);
            ++pieces;
        }
        FILE* out = std::tmpfile();
        LoadResult result = finishTexture(&reader, out);
        printed.assign(size_t(std::ftell(out)), '\0');
        std::rewind(out);
        if (!printed.empty()) {
            EXPECT_EQ(std::fread(&printed[0], 1, printed.size(), out), printed.size());
        }
        std::fclose(out);
        return result;
    }

    TextureReader reader = textureReader(64);
    MemoryFile file;
    Texture texture = {};
    std::string texels;
    int pieces = 0;
    std::string printed;
};

// Reads end on multiples of the piece size: 64 bytes, the header among them.
TEST_F(ReadTexture, WholeFileInPieces) {
    LoadResult result = read(makeTexture(6, 2, 100, patternBytes(100, 1)) + "trailing bytes");
    EXPECT_EQ(result.status, LoadStatus::whole);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(texture.width, 8u);
    EXPECT_EQ(texture.level0Size, 16u);
    EXPECT_EQ(texels, patternBytes(100, 1));
    EXPECT_EQ(pieces, 3);  // 20 with the header, 64, 16
    EXPECT_EQ(file.reads, 3);
}

// A file no longer than a piece takes one read, header and all.
TEST_F(ReadTexture, SmallFileTakesOneRead) {
    EXPECT_EQ(read(makeTexture(4, 2, 20, patternBytes(20, 2))).status, LoadStatus::whole);
    EXPECT_EQ(file.reads, 1);
    EXPECT_EQ(texels, patternBytes(20, 2));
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
    EXPECT_EQ(file.reads, 1);
}

// A file that shrank after it was measured ends where the read does; one
// that grew is read as far as it was measured.
TEST_F(ReadTexture, FileOtherThanMeasured) {
    EXPECT_EQ(read(makeTexture(4, 4, 16, std::string(12, 'z')), 44 + 16).status, LoadStatus::endsEarly);
    EXPECT_EQ(printed, "ERROR!!!! 0\n");
    EXPECT_EQ(texels, std::string(12, 'z'));

    EXPECT_EQ(read(makeTexture(4, 1, 4, "abcd"), 1000).status, LoadStatus::whole);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(texels, "abcd");

    EXPECT_EQ(read(makeTexture(4, 1, 4, "abcd"), 46).status, LoadStatus::endsEarly);
    EXPECT_EQ(texels, "ab");
}

// Of a file whose size isn't known, the first short read marks the end.
TEST_F(ReadTexture, SizeUnknown) {
    EXPECT_EQ(read(makeTexture(4, 2, 8, "01234567") + "trailing", unknownFileSize).status, LoadStatus::whole);
    EXPECT_EQ(texels, "01234567");
    EXPECT_EQ(file.reads, 1);

    EXPECT_EQ(read(makeTexture(4, 25, 100, patternBytes(70, 6)), unknownFileSize).status,
              LoadStatus::endsEarly);
    EXPECT_EQ(printed, "ERROR!!!! 0\n");
    EXPECT_EQ(texels, patternBytes(70, 6));
    EXPECT_EQ(file.reads, 2);  // 64 bytes, then 50 of 64

    EXPECT_EQ(read(makeTexture(4, 1, 0xFFFFFFFFu, "12345678"), unknownFileSize).status,
              LoadStatus::endsEarly);
    EXPECT_EQ(texels, "12345678");
    EXPECT_EQ(file.reads, 1);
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

// A failed read stops the file there, whether in the header or the texels.
TEST_F(ReadTexture, ReadErrorShowsTheStreamErrorCode) {
    for (uint64_t failAt : {uint64_t(0), uint64_t(30), uint64_t(50), uint64_t(64 + 10)}) {
        LoadResult result = read(makeTexture(4, 25, 100, patternBytes(100, 3)), UINT64_MAX, failAt);
        EXPECT_EQ(result.status, LoadStatus::readError) << failAt;
        EXPECT_EQ(result.error, EIO) << failAt;
        EXPECT_EQ(printed, "ERROR!!!! 20\n") << failAt;
        EXPECT_EQ(texels, patternBytes(100, 3).substr(0, failAt > 44 ? failAt - 44 : 0)) << failAt;
    }
}

TEST_F(ReadTexture, BufferIsKeptFromFileToFile) {
    read(makeTexture(4, 4, 16, std::string(16, 'x')));
    const uint8_t* first = reader.allocation;
    EXPECT_EQ(read(makeTexture(4, 2, 8, std::string(8, 'y'))).status, LoadStatus::whole);
    EXPECT_EQ(reader.allocation, first);
    EXPECT_EQ(texels, "yyyyyyyy");
}

// Texels before the one wanted are skipped, not read; a file is whole by
// what it holds, read or not.
TEST(ReadTextureSkipping, ReadsOnlyFromTheTexelWanted) {
    TextureReader reader = textureReader(64);
    MemoryFile file;
    const std::string data = patternBytes(1000, 4);
    file.bytes = makeTexture(4, 250, 1000, data);
    Texture texture = {};
    EXPECT_EQ(startTexture(&reader, memorySource(&file), file.bytes.size(), &texture), LoadStatus::whole);
    TexelPiece piece;
    ASSERT_TRUE(nextTexels(&reader, 700, &piece));  // what came with the header
    EXPECT_EQ(piece.offset, 0u);
    EXPECT_EQ(piece.size, 20u);
    ASSERT_TRUE(nextTexels(&reader, 700, &piece));
    EXPECT_EQ(piece.offset, 700u);
    EXPECT_EQ(piece.size, 64u - (44 + 700) % 64);  // up to the next multiple of the piece size
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(piece.texels), piece.size),
              data.substr(700, piece.size));
    EXPECT_EQ(file.skips, 1);
    EXPECT_FALSE(nextTexels(&reader, 1000, &piece));
    EXPECT_FALSE(nextTexels(&reader, UINT64_MAX, &piece));
    EXPECT_EQ(file.reads, 2);
    EXPECT_EQ(finishTexture(&reader, stdout).status, LoadStatus::whole);
    freeTexture(&reader);
}

}  // namespace
