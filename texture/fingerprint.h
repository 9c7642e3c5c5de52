// Reading and hashing one texture file: the one step that every scan, the
// check and the fuzzer run, printing nothing.
#pragma once

#include <cstdint>

#include "texture/levels.h"
#include "texture/strong_hash.h"
#include "texture/texture.h"

// What is hashed of each texture.
struct Hashing {
    bool with16;  // the 16-wide level of a mip chain too
    bool strong;  // each level's strong hash too
};

// What reading and hashing one texture file gave.
struct Fingerprint {
    LoadResult loaded;    // how reading ended
    Texture texture;      // the header as read, missing bytes counting as zero
    uint32_t texelsRead;  // texel bytes that the file gave
    int count;            // levels reported; 0 when the read buffer could not be had
    LevelRange ranges[maxReportedLevels];
    uint32_t hashes[maxReportedLevels];
    uint64_t strong[maxReportedLevels];  // the levels' strong hashes, when asked for; else 0
};

// Reads every texel byte of `source` that its header claims, through
// `reader`, and hashes the levels to report as `hashing` asks; texels
// missing from the file count as zero.
Fingerprint fingerprintTexture(TextureReader* reader, TextureSource source, Hashing hashing);

// Sets `strong` to the strong hash of reported level `level` of the file
// that `reader` read last, which gave `print`, from the texels still in
// its buffer, those past the file's end counting as zero; false when they
// aren't all there.
bool strongHashOfHeld(const TextureReader& reader, const Fingerprint& print, int level, uint64_t* strong);

// One texture of a pair: read from `source` through `reader` into `result`.
struct PairedTexture {
    TextureReader* reader;
    TextureSource source;
    Fingerprint* result;
};

// fingerprintTexture on two files at once: their hashes run as two chains
// in one loop, which is nearly twice as fast on one core as one after the other.
void fingerprintTexturePair(const PairedTexture& first, const PairedTexture& second, Hashing hashing);
