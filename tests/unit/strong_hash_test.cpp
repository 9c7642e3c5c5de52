// The strong hash against XXH3-64 taken whole over the level's bytes up to
// its last that is not zero, then its length as eight little-endian bytes.
#include "texture/strong_hash.h"

#include <gtest/gtest.h>

#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// XXH3 of `stored` and the level's length `size`, `stored` holding no zero at its end.
uint64_t expected(const std::string& stored, uint64_t size) {
    std::string bytes = stored;
    for (int i = 0; i < 8; ++i) bytes.push_back(char(size >> (8 * i)));
    return XXH3_64bits(bytes.data(), bytes.size());
}

// The strong hash of a level of `size` bytes, fed `bytes` in pieces of `piece`.
uint64_t strongHash(const std::string& bytes, size_t piece, uint64_t size) {
    StrongHashState state;
    startStrongHash(&state);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t at = 0; at < bytes.size(); at += piece)
        feedStrongHash(&state, data + at, std::min(piece, bytes.size() - at));
    return finishStrongHash(state, size);
}

TEST(StrongHash, ClosingZerosHeldOrMissingHashAlike) {
    const std::string zeros(3, '\0');
    for (size_t piece : {size_t(1), size_t(2), size_t(7), size_t(100)}) {
        SCOPED_TRACE(piece);
        // The zeros inside a level are hashed; those that close it are its length.
        const std::string level = "a" + zeros + "b";
        EXPECT_EQ(strongHash(level + zeros, piece, 8), expected(level, 8));
        EXPECT_EQ(strongHash(level, piece, 8), expected(level, 8));
        EXPECT_EQ(strongHash(level + "\0", piece, 8), expected(level, 8));
        EXPECT_EQ(strongHash(zeros + zeros, piece, 6), expected("", 6));
    }
    // Levels of zeros that the file does not hold cost nothing, whatever their size.
    EXPECT_EQ(strongHash("", 1, 0xFFFFFFFFull), expected("", 0xFFFFFFFFull));
    EXPECT_NE(strongHash("", 1, 16), strongHash("", 1, 17));
    EXPECT_NE(strongHash("ab", 1, 4), strongHash("ba", 1, 4));
}

}  // namespace
