#include "texture/texel_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/reference_hash.h"

namespace {

const uint8_t* bytesOf(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

struct KnownAnswer {
    std::string bytes;
    uint32_t hash;
};

// Worked out by hand from the steps of the hash.
const KnownAnswer knownAnswers[] = {
    {"a", 0x115ea782},
    {"ab", 0x516b8b44},
    {"abc", 0xd2be198a},
    {"abcd", 0xdad8b8db},          // one group, no tail
    {"\xff", 0x00000000},          // the signed byte adds -1 to the length 1
    {"\xff\xff", 0x2b7e8647},      // one unsigned word
    {"\xff\xff\xff", 0xcd1ca2a0},  // an unsigned word and a signed byte
};

// Each known answer at every offset within a word, so that no load may lean
// on alignment.
TEST(TexelHash, KnownAnswers) {
    for (const KnownAnswer& known : knownAnswers) {
        int32_t length = int32_t(known.bytes.size());
        EXPECT_EQ(referenceHash(bytesOf(known.bytes), length), known.hash) << known.bytes;
        for (size_t offset = 0; offset < 8; ++offset) {
            std::string shifted = std::string(offset, '\x5a') + known.bytes;
            EXPECT_EQ(texelHash(bytesOf(shifted) + offset, length), known.hash)
                << known.bytes << " at offset " << offset;
        }
    }
}

TEST(TexelHash, NothingToHashGivesZero) {
    const uint8_t byte = 'a';
    EXPECT_EQ(texelHash(&byte, 0), 0u);
    EXPECT_EQ(texelHash(&byte, -1), 0u);
    EXPECT_EQ(texelHash(&byte, INT32_MIN), 0u);
    EXPECT_EQ(texelHash(nullptr, 4), 0u);
    for (int32_t length : {0, -5}) {
        TexelHashState state = startTexelHash(length);
        feedTexelHash(&state, &byte, 1);
        EXPECT_EQ(finishTexelHash(state), 0u) << length;
    }
}

// Every length across several groups, at every byte offset of a word, against
// the plain version: catches a wrong tail, a misread word or an aligned load.
TEST(TexelHash, MatchesPlainHashAtEveryLengthAndOffset) {
    const std::string pattern = patternBytes(300, 7);
    for (size_t offset = 0; offset < 8; ++offset) {
        std::string shifted = std::string(offset, '\x5a') + pattern;
        for (int32_t length = 0; length <= 260; ++length) {
            ASSERT_EQ(texelHash(bytesOf(shifted) + offset, length), referenceHash(bytesOf(pattern), length))
                << "offset " << offset << " length " << length;
        }
    }
}

// Fed in two pieces split anywhere, and stopping anywhere, the hash must
// equal the plain hash of the bytes fed followed by zeros: splits inside a
// group, on its edge and in the tail, and bytes fed past the length.
TEST(TexelHashInPieces, AnySplitAndAnyShortfallEqualsTheZeroFilledHash) {
    const std::string pattern = patternBytes(64, 11);
    for (int32_t length = 1; length <= 40; ++length) {
        for (uint32_t fed = 0; fed <= uint32_t(length) + 2; ++fed) {
            std::string filled = pattern.substr(0, std::min<size_t>(fed, size_t(length)));
            filled.resize(size_t(length), '\0');
            uint32_t expected = referenceHash(bytesOf(filled), length);
            for (uint32_t split = 0; split <= fed; ++split) {
                TexelHashState state = startTexelHash(length);
                feedTexelHash(&state, bytesOf(pattern), split);
                feedTexelHash(&state, bytesOf(pattern) + split, fed - split);
                ASSERT_EQ(finishTexelHash(state), expected)
                    << "length " << length << " fed " << fed << " split " << split;
            }
        }
    }
}

// A byte at a time, the way the smallest pieces come.
TEST(TexelHashInPieces, ByteByByteEqualsOnePiece) {
    const std::string pattern = patternBytes(1000, 13);
    TexelHashState state = startTexelHash(1000);
    for (size_t i = 0; i < pattern.size(); ++i) feedTexelHash(&state, bytesOf(pattern) + i, 1);
    EXPECT_EQ(finishTexelHash(state), referenceHash(bytesOf(pattern), 1000));
}

// Two chains in one loop give each chain's own hash, wherever the pair
// part starts and however long the levels are.
TEST(TexelHashPair, EachChainGivesItsOwnHash) {
    const std::string a = patternBytes(300, 14);
    const std::string b = patternBytes(300, 15);
    for (int32_t lengthA : {8, 12, 101, 300}) {
        for (int32_t lengthB : {8, 64, 299}) {
            for (uint32_t before : {0u, 4u}) {
                TexelHashState first = startTexelHash(lengthA);
                TexelHashState second = startTexelHash(lengthB);
                feedTexelHash(&first, bytesOf(a), before);
                feedTexelHash(&second, bytesOf(b), before);
                size_t both = (std::min(lengthA, lengthB) - before) & ~3u;
                feedTexelHashPair(&first, bytesOf(a) + before, &second, bytesOf(b) + before, both);
                feedTexelHash(&first, bytesOf(a) + before + both, size_t(lengthA) - before - both);
                feedTexelHash(&second, bytesOf(b) + before + both, size_t(lengthB) - before - both);
                EXPECT_EQ(finishTexelHash(first), referenceHash(bytesOf(a), lengthA))
                    << lengthA << " " << lengthB;
                EXPECT_EQ(finishTexelHash(second), referenceHash(bytesOf(b), lengthB))
                    << lengthA << " " << lengthB;
            }
        }
    }
}

}  // namespace
