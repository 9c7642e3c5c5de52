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
struct LevelCursor {
    TextureReader reader = textureReader();
    TextureFile file = {};
    bool opened = false;
    LevelRange range = {0, 0};
    uint64_t taken = 0;  // bytes of the level handed out
    TexelPiece piece = {0, nullptr, 0};
    bool more = true;  // the file may give more texels
};

// Opens `path` and finds its reported level `level`; false when it can't
// be read as it was.
bool openLevel(LevelCursor* cursor, const std::string& path, EntryKind kind, bool with16, uint32_t level) {
    int error = 0;
    if (openTextureFile(path.c_str(), kind, &cursor->file, &error) != OpenStatus::opened) return false;
    cursor->opened = true;
    Texture texture;
    if (startTexture(&cursor->reader, cursor->file.source, &texture) == LoadStatus::noMemory) return false;
    LevelRange ranges[maxReportedLevels];
    int count = selectLevels(texture, with16, ranges);
    if (int(level) >= count) return false;
    cursor->range = ranges[level];
    return true;
}

// Fills `out` with the next `size` bytes of the level, those past what the
// file holds as zeros; returns how many there were.
size_t takeLevel(LevelCursor* cursor, uint8_t* out, size_t size) {
    size_t filled = 0;
    while (filled < size && cursor->taken < cursor->range.size) {
        uint64_t at = cursor->range.offset + cursor->taken;
        uint64_t pieceEnd = uint64_t(cursor->piece.offset) + cursor->piece.size;
        if (at >= pieceEnd && cursor->more) {
            cursor->more = nextTexels(&cursor->reader, &cursor->piece);
            continue;
        }
        uint64_t left = std::min<uint64_t>(size - filled, cursor->range.size - cursor->taken);
        size_t count;
        if (at < pieceEnd && at >= cursor->piece.offset) {
            count = size_t(std::min<uint64_t>(left, pieceEnd - at));
            std::memcpy(out + filled, cursor->piece.texels + (at - cursor->piece.offset), count);
        } else {
            count = size_t(left);  // past the end of the file
            std::memset(out + filled, 0, count);
        }
        filled += count;
        cursor->taken += count;
    }
    return filled;
}

void closeLevel(LevelCursor* cursor) {
    if (cursor->opened) closeTextureFile(&cursor->file);
    freeTexture(&cursor->reader);
}

// True unless the two levels' texels differ, or either file can no longer be read.
bool sameTexels(const ScanPlan& plan, bool with16, const KeyUse& a, const KeyUse& b) {
    LevelCursor first;
    LevelCursor second;
    bool same = openLevel(&first, plannedPath(plan, a.file), plan.files[a.file].kind, with16, a.level) &&
                openLevel(&second, plannedPath(plan, b.file), plan.files[b.file].kind, with16, b.level) &&
                first.range.size == second.range.size;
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

void warnOfDuplicateKeys(std::vector<KeyUse> uses, const ScanPlan& plan, bool with16, bool compare,
                         Output* out) {
    std::stable_sort(uses.begin(), uses.end(), [](KeyUse a, KeyUse b) { return a.hash < b.hash; });
    for (size_t first = 0, next; first < uses.size(); first = next) {
        std::string original;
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
        }
    }
}
