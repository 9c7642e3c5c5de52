#include "driver/duplicates.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "driver/outcome.h"
#include "driver/texture_file.h"
#include "table/cpp_line.h"

namespace {

// The texels of one reported level of a file, read from its start in order.
struct LevelReader {
    TextureReader reader = textureReader();
    TextureFile file = {};
    bool opened = false;
    uint64_t size = 0;   // bytes in the level
    uint64_t taken = 0;  // bytes of the level handed out
    LevelCursor cursor = levelCursor(nullptr, 0);
    LevelStretch stretch = {0, nullptr, 0};  // what is left of the stretch in hand
    bool more = true;                        // the file may give more texels
};

// Opens `path` and finds its reported level `level`; false when it can't
// be read as it was.
bool openLevel(LevelReader* level, const std::string& path, EntryKind kind, bool with16, uint32_t which) {
    int error = 0;
    if (openTextureFile(path.c_str(), kind, &level->file, &error) != OpenStatus::opened) return false;
    level->opened = true;
    Texture texture;
    if (startTexture(&level->reader, level->file.source, &texture) == LoadStatus::noMemory) return false;
    LevelRange ranges[maxReportedLevels];
    int count = selectLevels(texture, with16, ranges);
    if (int(which) >= count) return false;
    level->size = ranges[which].size;
    level->cursor = levelCursor(&ranges[which], 1);
    return true;
}

// Fills `out` with the next `size` bytes of the level, those past what the
// file holds as zeros; returns how many there were.
size_t takeLevel(LevelReader* level, uint8_t* out, size_t size) {
    size_t filled = 0;
    while (filled < size && level->taken < level->size) {
        if (level->stretch.size == 0 && level->more && !nextStretch(&level->cursor, &level->stretch)) {
            TexelPiece piece;
            level->more = nextTexels(&level->reader, &piece);
            if (level->more) cursorPiece(&level->cursor, piece);
            continue;
        }
        size_t count = size_t(std::min<uint64_t>(size - filled, level->size - level->taken));
        if (level->stretch.size != 0) {
            count = std::min(count, level->stretch.size);
            std::memcpy(out + filled, level->stretch.texels, count);
            level->stretch.texels += count;
            level->stretch.size -= count;
        } else {
            std::memset(out + filled, 0, count);  // past the end of the file
        }
        filled += count;
        level->taken += count;
    }
    return filled;
}

void closeLevel(LevelReader* level) {
    if (level->opened) closeTextureFile(&level->file);
    freeTexture(&level->reader);
}

// True unless the two levels' texels differ, or either file can no longer be read.
bool sameTexels(const ScanPlan& plan, bool with16, const KeyUse& a, const KeyUse& b) {
    LevelReader first;
    LevelReader second;
    bool same = openLevel(&first, plannedPath(plan, a.file), plan.files[a.file].kind, with16, a.level) &&
                openLevel(&second, plannedPath(plan, b.file), plan.files[b.file].kind, with16, b.level) &&
                first.size == second.size;
    const size_t block = 64 * 1024;
    std::vector<uint8_t> bytes(2 * block);
    while (same) {
        size_t got = takeLevel(&first, bytes.data(), block);
        if (got == 0) break;
        same = takeLevel(&second, bytes.data() + block, got) == got &&
               std::memcmp(bytes.data(), bytes.data() + block, got) == 0;
    }
    closeLevel(&first);
    closeLevel(&second);
    return same;
}

}  // namespace

size_t warnOfDuplicateKeys(std::vector<KeyUse> uses, const ScanPlan& plan, bool with16, bool compare,
                           Output* out) {
    std::stable_sort(uses.begin(), uses.end(), [](KeyUse a, KeyUse b) { return a.hash < b.hash; });
    size_t repeated = 0;
    for (size_t first = 0, next; first < uses.size(); first = next) {
        std::string original;
        bool warned = false;
        for (next = first + 1; next < uses.size() && uses[next].hash == uses[first].hash; ++next) {
            const KeyUse& kept = uses[first];
            const KeyUse& again = uses[next];
            if (original.empty()) original = replacementName(plannedName(plan, kept.file));
            std::string name = replacementName(plannedName(plan, again.file));
            if (name == original) continue;
            bool collision = compare && !sameTexels(plan, with16, kept, again);
            reportProblem(out, plannedPath(plan, again.file),
                          std::string(collision ? "warning: hash collision: " : "warning: hash ") +
                              hashText(again.hash) + " (" + name + ") is already the key of " +
                              plannedPath(plan, kept.file) + " (" + original + ")" +
                              (collision ? ", whose texels differ" : ""));
            warned = true;
        }
        if (warned) ++repeated;
    }
    return repeated;
}
