#include "driver/scan.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/levels.h"
#include "driver/platform.h"
#include "driver/replacement.h"
#include "texture/texture.h"

namespace {

// Where a hash of this run's output came from.
struct HashOrigin {
    std::string replacement;
    std::string path;
};

// The hashes printed so far, to warn when one comes again under another name:
// the game keeps only one of two equal keys.
using SeenHashes = std::unordered_map<uint32_t, HashOrigin>;

// Warns on `messages` when `hash` already stands for another replacement name.
void noteHash(SeenHashes* seen, uint32_t hash, const std::string& replacement,
              const std::string& path, FILE* messages) {
    auto found = seen->find(hash);
    if (found == seen->end()) {
        seen->emplace(hash, HashOrigin{replacement, path});
        return;
    }
    const HashOrigin& first = found->second;
    if (first.replacement == replacement) return;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    reportProblem(messages, path,
                  "warning: hash " + std::string(hex) + " (" + replacement +
                      ") is already the key of " + first.path + " (" + first.replacement + ")");
}

// Reads, hashes and reports the file at `path`; false when it was not read
// whole or its lines did not all go out.
bool reportTexture(const char* directory, const char* name, const std::string& path,
                   bool with16, Texture* texture, SeenHashes* seen, Output* out) {
    FILE* stream = nullptr;
    uint64_t size = 0;
    std::string reason;
    switch (openTextureFile(path.c_str(), &stream, &size, &reason)) {
    case OpenStatus::skipped:
        return true;
    case OpenStatus::failed:
        reportProblem(out->messages, path, reason);
        return false;
    case OpenStatus::opened:
        break;
    }

    LoadResult loaded = readTexture(stream, size, texture, out->stream);
    std::fclose(stream);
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
        reportProblem(out->messages, path, "not enough memory for its texel data");
        return false;
    }

    LevelRange ranges[maxReportedLevels];
    int count = selectLevels(*texture, with16, ranges);
    std::string replacement = replacementName(name);
    for (int i = 0; i < count; ++i) {
        uint32_t hash = levelHash(*texture, ranges[i]);
        if (!printReplacement(out, directory, replacement, hash)) return false;
        noteHash(seen, hash, replacement, path, out->messages);
    }
    return loaded.status == LoadStatus::whole;
}

}  // namespace

bool scanDirectory(const char* directory, bool with16, Output* out) {
    std::vector<std::string> names;
    std::string reason;
    if (!listTextureNames(directory, &names, &reason)) {
        reportProblem(out->messages, directory, reason);
        return false;
    }

    Texture texture = {};
    SeenHashes seen;
    std::string path;
    bool whole = true;
    for (const std::string& name : names) {
        path.assign(directory).append("/").append(name);
        whole = reportTexture(directory, name.c_str(), path, with16, &texture, &seen, out) && whole;
        if (out->broken) break;
    }
    freeTexture(&texture);
    return whole;
}
