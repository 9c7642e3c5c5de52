#include "texture/fingerprint.h"

#include <algorithm>

namespace {

// One file being read and hashed: its reader, its levels' hashes, and the
// cursor over the piece of texels in hand.
struct Lane {
    TextureReader* reader;
    Fingerprint* result;
    LevelHashes hashes;
    LevelCursor cursor;
    bool more;    // the file may give more pieces
    bool strong;  // the levels' strong hashes are taken too
    StrongHashState strongHashes[maxReportedLevels];
};

// Reads the header of `source` into `lane`, and chooses the levels.
void startLane(Lane* lane, TextureReader* reader, TextureSource source, Hashing hashing,
               Fingerprint* result) {
    *result = {};
    lane->reader = reader;
    lane->result = result;
    lane->hashes = {};
    lane->cursor = levelCursor(nullptr, 0);
    lane->more = false;
    lane->strong = hashing.strong;
    if (startTexture(reader, source, &result->texture) == LoadStatus::noMemory) return;
    result->count = selectLevels(result->texture, hashing.with16, result->ranges);
    lane->hashes = startLevelHashes(result->ranges, result->count);
    // Each level as far as its texel hash takes bytes, a level too long for
    // that hash none; the strong hash takes every byte the file holds.
    LevelRange taken[maxReportedLevels];
    for (int i = 0; i < result->count; ++i) {
        taken[i] = {.offset = result->ranges[i].offset,
                    .size = hashing.strong ? result->ranges[i].size : lane->hashes.states[i].length};
        if (hashing.strong) startStrongHash(&lane->strongHashes[i]);
    }
    lane->cursor = levelCursor(taken, result->count);
    lane->more = true;
}

// Sets `state`, `data` and `size` to the next stretch of texels that a
// level's texel hash takes, the strong hash fed on the way; false when the
// file has given all it will. Texels that no level takes are read all the
// same, and passed over here.
bool nextStretch(Lane* lane, TexelHashState** state, const uint8_t** data, size_t* size) {
    for (;;) {
        LevelStretch stretch;
        while (!nextStretch(&lane->cursor, &stretch)) {
            TexelPiece piece;
            if (!lane->more || !nextTexels(lane->reader, &piece)) {
                lane->more = false;
                return false;
            }
            cursorPiece(&lane->cursor, piece);
        }
        if (lane->strong) feedStrongHash(&lane->strongHashes[stretch.level], stretch.texels, stretch.size);
        TexelHashState* hash = &lane->hashes.states[stretch.level];
        size_t take = size_t(std::min<uint64_t>(stretch.size, hash->length - hash->fed));
        if (take == 0) continue;
        *state = hash;
        *data = stretch.texels;
        *size = take;
        return true;
    }
}

// Marks `count` bytes of a stretch dealt with.
void advance(const uint8_t** data, size_t* size, size_t count) {
    *data += count;
    *size -= count;
}

// A stretch of a lane's texels taken and not yet fed to its level's hash.
struct HeldStretch {
    TexelHashState* state = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool held = false;  // there is one
};

// Feeds `stretch` and the rest of the lane's file to its levels, one chain alone.
void drainLane(Lane* lane, HeldStretch stretch) {
    while (stretch.held || nextStretch(lane, &stretch.state, &stretch.data, &stretch.size)) {
        feedTexelHash(stretch.state, stretch.data, stretch.size);
        stretch.held = false;
    }
}

// Ends the lane: how reading went, and the hashes.
void finishLane(Lane* lane) {
    Fingerprint* result = lane->result;
    result->loaded = finishTexture(*lane->reader);
    result->texelsRead = lane->reader->next;
    for (int i = 0; i < result->count; ++i) {
        result->hashes[i] = levelHashAt(lane->hashes, i);
        if (lane->strong) result->strong[i] = finishStrongHash(lane->strongHashes[i], result->ranges[i].size);
    }
}

}  // namespace

Fingerprint fingerprintTexture(TextureReader* reader, TextureSource source, Hashing hashing) {
    Fingerprint result;
    Lane lane;
    startLane(&lane, reader, source, hashing, &result);
    drainLane(&lane, {});
    finishLane(&lane);
    return result;
}

bool strongHashOfHeld(const TextureReader& reader, const Fingerprint& print, int level, uint64_t* strong) {
    const uint8_t* texels = heldTexels(reader, print.texelsRead);
    if (texels == nullptr || level < 0 || level >= print.count) return false;
    const LevelRange& range = print.ranges[level];
    StrongHashState state;
    startStrongHash(&state);
    if (range.offset < print.texelsRead)
        feedStrongHash(&state, texels + range.offset,
                       std::min<uint64_t>(range.size, print.texelsRead - range.offset));
    *strong = finishStrongHash(state, range.size);
    return true;
}

void fingerprintTexturePair(const PairedTexture& first, const PairedTexture& second, Hashing hashing) {
    Lane a;
    Lane b;
    startLane(&a, first.reader, first.source, hashing, first.result);
    startLane(&b, second.reader, second.source, hashing, second.result);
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
            advance(&dataA, &sizeA, countA);
            advance(&dataB, &sizeB, countB);
        } else {
            feedTexelHashPair(stateA, dataA, stateB, dataB, both);
            advance(&dataA, &sizeA, both);
            advance(&dataB, &sizeB, both);
        }
        haveA = sizeA != 0;
        haveB = sizeB != 0;
    }
    drainLane(&a, {.state = stateA, .data = dataA, .size = sizeA, .held = haveA});
    drainLane(&b, {.state = stateB, .data = dataB, .size = sizeB, .held = haveB});
    finishLane(&a);
    finishLane(&b);
}
