#include "texture/texture.h"
#include "texture/fingerprint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/fixture.h"
#include "tests/support/memory_file.h"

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

// Reads from memory with one reader kept from file to file, and captures the pieces.
class ReadTexture : public ::testing::Test {
protected:
    void TearDown() override { freeTexture(&reader); }

    LoadResult read(const std::string& bytes, uint64_t failAt = UINT64_MAX, size_t mostPerRead = SIZE_MAX) {
        file = MemoryFile();
        file.bytes = bytes;
        file.failAt = failAt;
        file.mostPerRead = mostPerRead;
        texture = {};
        startTexture(&reader, memorySource(&file), &texture);
        texels.clear();
        pieces = 0;
        TexelPiece piece;
        while (nextTexels(&reader, &piece)) {
            EXPECT_EQ(piece.offset, texels.size());
            texels.append(reinterpret_cast<const char*>(piece.texels), piece.size);
            ++pieces;
        }
        return finishTexture(reader);
    }

    TextureReader reader = textureReader(64);
    MemoryFile file;
    Texture texture = {};
    std::string texels;
    int pieces = 0;
};

// Reads end on multiples of the piece size: 64 bytes, the header among them.
TEST_F(ReadTexture, WholeFileInPieces) {
    LoadResult result = read(makeTexture(6, 2, 100, patternBytes(100, 1)) + "trailing bytes");
    EXPECT_EQ(result.status, LoadStatus::whole);
    EXPECT_EQ(texture.width, 8u);
    EXPECT_EQ(texture.level0Size, 16u);
    EXPECT_EQ(texels, patternBytes(100, 1));
    EXPECT_EQ(pieces, 3);  // 20 with the header, 64, 16
    EXPECT_EQ(file.reads, 3);
}

// A file no longer than a piece takes one read, header and all: once the
// bytes the header claims have arrived, nothing more is read.
TEST_F(ReadTexture, SmallFileTakesOneRead) {
    EXPECT_EQ(read(makeTexture(4, 2, 20, patternBytes(20, 2))).status, LoadStatus::whole);
    EXPECT_EQ(file.reads, 1);
    EXPECT_EQ(texels, patternBytes(20, 2));
    EXPECT_EQ(read(makeTexture(4, 2, 8, "01234567") + "trailing").status, LoadStatus::whole);
    EXPECT_EQ(texels, "01234567");
    EXPECT_EQ(file.reads, 1);
}

TEST_F(ReadTexture, EmptyData) {
    EXPECT_EQ(read(makeTexture(4, 4, 0, "")).status, LoadStatus::whole);
    EXPECT_EQ(pieces, 0);
}

// A read that falls short is not the end of the file: only a read that
// gives nothing is, so a file read a few bytes at a time is still whole.
TEST_F(ReadTexture, ShortReadsAreReadAgain) {
    const std::string data = patternBytes(300, 7);
    for (size_t most : {size_t(1), size_t(7), size_t(43), size_t(45), size_t(63)}) {
        EXPECT_EQ(read(makeTexture(4, 75, 300, data), UINT64_MAX, most).status, LoadStatus::whole) << most;
        EXPECT_EQ(texture.dataSize, 300u) << most;
        EXPECT_EQ(texels, data) << most;
    }
}

// Only a read that gives nothing tells the end; the file's claim is never the bound.
TEST_F(ReadTexture, FileEndingEarly) {
    EXPECT_EQ(read(makeTexture(4, 1, 4, "abc")).status, LoadStatus::endsEarly);
    EXPECT_EQ(texels, "abc");  // the fourth texel counts as zero
    EXPECT_EQ(file.reads, 2);

    EXPECT_EQ(read(makeTexture(4, 1, 0xFFFFFFFFu, "1234567890")).status, LoadStatus::endsEarly);
    EXPECT_EQ(texels, "1234567890");
    EXPECT_EQ(file.reads, 2);

    EXPECT_EQ(read(makeTexture(4, 25, 100, patternBytes(70, 6)), UINT64_MAX, 30).status,
              LoadStatus::endsEarly);
    EXPECT_EQ(texels, patternBytes(70, 6));
}

TEST_F(ReadTexture, ShortHeader) {
    std::string header = makeTexture(5, 3, 0x0102, "");
    EXPECT_EQ(read(header.substr(0, 42)).status, LoadStatus::shortHeader);
    EXPECT_EQ(texture.width, 8u);
    EXPECT_EQ(texture.dataSize, 0x0102u);
    EXPECT_EQ(pieces, 0);

    EXPECT_EQ(read(header.substr(0, 42), UINT64_MAX, 5).status, LoadStatus::shortHeader);
    EXPECT_EQ(texture.dataSize, 0x0102u);

    EXPECT_EQ(read("").status, LoadStatus::shortHeader);
    EXPECT_EQ(texture.width, 0u);
    EXPECT_EQ(texture.dataSize, 0u);
}

// A failed read stops the file there, in the header or the texels, and is
// a read error even after some bytes of that read arrived.
TEST_F(ReadTexture, ReadErrorIsNotTheEndOfTheFile) {
    const std::string data = patternBytes(100, 3);
    for (size_t most : {SIZE_MAX, size_t(17)}) {
        for (uint64_t failAt : {uint64_t(0), uint64_t(30), uint64_t(50), uint64_t(64 + 10), uint64_t(143)}) {
            SCOPED_TRACE(std::to_string(failAt) + " " + std::to_string(most));
            LoadResult result = read(makeTexture(4, 25, 100, data), failAt, most);
            EXPECT_EQ(result.status, LoadStatus::readError);
            EXPECT_EQ(result.error, EIO);
            EXPECT_EQ(texels, data.substr(0, failAt > 44 ? size_t(failAt - 44) : 0));
        }
    }
}

TEST_F(ReadTexture, BufferIsKeptFromFileToFile) {
    read(makeTexture(4, 4, 16, std::string(16, 'x')));
    const uint8_t* first = reader.allocation;
    EXPECT_EQ(read(makeTexture(4, 2, 8, std::string(8, 'y'))).status, LoadStatus::whole);
    EXPECT_EQ(reader.allocation, first);
    EXPECT_EQ(texels, "yyyyyyyy");
}

// Every texel byte the header claims is read, those of levels that no line
// reports too: a chain cut short, or failing, there is no whole file.
// A reader that maps large files takes their texels from the mapping after
// the first read, as they are, the file's end where the mapping ends; a
// file too small to map, a source that can't map, or a reader that maps
// nothing reads them all.
TEST_F(ReadTexture, LargeFilesMapped) {
    const uint32_t size = uint32_t(mappedTexelsLeast) + 1000;
    const std::string data = patternBytes(size, 9);
    const std::string whole = makeTexture(4, size / 4, size, data);
    struct Case {
        const char* what;
        std::string bytes;
        bool mapsLarge;
        bool mappable;
        int maps;
        LoadStatus status;
        size_t texels;
    };
    const Case cases[] = {
        {"mapped", whole, true, true, 1, LoadStatus::whole, size},
        {"cut short", whole.substr(0, whole.size() - 999), true, true, 1, LoadStatus::endsEarly, size - 999},
        {"too small", makeTexture(4, 1024, 4096, data.substr(0, 4096)), true, true, 0, LoadStatus::whole,
         4096},
        {"not mappable", whole, true, false, 1, LoadStatus::whole, size},
        {"a reader that reads", whole, false, true, 0, LoadStatus::whole, size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reader.mapsLarge = c.mapsLarge;
        file = MemoryFile();
        file.bytes = c.bytes;
        file.mappable = c.mappable;
        texture = {};
        startTexture(&reader, memorySource(&file), &texture);
        texels.clear();
        for (TexelPiece piece; nextTexels(&reader, &piece);) {
            ASSERT_EQ(piece.offset, texels.size());
            texels.append(reinterpret_cast<const char*>(piece.texels), piece.size);
        }
        EXPECT_EQ(finishTexture(reader).status, c.status);
        EXPECT_EQ(file.maps, c.maps);
        EXPECT_TRUE(texels == data.substr(0, c.texels)) << texels.size() << " texels";
        // Mapped, the file is read once, for its header and first piece.
        if (c.maps == 1 && c.mappable) {
            EXPECT_EQ(file.reads, 1);
        }
    }
}

// The strong hash of a level still in the reader's buffer is the one taken
// as the file is read, its missing texels counting as zeros by length
// (24 of 4 GiB cost nothing); a file read in several pieces has none held.
TEST(Fingerprint, StrongHashOfTheTexelsHeld) {
    const std::string chain = makeTexture(64, 64, 5461, patternBytes(5461, 4));
    struct Case {
        const char* what;
        std::string bytes;
        bool with16;
        size_t pieceSize;
        bool held;
    };
    const Case cases[] = {
        {"whole", chain, false, texelPieceSize, true},
        {"the 16-wide level", chain, true, texelPieceSize, true},
        {"ending early", chain.substr(0, 44 + 3000), true, texelPieceSize, true},
        {"claiming 4 GiB", makeTexture(65536, 65535, 0xFFFFFFFFu, patternBytes(24, 5)), false, texelPieceSize,
         true},
        {"in pieces", chain, false, 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureReader reader = textureReader(c.pieceSize);
        MemoryFile file;
        file.bytes = c.bytes;
        const Fingerprint strong =
            fingerprintTexture(&reader, memorySource(&file), {.with16 = c.with16, .strong = true});
        file.at = 0;
        const Fingerprint print =
            fingerprintTexture(&reader, memorySource(&file), {.with16 = c.with16, .strong = false});
        for (int level = 0; level < print.count; ++level) {
            uint64_t value = 0;
            EXPECT_EQ(strongHashOfHeld(reader, print, level, &value), c.held) << level;
            if (c.held) {
                EXPECT_EQ(value, strong.strong[level]) << level;
            }
        }
        uint64_t value = 0;
        EXPECT_FALSE(strongHashOfHeld(reader, print, print.count, &value));
        freeTexture(&reader);
    }
}

TEST(Fingerprint, ReadsTexelsThatNoLevelNeeds) {
    // 64x64 with its full chain: 4096 + 1024 + 256 + 64 + 16 + 4 + 1 bytes.
    const std::string data = patternBytes(5461, 8);
    const std::string chain = makeTexture(64, 64, 5461, data);
    struct Case {
        size_t cut;       // the file's length
        uint64_t failAt;  // where reading fails
        bool with16;
        LoadStatus expected;
    };
    const Case cases[] = {
        {chain.size(), UINT64_MAX, false, LoadStatus::whole},
        {chain.size(), UINT64_MAX, true, LoadStatus::whole},
        {44 + 4096 + 100, UINT64_MAX, false, LoadStatus::endsEarly},  // inside the 32-wide level
        {44 + 5400, UINT64_MAX, true, LoadStatus::endsEarly},         // after the 16-wide level
        {chain.size(), 44 + 4096 + 100, false, LoadStatus::readError},
        {chain.size(), 44 + 5400, true, LoadStatus::readError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cut) + " " + std::to_string(c.failAt) + (c.with16 ? " Y" : ""));
        TextureReader reader = textureReader(256);
        MemoryFile file;
        file.bytes = chain.substr(0, c.cut);
        file.failAt = c.failAt;
        Fingerprint print =
            fingerprintTexture(&reader, memorySource(&file), {.with16 = c.with16, .strong = false});
        freeTexture(&reader);
        EXPECT_EQ(print.loaded.status, c.expected);
        ASSERT_EQ(print.count, c.with16 ? 2 : 1);
        EXPECT_EQ(print.hashes[0], hashOf(data, 0, 4096));
        if (c.with16) {
            EXPECT_EQ(print.hashes[1], hashOf(data, 4096 + 1024, 256));
        }
    }
}

}  // namespace
