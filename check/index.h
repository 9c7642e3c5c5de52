// The key index: the table's keys, the directories as the table names them,
// the places those are, and the placed names, found by place and
// upper-cased name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "table/table.h"
#include "texture/levels.h"

struct TableForm;

// A place that no table key names.
constexpr uint32_t noPlace = UINT32_MAX;

// No placed name.
constexpr uint32_t noPlacedName = UINT32_MAX;

// A directory the table names, once however it is spelled: the path it is
// read at, and the directory the table first names it by.
struct Place {
    std::string path;
    uint32_t shownAs;         // an index into KeyIndex::directories
    bool reached = false;     // a scan listed it, or tried to
    bool unlistable = false;  // it is there but could not be listed
};

// A directory as the table names it, and the place it names.
struct Directory {
    std::string text;
    uint32_t place;
};

// One replacement name in one place, letters compared in either case, and
// what the textures giving it there give. Its index is that of the first
// key that gives it. One is kept for every key, in 12 bytes: that of a key
// that is not the first of its placed name holds, in place of the top
// level, the first one's index (`follows`), so that a key needs no field to
// find its placed name; a second level is kept beside (levelOf).
struct PlacedName {
    uint32_t top = 0;  // the first one's top level; see follows
    // 32 bits of the strong hash of the first one's top level, folded as
    // foldedStrong folds it, which tell a copy of it from other texels with
    // its hash; 0 where strong hashes are not taken.
    uint32_t topStrong = 0;
    uint32_t textures : 26 = 0;   // how many give it
    uint32_t levelCount : 2 = 0;  // how many levels the first one gives
    uint32_t present : 1 = 0;     // some texture there gives the name
    uint32_t unreadable : 1 = 0;  // one of them could not be opened or read
    uint32_t damaged : 1 = 0;     // one of them was opened but is not whole: see damageOf
    uint32_t follows : 1 = 0;     // its key is not the first of its placed name, whose index is `top`
};

static_assert(maxReportedLevels == 2, "a placed name keeps its top level, and a second beside");
static_assert(sizeof(PlacedName) == 12, "a placed name is kept for every key, in 12 bytes");

// The 32 bits of a level's strong hash that the check keeps.
inline uint32_t foldedStrong(uint64_t strong) {
    return uint32_t(strong ^ (strong >> 32));
}

// The bit of Key::replacement set where the name ends in ".TGA", as the
// tool spells every name: the text keeps the name without it.
constexpr uint32_t endsInTga = uint32_t(1) << 31;

// One key of the table; its directory is found by directoryOfKey.
struct Key {
    uint32_t hash;
    uint32_t replacement;  // as the key spells it: an offset into the index's text, and endsInTga
};

static_assert(sizeof(Key) == 8, "a key takes 8 bytes");

// Keys in a row that name one directory: a table mostly keeps a
// directory's keys together, so that a run costs less than a field a key.
struct DirectoryRun {
    uint32_t firstKey;
    uint32_t directory;  // an index into KeyIndex::directories
};

// Told of each new place as the index finds it.
struct PlaceFound {
    void (*call)(void* context, const std::string& path) = nullptr;
    void* context = nullptr;
};

// The placed names by place and upper-cased name, and the readings of the
// directories as keys spell them: the index's own lookups.
struct IndexLookups {
    // Open addressing: each slot 0, or the index + 1 of the placed name's
    // first key, and 5 bits of the name's hash, which pass over most slots
    // of other names unread. Four bytes a slot, for every key.
    std::vector<uint32_t> placedSlots;
    size_t placedCount = 0;  // the slots taken
    std::map<std::string, uint32_t> directoryIndex;
    std::map<std::string, uint32_t> placeIndex;  // by placeKey
    // The directory chosen for a directory as a key spells it, by form.
    std::map<std::pair<KeyForm, std::string>, uint32_t> readings;
    // The reading of the key before, which the next key mostly shares.
    KeyForm lastForm = KeyForm::cpp;
    std::string lastSpelled;
    uint32_t lastDirectory = UINT32_MAX;
    std::string upper;  // room to upper-case a name in
    // The directory run that directoryOfKey found last: a cache, changed by
    // the lookups that bring no cursor of their own, on one thread at a time.
    mutable size_t lastRun = 0;
};

// The table's keys, in table order, with the directories and names they use.
struct KeyIndex {
    std::string root;  // --root, empty for the current directory
    std::vector<Directory> directories;
    std::vector<std::string> shownDirectories;  // each directory as the check's lines begin it
    std::vector<Place> places;
    // The keys' replacement names, each ended by a NUL (no key holds one)
    // and kept without a ".TGA" that ends it (see endsInTga); a key spelled
    // as the first key of its placed name shares its bytes.
    std::string text;
    std::vector<Key> keys;
    std::vector<DirectoryRun> directoryRuns;  // in key order, each from its first key to the next one's
    std::vector<PlacedName> placed;           // one a key: see PlacedName::follows
    // The second level the first texture of each placed name gives, by
    // placed name: one a key from the first texture that gives two levels
    // (a chain's 16-wide level) on; empty until then.
    std::vector<uint32_t> secondLevels;
    // The levels that textures after the first give under a placed name
    // and the first does not, each once, by placed name; rare.
    std::unordered_map<uint32_t, std::vector<uint32_t>> laterHashes;
    // Why the first damaged texture of a placed name is not whole, by placed name; rare.
    std::unordered_map<uint32_t, std::string> damage;
    PlaceFound placeFound;
    IndexLookups lookups;
};

// How many keys a table is expected to hold, and the bytes of their names.
struct ExpectedKeys {
    size_t keys = 0;
    size_t textBytes = 0;
};

// Makes room in `index` for the keys `expected`, so that its vectors take
// their pages as they fill rather than copy themselves as they grow; as
// much as the address space allows, a hint that memory short of it leaves
// unused.
void reserveKeys(KeyIndex* index, const ExpectedKeys& expected);

// Adds `key` to `index`, and its directory, place and placed name when they are new.
void addKey(KeyIndex* index, const TableKey& key);

// The placed name of key `key`: an index into KeyIndex::placed, that of the
// first key that gives it.
inline uint32_t placedNameOf(const KeyIndex& index, uint32_t key) {
    const PlacedName& placed = index.placed[key];
    return placed.follows ? placed.top : key;
}

// Level `level` (0, the top, or 1) that the first texture giving placed
// name `placed` gives; it gives levelCount of them.
inline uint32_t levelOf(const KeyIndex& index, uint32_t placed, int level) {
    return level == 0 ? index.placed[placed].top : index.secondLevels[placed];
}

// The replacement name of `key` as the table spells it.
std::string replacementOf(const KeyIndex& index, const Key& key);

// The directory of key `key`: an index into KeyIndex::directories. With
// `run`, a cursor of the caller's own into directoryRuns is read and moved
// in place of the index's, so that threads may look up keys at once.
uint32_t directoryOfKey(const KeyIndex& index, uint32_t key, size_t* run = nullptr);

// The place of key `key`; `run` as directoryOfKey takes it.
uint32_t placeOf(const KeyIndex& index, uint32_t key, size_t* run = nullptr);

// The directory the table first names `place` by.
const std::string& placeDirectory(const KeyIndex& index, uint32_t place);

// The directory at `path`, as a scan's lines name it, spelled as the table
// spells it: the directory of the table's place nearest above it (itself
// included) joined with the names below that; else, below --root, those
// names; else `path` plainly spelled (plainPath). Spellings are compared as
// the directories they name, so that "R//S", "./R/S" and an absolute --root
// agree.
std::string tableSpelling(const KeyIndex& index, const std::string& path);

// Marks `place` as reached by a scan, listed or tried.
void markReached(KeyIndex* index, uint32_t place);

// Marks `place` as there but not listable: its keys can't be verified.
void markUnlistable(KeyIndex* index, uint32_t place);

// The directory of key `key` as the check's lines begin it; `run` as directoryOfKey takes it.
const std::string& shownDirectoryOf(const KeyIndex& index, uint32_t key, size_t* run = nullptr);

// The place that the directory at `path` is, or noPlace.
uint32_t placeAt(const KeyIndex& index, const std::string& path);

// The hash of the placed name `upper` (upper-cased) in `place`, by which
// the index finds it.
uint32_t placedNameHash(uint32_t place, std::string_view upper);

// The index of the placed name `upper` in `place`, or noPlacedName. The
// placed name of the first keys after `near` (a placed name found before)
// is tried first: a scan mostly meets the names in table order.
uint32_t findPlaced(const KeyIndex& index, uint32_t place, std::string_view upper,
                    uint32_t near = noPlacedName);

// What one texture gives its placed name: the `count` levels at `hashes`,
// top level first, and the strong hash of the top level.
struct TextureLevels {
    const uint32_t* hashes;
    int count;
    uint32_t topStrong;       // folded; 0 where strong hashes are not taken
    bool unread;              // it could not be opened or read
    std::string_view damage;  // why it is not whole, when it was opened but its bytes are not all there
};

// Notes that a texture gives placed name `placed` its `levels`.
void noteTexture(KeyIndex* index, uint32_t placed, const TextureLevels& levels);

// Why a texture of placed name `placed` is damaged; empty when none is.
std::string_view damageOf(const KeyIndex& index, uint32_t placed);

// Calls `visit` with each level that the textures giving placed name
// `placed` give, in scan order, each once.
template <typename Visit>
void forEachHash(const KeyIndex& index, uint32_t placed, Visit visit) {
    const PlacedName& name = index.placed[placed];
    for (int i = 0; i < name.levelCount; ++i) {
        bool repeated = false;
        for (int j = 0; j < i; ++j)
            repeated = repeated || levelOf(index, placed, j) == levelOf(index, placed, i);
        if (!repeated) visit(levelOf(index, placed, i));
    }
    if (name.textures < 2) return;
    auto later = index.laterHashes.find(placed);
    if (later == index.laterHashes.end()) return;
    for (uint32_t hash : later->second) visit(hash);
}

// True when the textures giving placed name `placed` give `hash`.
bool givesHash(const KeyIndex& index, uint32_t placed, uint32_t hash);

// True when the textures giving placed name `placed` give no level at all.
bool givesNoHash(const KeyIndex& index, uint32_t placed);
