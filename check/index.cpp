#include "check/index.h"

#include <algorithm>
#include <new>

#include "driver/walk.h"
#include "platform/ascii.h"
#include "platform/platform.h"
#include "table/cpp_line.h"
#include "table/form.h"

namespace {

// The ending that the tool gives every replacement name, which the text
// keeps as a bit of the name's offset.
constexpr std::string_view tgaEnding = ".TGA";

// The bytes of the name of `key` that the text keeps, NUL-ended.
const char* keptName(const KeyIndex& index, const Key& key) {
    return index.text.data() + (key.replacement & ~endsInTga);
}

// True when the name of `key`, upper-cased, is `upper`: read once, its
// length not asked first.
bool upperCasedIs(const KeyIndex& index, const Key& key, std::string_view upper) {
    const char* kept = keptName(index, key);
    size_t i = 0;
    for (; i < upper.size() && kept[i] != '\0'; ++i) {
        if (asciiUpper(kept[i]) != upper[i]) return false;
    }
    if (kept[i] != '\0') return false;
    return upper.substr(i) == ((key.replacement & endsInTga) != 0 ? tgaEnding : std::string_view());
}

// How a name is given to placedHash.
enum class NameCase { upper, asSpelled };

// The hash of a placed name by which the slots find it: of `place` and
// the name's bytes upper-cased, `name` and then `ending`.
uint32_t placedHash(uint32_t place, std::string_view name, NameCase given, std::string_view ending = {}) {
    uint32_t hash = 2166136261u ^ place;
    for (std::string_view part : {name, ending}) {
        for (char c : part) {
            char upper = given == NameCase::upper ? c : asciiUpper(c);
            hash = (hash ^ static_cast<unsigned char>(upper)) * 16777619u;
        }
    }
    return hash ^ (hash >> 15);
}

// A slot holds the index + 1 of a placed name's first key in its low
// bits, and above them bits of the name's hash that don't choose its
// first slot to try, which pass over most slots of other names unread.
constexpr int slotKeyBits = 27;
constexpr uint32_t slotKeys = (uint32_t(1) << slotKeyBits) - 1;

// The slot of the placed name of hash `hash` whose first key is `key`.
uint32_t slotOf(uint32_t key, uint32_t hash) {
    return (key + 1) | (hash << slotKeyBits);
}

// The first key of the placed name in `slot`, which is not empty.
uint32_t keyOfSlot(uint32_t slot) {
    return (slot & slotKeys) - 1;
}

// The first slot to try for a name of hash `hash` among `size`: a hash
// picks it in proportion, so that the slots need not be a power of two.
size_t firstSlot(uint32_t hash, size_t size) {
    return size_t((uint64_t(hash) * size) >> 32);
}

// Where the slot of `upper` in `place` lies: the one that holds it, or the
// empty one where it would go.
size_t placedSlot(const KeyIndex& index, uint32_t place, std::string_view upper, uint32_t hash) {
    const std::vector<uint32_t>& slots = index.lookups.placedSlots;
    size_t size = slots.size();
    const uint32_t tag = hash << slotKeyBits;
    for (size_t at = firstSlot(hash, size);; at = at + 1 == size ? 0 : at + 1) {
        uint32_t slot = slots[at];
        if (slot == 0) return at;
        if ((slot & ~slotKeys) != tag) continue;
        const uint32_t key = keyOfSlot(slot);
        if (placeOf(index, key) == place && upperCasedIs(index, index.keys[key], upper)) return at;
    }
}

// Makes the slots of the placed names half as many again once four in
// five are taken; each name's hash is made again from its first key, the
// keys taken in table order.
void growPlacedSlots(KeyIndex* index) {
    IndexLookups* lookups = &index->lookups;
    size_t size = lookups->placedSlots.size();
    if (lookups->placedCount * 5 < size * 4) return;
    lookups->placedSlots = {};
    size = size == 0 ? 1024 : size + size / 2;
    lookups->placedSlots.assign(size, 0);
    for (uint32_t key = 0; key < index->keys.size(); ++key) {
        if (index->placed[key].follows) continue;
        uint32_t hash =
            placedHash(placeOf(*index, key), keptName(*index, index->keys[key]), NameCase::asSpelled,
                       (index->keys[key].replacement & endsInTga) != 0 ? tgaEnding : std::string_view());
        size_t at = firstSlot(hash, size);
        while (lookups->placedSlots[at] != 0) at = at + 1 == size ? 0 : at + 1;
        lookups->placedSlots[at] = slotOf(key, hash);
    }
}

// The path the table's directory `directory` is read at.
std::string pathOf(const KeyIndex& index, const std::string& directory) {
    if (index.root.empty() || isAbsolutePath(directory.c_str())) return directory;
    return joinPath(index.root, directory);
}

// True when `path` is a directory, links followed.
bool isDirectory(const std::string& path) {
    EntryInfo info;
    int error = 0;
    return inspectEntry(path.c_str(), &info, &error) && info.directory;
}

// What tells places apart: the directory itself where it exists, so that two
// spellings of one directory (p, ./p, p/) are one place; else its path.
std::string placeKey(const std::string& path) {
    EntryInfo info;
    int error = 0;
    if (inspectEntry(path.c_str(), &info, &error) && info.directory)
        return "=" + std::to_string(info.identity.device) + ":" + std::to_string(info.identity.node);
    return "/" + path;
}

// The index of the table's directory `text`, added with its place when new.
uint32_t directoryNamed(KeyIndex* index, const std::string& text) {
    IndexLookups& lookups = index->lookups;
    auto found = lookups.directoryIndex.find(text);
    if (found != lookups.directoryIndex.end()) return found->second;
    uint32_t directory = uint32_t(index->directories.size());
    std::string path = pathOf(*index, text);
    auto place = lookups.placeIndex.emplace(placeKey(path), uint32_t(index->places.size()));
    if (place.second) {
        index->places.push_back({std::move(path), directory});
        if (index->placeFound.call != nullptr)
            index->placeFound.call(index->placeFound.context, index->places.back().path);
    }
    index->directories.push_back({text, place.first->second});
    index->shownDirectories.emplace_back();
    appendCommentText(&index->shownDirectories.back(), joinPath(text, ""));
    lookups.directoryIndex.emplace(text, directory);
    return directory;
}

// The first of `readings` that is a directory at `index`'s root; else,
// with each backslash taken as a separator, the first that is one then:
// 1.0 on Windows wrote the separators typed, and a table of it is read on
// every system. Else the first reading as it stands.
std::string chosenReading(const KeyIndex& index, const std::vector<std::string>& readings) {
    for (const std::string& candidate : readings) {
        if (isDirectory(pathOf(index, candidate))) return candidate;
    }
    for (const std::string& candidate : readings) {
        if (candidate.find('\\') == std::string::npos) continue;
        std::string slashed = candidate;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        if (isDirectory(pathOf(index, slashed))) return slashed;
    }
    return readings.front();
}

// The directory `key` names: the first of its form's readings that is a
// directory, as chosenReading chooses.
uint32_t directoryOf(KeyIndex* index, const TableKey& key) {
    IndexLookups& lookups = index->lookups;
    const TableForm& form = formRow(key.form);
    const std::string& spelled = form.spelledDirectory(key);
    if (lookups.lastDirectory != UINT32_MAX && lookups.lastForm == key.form && lookups.lastSpelled == spelled)
        return lookups.lastDirectory;
    lookups.lastForm = key.form;
    lookups.lastSpelled = spelled;
    auto found = lookups.readings.find(std::make_pair(key.form, spelled));
    if (found != lookups.readings.end()) return lookups.lastDirectory = found->second;
    uint32_t directory = directoryNamed(index, chosenReading(*index, form.directoryReadings(spelled)));
    lookups.readings.emplace(std::make_pair(key.form, spelled), directory);
    return lookups.lastDirectory = directory;
}

}  // namespace

void reserveKeys(KeyIndex* index, const ExpectedKeys& expected) {
    // A table larger than this is not expected whole: the 32-bit program
    // has 2 GiB of address space for everything it holds.
    constexpr size_t mostKeys = size_t(1) << 22, mostText = size_t(1) << 26;
    try {
        index->keys.reserve(std::min(expected.keys, mostKeys));
        index->placed.reserve(std::min(expected.keys, mostKeys));
        index->text.reserve(std::min(expected.textBytes, mostText));
    } catch (const std::bad_alloc&) {
        // The vectors grow as they fill instead.
    }
}

void addKey(KeyIndex* index, const TableKey& key) {
    uint32_t directory = directoryOf(index, key);
    uint32_t place = index->directories[directory].place;
    const std::string& spelled = key.replacement;
    std::string& upper = index->lookups.upper;
    upper.assign(spelled);
    for (char& c : upper) c = asciiUpper(c);
    uint32_t hash = placedNameHash(place, upper);
    growPlacedSlots(index);
    size_t slotAt = placedSlot(*index, place, upper, hash);
    uint32_t& slot = index->lookups.placedSlots[slotAt];
    uint32_t at = uint32_t(index->keys.size());
    // A slot holds a key's index in 27 bits: more keys than that is more than the check holds.
    if (at >= slotKeys) throw std::bad_alloc();
    const bool tgaEnded = spelled.ends_with(tgaEnding);
    const std::string_view kept =
        std::string_view(spelled).substr(0, spelled.size() - (tgaEnded ? tgaEnding.size() : 0));
    uint32_t replacement = uint32_t(index->text.size()) | (tgaEnded ? endsInTga : 0);
    bool shared = false;
    if (slot == 0) {
        slot = slotOf(at, hash);
        ++index->lookups.placedCount;
    } else {
        const Key& first = index->keys[keyOfSlot(slot)];
        shared = replacementOf(*index, first) == spelled;
        if (shared) replacement = first.replacement;
    }
    if (!shared) {
        // Names are found by 31-bit offsets: more than 2 GiB of them is more than the check holds.
        if (index->text.size() + kept.size() >= endsInTga) throw std::bad_alloc();
        index->text.append(kept).push_back('\0');
    }
    std::vector<DirectoryRun>& runs = index->directoryRuns;
    if (runs.empty() || runs.back().directory != directory) runs.push_back({at, directory});
    index->keys.push_back({key.hash, replacement});
    index->placed.emplace_back();
    if (keyOfSlot(slot) != at) {
        index->placed.back().follows = true;
        index->placed.back().top = keyOfSlot(slot);
    }
}

uint32_t placedNameHash(uint32_t place, std::string_view upper) {
    return placedHash(place, upper, NameCase::upper);
}

std::string replacementOf(const KeyIndex& index, const Key& key) {
    std::string name(keptName(index, key));
    if ((key.replacement & endsInTga) != 0) name += tgaEnding;
    return name;
}

uint32_t directoryOfKey(const KeyIndex& index, uint32_t key, size_t* run) {
    const std::vector<DirectoryRun>& runs = index.directoryRuns;
    if (runs.back().firstKey <= key) return runs.back().directory;
    // The run asked for last, or the one after it, mostly holds the key:
    // keys are asked for in table order.
    size_t& last = run != nullptr ? *run : index.lookups.lastRun;
    for (size_t at = last; at < last + 2 && at + 1 < runs.size(); ++at) {
        if (runs[at].firstKey <= key && key < runs[at + 1].firstKey) {
            last = at;
            return runs[at].directory;
        }
    }
    auto after = std::upper_bound(runs.begin(), runs.end(), key,
                                  [](uint32_t k, const DirectoryRun& run) { return k < run.firstKey; });
    last = size_t(after - runs.begin()) - 1;
    return runs[last].directory;
}

uint32_t placeOf(const KeyIndex& index, uint32_t key, size_t* run) {
    return index.directories[directoryOfKey(index, key, run)].place;
}

const std::string& placeDirectory(const KeyIndex& index, uint32_t place) {
    return index.directories[index.places[place].shownAs].text;
}

std::string tableSpelling(const KeyIndex& index, const std::string& path) {
    const std::string plain = plainPath(path);
    EntryInfo root;
    int error = 0;
    const bool rootKnown = inspectEntry(index.root.empty() ? "." : index.root.c_str(), &root, &error) &&
                           root.directory && !sameFile(root.identity, unknownIdentity);
    const bool relative = !isAbsolutePath(plain.c_str());
    // Each ancestor, from `plain` itself up to "." for a relative path, and
    // to the last one that is still absolute for an absolute path.
    for (size_t end = plain.size(); end != std::string::npos;) {
        std::string ancestor = end == 0 ? std::string(".") : plain.substr(0, end);
        if (!relative && !isAbsolutePath(ancestor.c_str())) break;
        std::string below = end >= plain.size() ? std::string() : plain.substr(end == 0 ? 0 : end + 1);
        uint32_t place = placeAt(index, ancestor);
        if (place != noPlace) {
            const std::string& spelled = placeDirectory(index, place);
            return below.empty() ? spelled : joinPath(spelled, below);
        }
        EntryInfo info;
        if (rootKnown && inspectEntry(ancestor.c_str(), &info, &error) && info.directory &&
            sameFile(info.identity, root.identity))
            return below.empty() ? std::string(".") : below;
        size_t slash = end == 0 ? std::string::npos : plain.rfind('/', end - 1);
        end = slash != std::string::npos && slash != 0 ? slash : relative && end != 0 ? 0 : std::string::npos;
    }
    return plain;
}

void markReached(KeyIndex* index, uint32_t place) {
    index->places[place].reached = true;
}

void markUnlistable(KeyIndex* index, uint32_t place) {
    index->places[place].unlistable = true;
}

const std::string& shownDirectoryOf(const KeyIndex& index, uint32_t key, size_t* run) {
    return index.shownDirectories[directoryOfKey(index, key, run)];
}

uint32_t placeAt(const KeyIndex& index, const std::string& path) {
    auto found = index.lookups.placeIndex.find(placeKey(path));
    return found == index.lookups.placeIndex.end() ? noPlace : found->second;
}

uint32_t findPlaced(const KeyIndex& index, uint32_t place, std::string_view upper, uint32_t near) {
    // The next key that is the first of its placed name, a key or two of
    // the same name (the levels of a chain) passed over.
    uint32_t next = near + 1;
    for (int passed = 0; near != noPlacedName && next < index.keys.size() && passed < 4; ++passed, ++next) {
        if (index.placed[next].follows) continue;
        if (placeOf(index, next) == place && upperCasedIs(index, index.keys[next], upper)) return next;
        break;
    }
    const std::vector<uint32_t>& slots = index.lookups.placedSlots;
    if (slots.empty()) return noPlacedName;
    uint32_t slot = slots[placedSlot(index, place, upper, placedNameHash(place, upper))];
    return slot == 0 ? noPlacedName : keyOfSlot(slot);
}

void noteTexture(KeyIndex* index, uint32_t placed, const TextureLevels& levels) {
    // Room for second levels is made before anything changes: memory may run out.
    if (levels.count > 1 && index->secondLevels.size() < index->placed.size())
        index->secondLevels.resize(index->placed.size());
    PlacedName& name = index->placed[placed];
    name.present = true;
    name.unreadable = name.unreadable || levels.unread;
    if (!levels.damage.empty() && !name.damaged) {
        name.damaged = true;
        index->damage.emplace(placed, std::string(levels.damage));
    }
    if (name.textures++ == 0) {
        name.levelCount = uint32_t(levels.count);
        name.topStrong = levels.topStrong;
        if (levels.count > 0) name.top = levels.hashes[0];
        if (levels.count > 1) index->secondLevels[placed] = levels.hashes[1];
        return;
    }
    for (int i = 0; i < levels.count; ++i) {
        if (givesHash(*index, placed, levels.hashes[i])) continue;
        index->laterHashes[placed].push_back(levels.hashes[i]);
    }
}

std::string_view damageOf(const KeyIndex& index, uint32_t placed) {
    auto found = index.damage.find(placed);
    return found == index.damage.end() ? std::string_view() : std::string_view(found->second);
}

bool givesHash(const KeyIndex& index, uint32_t placed, uint32_t hash) {
    bool found = false;
    forEachHash(index, placed, [&](uint32_t level) { found = found || level == hash; });
    return found;
}

bool givesNoHash(const KeyIndex& index, uint32_t placed) {
    bool none = true;
    forEachHash(index, placed, [&](uint32_t) { none = false; });
    return none;
}
