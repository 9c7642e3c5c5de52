#include "texture/fingerprint.h"

#include <algorithm>

namespace {

// One file being read and hashed: its reader, its levels' hashes, and the
// piece of texels in hand.
struct Lane {
    TextureReader* reader;
    Fingerprint* result;
    LevelHashes hashes;
    TexelPiece piece;
    size_t used;  // bytes of the piece dealt with
    bool more;    // the file may give more pieces
};

// Reads the header of `source` into `lane`, and chooses the levels.
void startLane(Lane* lane, TextureReader* reader, TextureSource source, bool with16, Fingerprint* result) {
    *result = {};
    *lane = {reader, result, {}, {0, nullptr, 0}, 0, false};
    if (startTexture(reader, source, &result->texture) == LoadStatus::noMemory) return;
    result->count = selectLevels(result->texture, with16, result->ranges);
    lane->hashes = startLevelHashes(result->ranges, result->count);
    lane->more = true;
}

// Sets `state`, `data` and `size` to the next stretch of texels that a
// level takes; false when the file has given all it will. Texels that no
// level takes are read all the same, and passed over here.
bool nextStretch(Lane* lane, TexelHashState** state, const uint8_t** data, size_t* size) {
    for (;;) {
        if (lane->used == lane->piece.size) {
            if (!lane->more || !nextTexels(lane->reader, &lane->piece)) {
                lane->more = false;
                return false;
            }
            lane->used = 0;
        }
        uint64_t at = uint64_t(lane->piece.offset) + lane->used;
        uint64_t pieceEnd = uint64_t(lane->piece.offset) + lane->piece.size;
        uint64_t nextStart = pieceEnd;
        for (int i = 0; i < lane->hashes.count; ++i) {
            // 64 bits, so that a range running past 2^32 doesn't wrap.
            uint64_t start = lane->hashes.ranges[i].offset;
            uint64_t end = start + lane->hashes.states[i].length;
            if (at >= start && at < end) {
                *state = &lane->hashes.states[i];
                *data = lane->piece.texels + lane->used;
                *size = size_t(std::min(end, pieceEnd) - at);
                return true;
            }
            if (start > at) nextStart = std::min(nextStart, start);
        }
        lane->used = size_t(nextStart - lane->piece.offset);
    }
}

// Marks `size` bytes of the lane's stretch dealt with.
void advance(Lane* lane, const uint8_t** data, size_t* size, size_t count) {
    lane->used += count;
    *data += count;
    *size -= count;
}

// Feeds the rest of the lane's file to its levels, one chain alone.
void drainLane(Lane* lane, TexelHashState* state, const uint8_t* data, size_t size, bool have) {
    while (have || nextStretch(lane, &state, &data, &size)) {
        feedTexelHash(state, data, size);
        lane->used += size;
        have = false;
    }
}

// Ends the lane: how reading went, and the hashes.
void finishLane(Lane* lane) {
    Fingerprint* result = lane->result;
    result->loaded = finishTexture(*lane->reader);
    result->texelsRead = lane->reader->next;
    for (int i = 0; i < result->count; ++i) result->hashes[i] = levelHashAt(lane->hashes, i);
}

}  // namespace

Fingerprint fingerprintTexture(TextureReader* reader, TextureSource source, bool with16) {
    Fingerprint result;
    Lane lane;
    startLane(&lane, reader, source, with16, &result);
    drainLane(&lane, nullptr, nullptr, 0, false);
    finishLane(&lane);
    return result;
}

void fingerprintTexturePair(TextureReader* reader, TextureSource source, TextureReader* secondReader,
                            TextureSource second, bool with16, Fingerprint* first, Fingerprint* other) {
    Lane a;
    Lane b;
    startLane(&a, reader, source, with16, first);
    startLane(&b, secondReader, second, with16, other);
    TexelHashState* stateA = nullptr;
    TexelHashState* stateB = nullptr;
    const uint8_t* dataA = nullptr;
    const uint8_t* dataB = nullptr;
    size_t sizeA = 0;
    size_t sizeB = 0;
    bool haveA = false;
    bool haveB = false;
    for (;;) {
        if (!haveA && !(haveA = nextStretch(&a, &stateA, &dataA, &sizeA))) break;
        if (!haveB && !(haveB = nextStretch(&b, &stateB, &dataB, &sizeB))) break;
        // Both chains at a group boundary, then as many whole groups as
        // both stretches hold, in one loop.
        size_t openA = stateA->fed % 4 != 0 ? std::min<size_t>(4 - stateA->fed % 4, sizeA) : 0;
        size_t openB = stateB->fed % 4 != 0 ? std::min<size_t>(4 - stateB->fed % 4, sizeB) : 0;
        size_t both = std::min(sizeA, sizeB) & ~size_t(3);
        if (openA != 0 || openB != 0 || both == 0) {
            size_t countA = openA != 0 ? openA : both == 0 && sizeA <= sizeB ? sizeA : 0;
            size_t countB = openB != 0 ? openB : both == 0 && sizeB < sizeA ? sizeB : 0;
            feedTexelHash(stateA, dataA, countA);
            feedTexelHash(stateB, dataB, countB);
            advance(&a, &dataA, &sizeA, countA);
            advance(&b, &dataB, &sizeB, countB);
        } else {
            feedTexelHashPair(stateA, dataA, stateB, dataB, both);
            advance(&a, &dataA, &sizeA, both);
            advance(&b, &dataB, &sizeB, both);
        }
        haveA = sizeA != 0;
        haveB = sizeB != 0;
    }
    drainLane(&a, stateA, dataA, sizeA, haveA);
    drainLane(&b, stateB, dataB, sizeB, haveB);
    finishLane(&a);
    finishLane(&b);
}
