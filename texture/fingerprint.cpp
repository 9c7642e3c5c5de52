#include "texture/fingerprint.h"

Fingerprint fingerprintTexture(TextureReader* reader, TextureSource source, bool with16) {
    Fingerprint result = {};
    // The levels are known from the header, so each piece of texels is
    // hashed as it arrives, while it is still in the cache.
    LevelHashes hashes = {};
    if (startTexture(reader, source, &result.texture) != LoadStatus::noMemory) {
        result.count = selectLevels(result.texture, with16, result.ranges);
        hashes = startLevelHashes(result.ranges, result.count);
        TexelPiece piece;
        while (nextTexels(reader, &piece)) feedLevelHashes(&hashes, piece);
    }
    result.loaded = finishTexture(*reader);
    result.texelsRead = reader->next;
    for (int i = 0; i < result.count; ++i) result.hashes[i] = levelHashAt(hashes, i);
    return result;
}
