// Fuzz target: arbitrary bytes as the contents of one texture file, through
// the reader, level selection, hashing and the replacement line, with and
// without the 16-wide level. Every hash is checked against the plain
// byte-by-byte form, and every line against what the generated code needs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "table/cpp_line.h"
#include "tests/support/memory_file.h"
#include "tests/support/reference_hash.h"
#include "texture/fingerprint.h"
#include "texture/levels.h"
#include "texture/texel_hash.h"
#include "texture/texture.h"

namespace {

// Ranges longer than this are not hashed: gigabytes of zeros would take the
// fuzzer's time, and run the same loop that shorter ranges of zeros run.
constexpr uint32_t checkedRangeLimit = 1u << 16;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// The plain hash of `range`, the bytes past what the file holds counting as
// zero, those of a range that runs past 2^32 included.
uint32_t plainLevelHash(const std::string& texels, LevelRange range) {
    int32_t length = range.size > uint32_t(INT32_MAX) ? -1 : int32_t(range.size);
    return referenceHashOf(length, [&](int32_t i) {
        uint64_t at = uint64_t(range.offset) + uint64_t(i);
        return at < texels.size() ? uint8_t(texels[size_t(at)]) : uint8_t(0);
    });
}

// A line must end in its one newline and hold no other control byte; its
// name literal must close where the call does and carry exactly the bytes of
// `replacement`; its comment must not splice the next line in.
void checkLine(const std::string& line, const std::string& replacement) {
    require(!line.empty() && line.back() == '\n', "line ends in a newline");
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        require(c >= 0x20 && c != 0x7f, "no control byte inside a line");
    }
    size_t at = line.find("\", \"");
    require(at != std::string::npos, "the name literal opens");
    std::string decoded;
    for (at += 4; at < line.size() && line[at] != '"'; ++at) {
        require(line[at] != '?', "no ? to make a trigraph");
        if (line[at] != '\\') {
            decoded.push_back(line[at]);
        } else if (line[at + 1] >= '0' && line[at + 1] <= '7') {
            decoded.push_back(
                char((line[at + 1] - '0') * 64 + (line[at + 2] - '0') * 8 + (line[at + 3] - '0')));
            at += 3;
        } else {
            decoded.push_back(line[++at]);
        }
    }
    require(decoded == replacement, "the literal carries the name's exact bytes");
    require(line.compare(at, 8, "\" ); // ") == 0, "the call closes after the literal");
    std::string comment = line.substr(at + 8, line.size() - at - 9);
    size_t end = comment.find_last_not_of(' ');
    if (end != std::string::npos) {
        require(comment[end] != '\\', "the comment ends in no backslash");
        require(end < 2 || comment.compare(end - 2, 3, "?\?/") != 0,
                "the comment ends in no trigraph backslash");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Pieces as small as one byte, and reads that fall short anywhere, so
    // that levels and groups are split everywhere; both come from header
    // bytes that are never read.
    TextureReader reader = textureReader(size > 19 ? 1 + data[19] % 64 : 1);
    size_t mostPerRead = size > 18 && data[18] % 4 != 0 ? 1 + data[18] % 61 : SIZE_MAX;

    // Every texel, as the file holds them.
    MemoryFile file;
    file.bytes.assign(reinterpret_cast<const char*>(data), size);
    file.mostPerRead = mostPerRead;
    Texture texture = {};
    startTexture(&reader, memorySource(&file), &texture);
    std::string texels;
    TexelPiece piece;
    while (nextTexels(&reader, &piece)) {
        require(piece.offset == texels.size(), "pieces in order");
        require(piece.size >= 1 && piece.size <= reader.pieceSize, "piece size");
        texels.append(reinterpret_cast<const char*>(piece.texels), piece.size);
    }
    LoadResult loaded = finishTexture(reader);
    require(loaded.status != LoadStatus::noMemory, "a file this small always fits");
    size_t held = size > 44 ? std::min<size_t>(size - 44, texture.dataSize) : 0;
    require(texels == (held == 0 ? std::string() : file.bytes.substr(44, held)),
            "texels as the file holds them");
    require((loaded.status == LoadStatus::whole) == (size >= 44 && held == texture.dataSize),
            "whole exactly when the file holds every texel");

    // As the scan reads and hashes, through the very step it runs; levels
    // of gigabytes of zeros are left out, as below, here and in the copy cut
    // short that goes beside it.
    LevelRange ranges[2][maxReportedLevels];
    int counts[2];
    bool cheap = true;
    Texture cutHeader = {};
    parseHeader(data, size / 2, &cutHeader);
    for (bool with16 : {false, true}) {
        counts[with16] = selectLevels(texture, with16, ranges[with16]);
        require(counts[with16] >= 0 && counts[with16] <= maxReportedLevels, "level count");
        for (int i = 0; i < counts[with16]; ++i) cheap = cheap && ranges[with16][i].size <= checkedRangeLimit;
        LevelRange cutRanges[maxReportedLevels];
        int cutCount = selectLevels(cutHeader, with16, cutRanges);
        for (int i = 0; i < cutCount; ++i) cheap = cheap && cutRanges[i].size <= checkedRangeLimit;
    }
    Fingerprint prints[2] = {};
    for (bool with16 : {false, true}) {
        if (!cheap) break;
        MemoryFile again;
        again.bytes = file.bytes;
        again.mostPerRead = mostPerRead;
        prints[with16] =
            fingerprintTexture(&reader, memorySource(&again), {.with16 = with16, .strong = true});
        const Fingerprint& print = prints[with16];
        require(print.loaded.status == loaded.status, "the same outcome");
        require(print.texelsRead == held, "every texel the file holds is read");
        require(counts[with16] == print.count, "level count");
        for (int i = 0; i < print.count; ++i) {
            require(std::memcmp(&print.ranges[i], &ranges[with16][i], sizeof(LevelRange)) == 0, "ranges");
        }
    }
    // Two at a time, as the jobs read them: beside a copy of itself cut
    // short, so that the two chains end apart, each gives its own outcome.
    TextureReader secondReader = textureReader(size > 17 ? 1 + data[17] % 64 : 1);
    for (bool with16 : {false, true}) {
        if (!cheap) break;
        MemoryFile one;
        one.bytes = file.bytes;
        one.mostPerRead = mostPerRead;
        MemoryFile cut;
        cut.bytes = file.bytes.substr(0, size / 2);
        Fingerprint pair[2];
        fingerprintTexturePair({.reader = &reader, .source = memorySource(&one), .result = &pair[0]},
                               {.reader = &secondReader, .source = memorySource(&cut), .result = &pair[1]},
                               {.with16 = with16, .strong = true});
        MemoryFile cutAlone;
        cutAlone.bytes = cut.bytes;
        Fingerprint alone =
            fingerprintTexture(&secondReader, memorySource(&cutAlone), {.with16 = with16, .strong = true});
        require(std::memcmp(&pair[0], &prints[with16], sizeof(Fingerprint)) == 0, "a pair's first as alone");
        require(std::memcmp(&pair[1], &alone, sizeof(Fingerprint)) == 0, "a pair's second as alone");
    }
    freeTexture(&secondReader);
    freeTexture(&reader);

    // The name comes from the header bytes that are never read, so that the
    // escaping sees arbitrary bytes too.
    std::string name(reinterpret_cast<const char*>(data), std::min<size_t>(size, 20));
    name = name.substr(0, name.find('\0')) + ".bmp";
    std::string replacement = replacementName(name.c_str());
    std::string line;
    for (bool with16 : {false, true}) {
        for (int i = 0; i < counts[with16]; ++i) {
            LevelRange range = ranges[with16][i];
            uint32_t hash = 0;
            if (cheap) {
                hash = prints[with16].hashes[i];
                require(hash == plainLevelHash(texels, range), "fast hash equals plain hash");
                require(hash == levelHash(reinterpret_cast<const uint8_t*>(texels.data()),
                                          uint32_t(texels.size()), range),
                        "hash in pieces equals hash from memory");
            }
            line.clear();
            formatReplacement(&line, name.c_str(), replacement, hash, CommentForm::oneZero);
            checkLine(line, replacement);
        }
    }
    int32_t length = size > size_t(INT32_MAX) ? INT32_MAX : int32_t(size);
    require(texelHash(data, length) == referenceHash(data, length),
            "fast hash equals plain hash on the raw bytes");
    return 0;
}
