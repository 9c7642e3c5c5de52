#include "driver/scan.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "texture/levels.h"
#include "platform/platform.h"
#include "table/cpp_line.h"
#include "texture/texture.h"

namespace {

// The path of entry `name` of `directory`, joined with a forward slash on every platform.
std::string entryPath(const char* directory, const char* name) {
    return std::string(directory) + "/" + name;
}

// One printed line's key: its hash and the entry it was printed for.
struct KeyUse {
    uint32_t hash;
    uint32_t entry;
};

// Warns on `messages` of every hash that came again under another
// replacement name than the one it was first printed for: the game keeps
// only one of two equal keys.
void warnOfDuplicateKeys(std::vector<KeyUse> uses, const char* directory, const NameList& names,
                         FILE* messages) {
    std::stable_sort(uses.begin(), uses.end(), [](KeyUse a, KeyUse b) { return a.hash < b.hash; });
    for (size_t first = 0, next; first < uses.size(); first = next) {
        std::string original;
        for (next = first + 1; next < uses.size() && uses[next].hash == uses[first].hash; ++next) {
            if (original.empty()) original = replacementName(nameAt(names, uses[first].entry));
            std::string again = replacementName(nameAt(names, uses[next].entry));
            if (again == original) continue;
            reportProblem(messages, entryPath(directory, nameAt(names, uses[next].entry)),
                          "warning: hash " + hashText(uses[next].hash) + " (" + again +
                              ") is already the key of " +
                              entryPath(directory, nameAt(names, uses[first].entry)) + " (" + original + ")");
        }
    }
}

// Reads, hashes and reports entry `entry` of `names` in `directory`, noting
// each line's key in `uses`; false when it was not read whole or its lines
// did not all go out.
bool reportTexture(const char* directory, const NameList& names, uint32_t entry, bool with16,
                   TextureReader* reader, std::vector<KeyUse>* uses, Output* out) {
    const char* name = nameAt(names, entry);
    const std::string path = entryPath(directory, name);
    TextureFile file;
    std::string reason;
    switch (openTextureFile(path.c_str(), names.entries[entry].regular, &file, &reason)) {
        case OpenStatus::skipped:
            return true;
        case OpenStatus::failed:
            reportProblem(out->messages, path, reason);
            return false;
        case OpenStatus::opened:
            break;
    }

    // The levels are known from the header, so each piece of texels is
    // hashed as it arrives, while it is still in the cache, and texels that
    // no level needs are never read.
    Texture texture;
    LevelHashes hashes = {};
    if (startTexture(reader, file.source, file.size, &texture) != LoadStatus::noMemory) {
        LevelRange ranges[maxReportedLevels];
        int count = selectLevels(texture, with16, ranges);
        hashes = startLevelHashes(ranges, count);
        TexelPiece piece;
        while (nextTexels(reader, firstTexelWanted(hashes), &piece)) feedLevelHashes(&hashes, piece);
    }
    LoadResult loaded = finishTexture(reader, out->stream);
    closeTextureFile(&file);
    if (!checkOutput(out)) return false;
    switch (loaded.status) {
        case LoadStatus::whole:
            break;
        case LoadStatus::shortHeader:
            reportProblem(out->messages, path, "file ends inside its 44-byte header");
            break;
        case LoadStatus::endsEarly:
            reportProblem(out->messages, path, "file ends before its texel data");
            break;
        case LoadStatus::readError:
            reportProblem(out->messages, path, std::strerror(loaded.error));
            break;
        case LoadStatus::noMemory:
            reportProblem(out->messages, path, "not enough memory to read it");
            return false;
    }

    std::string replacement = replacementName(name);
    for (int i = 0; i < hashes.count; ++i) {
        uint32_t hash = levelHashAt(hashes, i);
        if (!printReplacement(out, directory, replacement, hash)) return false;
        uses->push_back({hash, entry});
    }
    return loaded.status == LoadStatus::whole;
}

}  // namespace

bool scanDirectory(const char* directory, bool with16, Output* out) {
    NameList names;
    std::string reason;
    if (!listTextureNames(directory, &names, &reason)) {
        reportProblem(out->messages, directory, reason);
        return false;
    }

    TextureReader reader = textureReader();
    std::vector<KeyUse> uses;
    bool whole = true;
    for (uint32_t entry = 0; entry < names.entries.size() && !out->broken; ++entry)
        whole = reportTexture(directory, names, entry, with16, &reader, &uses, out) && whole;
    freeTexture(&reader);
    warnOfDuplicateKeys(std::move(uses), directory, names, out->messages);
    return whole;
}
