#include "driver/check.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/jobs.h"
#include "driver/reason.h"
#include "driver/status.h"
#include "driver/walk.h"
#include "table/cpp_line.h"
#include "table/patch.h"
#include "table/table.h"
#include "table/tsv.h"
#include "texture/levels.h"

namespace {

// A directory the table names, once however it is spelled: the path it is
// read at, and the name the table first gives it.
struct Place {
    std::string path;
    uint32_t shownAs;         // an index into Table::names
    bool reached = false;     // a scan listed it, or tried to
    bool unlistable = false;  // it is there but could not be listed
};

// A directory as the table names it, and the place it names.
struct Name {
    std::string text;
    uint32_t place;
};

// One replacement name in one place, letters compared in either case, and
// what the textures giving it there report. Its index is that of the first
// key that gives it.
struct PlacedName {
    uint32_t textures = 0;               // how many give it
    uint32_t levels[maxReportedLevels];  // the first one's levels, top level first
    uint8_t levelCount = 0;              // how many of them
    bool present = false;                // some texture there gives the name
    bool unreadable = false;             // one of them could not be opened or read
};

struct TableRead;

// One key of the table.
struct Key {
    uint32_t name;    // an index into Table::names
    uint32_t placed;  // an index into Table::placed: the first key of its placed name
    uint32_t hash;
    uint32_t replacement;  // as the key spells it: an offset into Table::text
};

// The table's keys, in table order, with the directories and names they use.
struct Table {
    std::string root;  // --root, empty for the current directory
    std::vector<Name> names;
    std::vector<std::string> shownNames;  // each name's directory as the check's lines begin it
    std::map<std::string, uint32_t> nameIndex;
    std::vector<Place> places;
    std::map<std::string, uint32_t> placeIndex;  // by placeKey
    // The name chosen for a directory as a key spells it, by whether it is a cpp comment.
    std::map<std::pair<bool, std::string>, uint32_t> readings;
    // The keys' replacement names, each ended by a NUL (no key holds one); a
    // key spelled as the first key of its placed name shares its bytes.
    std::string text;
    std::vector<Key> keys;
    std::vector<PlacedName> placed;  // one a key; those of the first keys of placed names used
    // The placed names by place and upper-cased name, open addressing: each
    // slot 0, or the name's hash in its high half and its index + 1 below.
    std::vector<uint64_t> placedSlots;
    size_t placedCount = 0;  // the slots taken
    // The levels that textures after the first report under a placed name
    // and the first does not, each once, by placed name; rare.
    std::unordered_map<uint32_t, std::vector<uint32_t>> laterHashes;
    std::string upper;  // room to upper-case a name in
    // The reading of the key before, which the next key mostly shares.
    bool lastComment = false;
    std::string lastSpelled;
    uint32_t lastName = UINT32_MAX;
    // Where each key lies in the table, in key order; kept only when the
    // table is to be mended.
    std::vector<TableEntry> entries;
    size_t malformed = 0;
    bool tsv = false;              // read as a tsv table
    std::string bytes;             // the table as read, when it is to be mended
    TableRead* reading = nullptr;  // told of each new place, when the table is read beside the scan
};

// The NUL-ended name at `offset` of the table's text.
std::string_view textAt(const Table& table, uint32_t offset) {
    return std::string_view(table.text.data() + offset);
}

// True when `spelled`, upper-cased, is `upper`.
bool upperCasedIs(std::string_view spelled, std::string_view upper) {
    if (spelled.size() != upper.size()) return false;
    for (size_t i = 0; i < spelled.size(); ++i) {
        if (asciiUpper(spelled[i]) != upper[i]) return false;
    }
    return true;
}

// True when `name` holds a letter that upper-casing changes.
bool hasLowerCase(std::string_view name) {
    for (char c : name) {
        if (asciiUpper(c) != c) return true;
    }
    return false;
}

// The hash of a placed name by which Table::placedSlots finds it.
uint32_t placedHash(uint32_t place, std::string_view upper) {
    uint32_t hash = 2166136261u ^ place;
    for (char c : upper) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash ^ (hash >> 15);
}

// Where the slot of `upper` in `place` lies: the one that holds it, or the
// empty one where it would go. A hash picks the first slot to try in
// proportion, so that the slots need not be a power of two.
size_t placedSlot(const Table& table, uint32_t place, std::string_view upper, uint32_t hash) {
    size_t size = table.placedSlots.size();
    for (size_t at = size_t((uint64_t(hash) * size) >> 32);; at = at + 1 == size ? 0 : at + 1) {
        uint64_t slot = table.placedSlots[at];
        if (slot == 0) return at;
        if (uint32_t(slot >> 32) != hash) continue;
        const Key& first = table.keys[uint32_t(slot) - 1];
        if (table.names[first.name].place == place && upperCasedIs(textAt(table, first.replacement), upper))
            return at;
    }
}

// The index of the placed name `upper` in `place`, or UINT32_MAX.
uint32_t findPlaced(const Table& table, uint32_t place, std::string_view upper) {
    if (table.placedSlots.empty()) return UINT32_MAX;
    uint64_t slot = table.placedSlots[placedSlot(table, place, upper, placedHash(place, upper))];
    return slot == 0 ? UINT32_MAX : uint32_t(slot) - 1;
}

// Makes the slots of the placed names half as many again once four in
// five are taken.
void growPlacedSlots(Table* table) {
    size_t size = table->placedSlots.size();
    if (table->placedCount * 5 < size * 4) return;
    std::vector<uint64_t> old = std::move(table->placedSlots);
    size = size == 0 ? 1024 : size + size / 2;
    table->placedSlots.assign(size, 0);
    for (uint64_t slot : old) {
        if (slot == 0) continue;
        size_t at = size_t(((slot >> 32) * size) >> 32);
        while (table->placedSlots[at] != 0) at = at + 1 == size ? 0 : at + 1;
        table->placedSlots[at] = slot;
    }
}

// Calls `visit` with each level that the textures giving placed name
// `index` report, in scan order, each once.
template <typename Visit>
void forEachHash(const Table& table, uint32_t index, Visit visit) {
    const PlacedName& placed = table.placed[index];
    for (int i = 0; i < placed.levelCount; ++i) {
        bool repeated = false;
        for (int j = 0; j < i; ++j) repeated = repeated || placed.levels[j] == placed.levels[i];
        if (!repeated) visit(placed.levels[i]);
    }
    if (placed.textures < 2) return;
    auto later = table.laterHashes.find(index);
    if (later == table.laterHashes.end()) return;
    for (uint32_t hash : later->second) visit(hash);
}

// True when the textures giving placed name `index` report `hash`.
bool reportsHash(const Table& table, uint32_t index, uint32_t hash) {
    bool found = false;
    forEachHash(table, index, [&](uint32_t level) { found = found || level == hash; });
    return found;
}

// True when the textures giving placed name `index` report no level at all.
bool reportsNoHash(const Table& table, uint32_t index) {
    bool none = true;
    forEachHash(table, index, [&](uint32_t) { none = false; });
    return none;
}

// What reading the table needs of the command line.
struct TableSettings {
    bool warn = false;       // report each malformed line
    bool keepBytes = false;  // keep the table's bytes, to mend it
};

// A table read on a thread of its own while the scan lists and reads the
// places it names so far.
struct TableRead {
    FILE* stream = nullptr;
    Table* table = nullptr;
    const std::string* shown = nullptr;
    TableSettings settings;
    ThreadHandle thread = 0;
    bool running = false;  // the thread started and has not been waited for
    // Set by the reading thread before it says it is done.
    bool read = false;      // readTable's answer
    bool noMemory = false;  // memory ran out
    int error = 0;
    std::mutex lock;
    std::condition_variable grown;
    std::vector<std::string> paths;  // under `lock`: the paths of the places found so far, in order
    std::atomic<bool> done{false};   // set under `lock`

    // Memory that ran out in the scan leaves the thread to end first.
    ~TableRead() {
        if (running) joinThread(thread);
    }
};

// A place that no table key names.
constexpr uint32_t noPlace = UINT32_MAX;

// A texture that no key covers.
struct Fresh {
    std::string directory;         // as the lines show it
    std::string name;              // its file name
    uint32_t place;                // the table's place it lies in, or noPlace
    std::vector<uint32_t> hashes;  // its levels, top level first
    bool moved = false;            // a MOVED key found it: it is not NEW
};

// What the scans found.
struct Findings {
    std::vector<Fresh> fresh;  // in scan order
    bool whole = true;
    // With --replacements: the top-level hash and directory each replacement
    // name first stood for, and the warnings of names standing for two.
    std::map<std::string, std::pair<uint32_t, std::string>> firstTexels;
    std::set<std::string> warned;
    std::vector<std::string> twoTexels;
    std::string shortOfMemory;  // where memory ran out in the scan, for its message
};

// The scan of one plan: where its directories lie in the table.
struct PlanScan {
    std::vector<uint32_t> placeOf;  // the place of each directory of the plan, or noPlace
    size_t nextNotice = 0;
    bool missingFails;  // a directory that is not there fails the check
};

// Appends the path of `name` in `directory` as the check's lines show it, so
// that the line stays one line: the name escaped as in the cpp form's string
// literal, the directory as in its comment (the "/" after it keeps it from
// splicing).
void appendShownPath(std::string* line, const std::string& directory, const std::string& name) {
    appendCommentText(line, joinPath(directory, "").c_str());
    appendLiteral(line, name);
}

// Appends one line of the check's output, without its newline.
void appendResult(std::string* line, const std::string& directory, const std::string& name, uint32_t hash,
                  const char* result) {
    appendShownPath(line, directory, name);
    line->append(" ").append(hashText(hash)).append(": ").append(result);
}

// Appends one line of the check's output for a key, without its newline:
// appendResult's line, the directory as Table::shownNames holds it.
void appendShownResult(std::string* line, const std::string& shownDirectory, std::string_view name,
                       uint32_t hash, const char* result) {
    line->append(shownDirectory);
    appendLiteral(line, name);
    static const char digits[] = "0123456789abcdef";
    char middle[] = " 00000000: ";
    for (int i = 8; i > 0; --i, hash >>= 4) middle[i] = digits[hash & 15];
    line->append(middle, sizeof middle - 1).append(result);
}

// The path the table's directory `directory` is read at.
std::string pathOf(const Table& table, const std::string& directory) {
    if (table.root.empty() || isAbsolutePath(directory.c_str())) return directory;
    return joinPath(table.root, directory);
}

// True when `path` is a directory, links followed.
bool isDirectory(const std::string& path) {
    EntryInfo info;
    int error = 0;
    return inspectEntry(path.c_str(), &info, &error) && info.directory;
}

// True when `path` is a regular file, links followed.
bool isRegular(const std::string& path) {
    EntryInfo info;
    int error = 0;
    return inspectEntry(path.c_str(), &info, &error) && info.regular;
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

// The place that the directory at `path` is, or noPlace.
uint32_t placeAt(const Table& table, const std::string& path) {
    auto found = table.placeIndex.find(placeKey(path));
    return found == table.placeIndex.end() ? noPlace : found->second;
}

// Tells the scan waiting on `reading` of the place at `path`.
void announcePlace(TableRead* reading, const std::string& path) {
    std::lock_guard<std::mutex> hold(reading->lock);
    reading->paths.push_back(path);
    reading->grown.notify_one();
}

// The index of the table's directory `text`, added with its place when new.
uint32_t nameOf(Table* table, const std::string& text) {
    auto found = table->nameIndex.find(text);
    if (found != table->nameIndex.end()) return found->second;
    uint32_t name = uint32_t(table->names.size());
    std::string path = pathOf(*table, text);
    auto place = table->placeIndex.emplace(placeKey(path), uint32_t(table->places.size()));
    if (place.second) {
        table->places.push_back({std::move(path), name});
        if (table->reading != nullptr) announcePlace(table->reading, table->places.back().path);
    }
    table->names.push_back({text, place.first->second});
    table->shownNames.emplace_back();
    appendCommentText(&table->shownNames.back(), joinPath(text, ""));
    table->nameIndex.emplace(text, name);
    return name;
}

// The directory `key` names: the first of its readings that is a
// directory, or the first when none is. A tsv key has one reading; a cpp
// comment may have several (see commentReadings).
uint32_t directoryOf(Table* table, const TableKey& key) {
    const std::string& spelled = key.level < 0 ? key.literalDirectory : key.directory;
    if (table->lastName != UINT32_MAX && table->lastComment == (key.level < 0) &&
        table->lastSpelled == spelled)
        return table->lastName;
    table->lastComment = key.level < 0;
    table->lastSpelled = spelled;
    auto found = table->readings.find(std::make_pair(key.level < 0, spelled));
    if (found != table->readings.end()) return table->lastName = found->second;
    std::vector<std::string> readings =
        key.level < 0 ? commentReadings(spelled) : std::vector<std::string>{spelled};
    const std::string* chosen = &readings.front();
    for (const std::string& candidate : readings) {
        if (isDirectory(pathOf(*table, candidate))) {
            chosen = &candidate;
            break;
        }
    }
    uint32_t name = nameOf(table, *chosen);
    table->readings.emplace(std::make_pair(key.level < 0, spelled), name);
    return table->lastName = name;
}

// Adds the key of `entry` to `table`, and its directory and name when they
// are new; the entry itself is kept when `keepEntry`.
void addKey(Table* table, TableEntry&& entry, bool keepEntry) {
    uint32_t name = directoryOf(table, entry.key);
    uint32_t place = table->names[name].place;
    const std::string& spelled = entry.key.replacement;
    std::string& upper = table->upper;
    upper.assign(spelled);
    for (char& c : upper) c = asciiUpper(c);
    uint32_t hash = placedHash(place, upper);
    growPlacedSlots(table);
    uint64_t& slot = table->placedSlots[placedSlot(*table, place, upper, hash)];
    uint32_t index = uint32_t(table->keys.size());
    uint32_t replacement = uint32_t(table->text.size());
    if (slot == 0) {
        slot = uint64_t(hash) << 32 | (index + 1);
        ++table->placedCount;
    } else {
        uint32_t first = table->keys[uint32_t(slot) - 1].replacement;
        if (textAt(*table, first) == spelled) replacement = first;
    }
    if (replacement == table->text.size()) {
        // Names are found by 32-bit offsets: more than 4 GiB of them is more than the check holds.
        if (table->text.size() + spelled.size() >= UINT32_MAX) throw std::bad_alloc();
        table->text.append(spelled).push_back('\0');
    }
    table->keys.push_back({name, uint32_t(slot) - 1, entry.key.hash, replacement});
    table->placed.emplace_back();
    if (keepEntry) table->entries.push_back(std::move(entry));
}

// Takes the keys and malformed lines of the table that `entries` holds.
void takeEntries(Table* table, std::vector<TableEntry>* entries, const std::string& shown,
                 const TableSettings& settings, Output* out) {
    for (TableEntry& entry : *entries) {
        if (entry.kind == TableLine::key) {
            addKey(table, std::move(entry), settings.keepBytes);
            continue;
        }
        ++table->malformed;
        if (settings.warn) reportProblem(out, shown + ":" + std::to_string(entry.line), entry.why);
    }
}

// Reads the table from `stream` a piece at a time; false with `error` set
// when reading failed.
bool readTable(FILE* stream, Table* table, const std::string& shown, const TableSettings& settings,
               Output* out, int* error) {
    std::vector<char> buffer(16 * 1024);
    TableReader reader;
    std::vector<TableEntry> entries;
    for (;;) {
        errno = 0;
        size_t count = std::fread(buffer.data(), 1, buffer.size(), stream);
        int readError = errno;
        if (settings.keepBytes) table->bytes.append(buffer.data(), count);
        readTablePiece(&reader, buffer.data(), count, &entries);
        takeEntries(table, &entries, shown, settings, out);
        recycleEntries(&reader, &entries);
        if (count == buffer.size()) continue;
        if (std::ferror(stream)) {
            *error = readError != 0 ? readError : EIO;
            return false;
        }
        break;
    }
    endTable(&reader, &entries);
    takeEntries(table, &entries, shown, settings, out);
    table->tsv = tableIsTsv(reader);
    return true;
}

// Reads the table of the TableRead `argument`, then says it is done.
void readOnThread(void* argument) {
    TableRead* reading = static_cast<TableRead*>(argument);
    try {
        reading->read = readTable(reading->stream, reading->table, *reading->shown, reading->settings,
                                  nullptr, &reading->error);
    } catch (const std::bad_alloc&) {
        reading->noMemory = true;
    }
    std::lock_guard<std::mutex> hold(reading->lock);
    reading->done = true;
    reading->grown.notify_one();
}

// Starts reading the table on a thread of its own; false when no thread
// could be had, and it is to be read here.
bool startReading(TableRead* reading) {
    reading->table->reading = reading;
    reading->running = startThread(readOnThread, reading, 256 * 1024, &reading->thread);
    if (!reading->running) reading->table->reading = nullptr;
    return reading->running;
}

// Prints the walk's messages that come before file `index`. A directory of
// the table that is gone leaves its keys MISSING and is no failure of its
// own; one that can't be listed for another reason is, and its keys can't
// be verified.
void reportNotices(Table* table, const ScanPlan& plan, size_t index, PlanScan* scan, Findings* findings,
                   Output* out) {
    for (; scan->nextNotice < plan.notices.size() && plan.notices[scan->nextNotice].before <= index;
         ++scan->nextNotice) {
        const Notice& notice = plan.notices[scan->nextNotice];
        reportProblem(out, notice.what, notice.reason);
        if (!notice.failure) continue;
        if (!notice.missing || scan->missingFails) findings->whole = false;
        uint32_t place = notice.missing ? noPlace : placeAt(*table, notice.what);
        if (place != noPlace) table->places[place].unlistable = true;
    }
}

// Notes that a texture named `replacement` in `directory` has the top-level
// hash `hash`, and warns once of a name that stands for different texels in
// different directories.
void noteTexels(const std::string& replacement, uint32_t hash, const std::string& directory,
                Findings* findings) {
    auto first = findings->firstTexels.emplace(replacement, std::make_pair(hash, directory));
    const auto& seen = first.first->second;
    if (first.second || seen.first == hash || seen.second == directory) return;
    if (!findings->warned.insert(replacement).second) return;
    std::string warning;
    appendLiteral(&warning, replacement);
    warning += " stands for different texels in ";
    appendCommentText(&warning, seen.second.c_str());
    warning += " and ";
    appendCommentText(&warning, directory.c_str());
    findings->twoTexels.push_back(std::move(warning));
}

// What the check takes of the outcome of a file.
struct FileReport {
    uint32_t hashes[maxReportedLevels];
    uint8_t count;    // how many levels it reports
    bool skipped;     // nothing more to say
    bool unread;      // it could not be opened or read
    bool hasProblem;  // it was not read whole, for the reason kept beside
};

// The report of `outcome`, and in `problem` why its file was not read whole.
FileReport reportOf(const FileOutcome& outcome, std::string* problem) {
    FileReport report = {};
    report.skipped = outcome.open == OpenStatus::skipped;
    if (report.skipped) return report;
    *problem = problemOf(outcome);
    report.hasProblem = !problem->empty();
    const Fingerprint& print = outcome.print;
    bool opened = headerRead(outcome);
    report.count = uint8_t(opened ? print.count : 0);
    std::copy(print.hashes, print.hashes + report.count, report.hashes);
    // A file cut short is read, its missing bytes counting as zero; one
    // whose read failed is not.
    report.unread = !opened || print.loaded.status == LoadStatus::readError;
    return report;
}

// The reports of files held while the table is being read, from the first
// file on: a byte of flags each, the hashes one after another, and the
// problems of those that have one, in order.
struct HeldReports {
    std::vector<uint8_t> flags;  // the count of levels in the low bits, then the bits below
    std::vector<uint32_t> hashes;
    std::vector<std::string> problems;
};

constexpr uint8_t heldSkipped = 4, heldUnread = 8, heldProblem = 16;
static_assert(maxReportedLevels < heldSkipped, "the count of levels fits below the flags");

// Holds `report`, and its `problem` when it has one.
void holdReport(HeldReports* held, const FileReport& report, const std::string& problem) {
    held->flags.push_back(uint8_t(report.count | (report.skipped ? heldSkipped : 0) |
                                  (report.unread ? heldUnread : 0) | (report.hasProblem ? heldProblem : 0)));
    held->hashes.insert(held->hashes.end(), report.hashes, report.hashes + report.count);
    if (report.hasProblem) held->problems.push_back(problem);
}

// The held report of file `index`, whose hashes begin at `*hashes`, which
// is moved past them.
FileReport heldReport(const HeldReports& held, size_t index, size_t* hashes) {
    FileReport report = {};
    uint8_t flags = held.flags[index];
    report.count = uint8_t(flags & (heldSkipped - 1));
    report.skipped = (flags & heldSkipped) != 0;
    report.unread = (flags & heldUnread) != 0;
    report.hasProblem = (flags & heldProblem) != 0;
    std::copy(held.hashes.begin() + std::ptrdiff_t(*hashes),
              held.hashes.begin() + std::ptrdiff_t(*hashes + report.count), report.hashes);
    *hashes += report.count;
    return report;
}

// Takes the report of file `index`, with `problem` when it has one: its
// hashes go to the placed name it gives, or it is a texture the table
// doesn't cover.
void takeReport(Table* table, const ScanPlan& plan, size_t index, const FileReport& report,
                const std::string& problem, bool nameTexels, PlanScan* scan, Findings* findings,
                Output* out) {
    reportNotices(table, plan, index, scan, findings, out);
    if (report.skipped) return;
    const PlannedFile& file = plan.files[index];
    const char* name = plannedName(plan, index);
    if (report.hasProblem) {
        reportProblem(out, plannedPath(plan, index), problem);
        findings->whole = false;
    }
    const uint32_t* hashes = report.hashes;
    int count = report.count;
    bool unread = report.unread;

    uint32_t place = scan->placeOf[file.directory];
    std::string replacement = replacementName(name);
    auto directory = [&] {
        return place != noPlace ? table->names[table->places[place].shownAs].text
                                : directoryPath(plan, file.directory);
    };
    if (nameTexels && count > 0) noteTexels(replacement, hashes[0], directory(), findings);
    uint32_t found = place == noPlace ? UINT32_MAX : findPlaced(*table, place, replacement);
    if (found == UINT32_MAX) {
        if (count > 0) {
            findings->fresh.push_back(
                {directory(), name, place, std::vector<uint32_t>(hashes, hashes + count)});
        }
        return;
    }
    PlacedName& placed = table->placed[found];
    placed.present = true;
    placed.unreadable = placed.unreadable || unread;
    if (placed.textures++ == 0) {
        placed.levelCount = uint8_t(count);
        std::copy(hashes, hashes + count, placed.levels);
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (reportsHash(*table, found, hashes[i])) continue;
        table->laterHashes[found].push_back(hashes[i]);
    }
}

// How a scan ended.
enum class ScanEnd {
    done,
    noMemory,     // memory ran out, in findings' shortOfMemory
    tableUnread,  // the table read beside it could not be read
};

// Waits until `reading` has found places beyond the `operands` known, and
// adds them to those, with their places; false once the table is read and
// it holds no more.
bool awaitPlaces(TableRead* reading, std::vector<std::string>* operands, std::vector<uint32_t>* places) {
    std::unique_lock<std::mutex> hold(reading->lock);
    reading->grown.wait(hold, [&] { return reading->paths.size() > operands->size() || reading->done; });
    if (reading->paths.size() == operands->size()) return false;
    for (size_t i = operands->size(); i < reading->paths.size(); ++i) {
        operands->push_back(std::move(reading->paths[i]));
        places->push_back(uint32_t(i));
    }
    return true;
}

// Waits for the table's reading thread to end.
void joinReading(TableRead* reading) {
    if (!reading->running) return;
    joinThread(reading->thread);
    reading->running = false;
    reading->table->reading = nullptr;
}

// Plans the scan of `operands` as `walk` says and reads every texture
// there, on `threads` threads. `places` gives the place of each operand
// where they are the table's own; else each directory is asked which
// place it is. With `reading`, the operands are the places of the table
// that it reads, added to `operands` and `places` as it finds them, and
// what the files give is held until the table has been read whole: a key
// of any place may come last.
ScanEnd scanOperands(Table* table, std::vector<std::string>* operands, std::vector<uint32_t>* places,
                     const WalkOptions& walkOptions, bool missingFails, bool nameTexels, unsigned threads,
                     TableRead* reading, Findings* findings, Output* out) {
    ScanPlan plan;
    Walk walk;
    startWalk(*operands, walkOptions, &walk, &plan);
    std::string where;
    bool walkedOut = false;  // memory ran out in the walk
    bool placesOut = false;  // memory ran out taking the places read
    PlanScan scan;
    scan.missingFails = missingFails;
    // Each directory asked once which place it is, as soon as it is
    // listed, unless it is known; the files are read meanwhile.
    const uint32_t unknown = noPlace - 1;
    size_t operandsPlaced = 0;
    auto placeListed = [&] {
        uint32_t listed = uint32_t(scan.placeOf.size());
        scan.placeOf.resize(plan.directories.size(), unknown);
        for (; operandsPlaced < plan.operands.size() && operandsPlaced < places->size(); ++operandsPlaced)
            scan.placeOf[plan.operands[operandsPlaced]] = (*places)[operandsPlaced];
        for (uint32_t directory = listed; directory < plan.directories.size(); ++directory) {
            if (scan.placeOf[directory] == unknown)
                scan.placeOf[directory] = placeAt(*table, directoryPath(plan, directory));
        }
    };
    auto listMore = [&] {
        for (;;) {
            WalkStep step = walkOn(&walk, &plan, &where);
            walkedOut = step == WalkStep::noMemory;
            if (step == WalkStep::listed) placeListed();
            if (step != WalkStep::finished || reading == nullptr) return step;
            try {
                if (!awaitPlaces(reading, operands, places)) return WalkStep::finished;
            } catch (const std::bad_alloc&) {
                placesOut = true;
                return WalkStep::finished;
            }
        }
    };

    // While the table is being read: the reports of the files so far, from
    // the first, and the problems of those that have one, in order.
    bool tableRead = reading == nullptr;
    bool tableUnread = false;
    HeldReports held;
    std::string problem;
    auto takeHeld = [&] {
        size_t hashes = 0, problems = 0;
        for (size_t index = 0; index < held.flags.size(); ++index) {
            FileReport report = heldReport(held, index, &hashes);
            takeReport(table, plan, index, report,
                       report.hasProblem ? held.problems[problems++] : std::string(), nameTexels, &scan,
                       findings, out);
        }
        held = {};
    };
    auto deliver = [&](size_t index, const FileOutcome& outcome) {
        if (tableUnread) return false;
        FileReport report = reportOf(outcome, &problem);
        if (!tableRead) {
            if (!reading->done) {
                holdReport(&held, report, problem);
                return true;
            }
            joinReading(reading);
            if (!reading->read || reading->noMemory) {
                tableUnread = true;
                return false;
            }
            tableRead = true;
            takeHeld();
        }
        takeReport(table, plan, index, report, problem, nameTexels, &scan, findings, out);
        return true;
    };

    bool ran = runJobs({.plan = &plan,
                        .listMore = listMore,
                        .threads = threads,
                        .hashing = {.with16 = true, .strong = false},
                        .deliver = deliver,
                        .deliverAgain = false,
                        .progress = &out->progress});
    if (reading != nullptr) {
        joinReading(reading);
        // Memory that ran out reading the table runs out here, as it would
        // have before the scan.
        if (reading->noMemory) throw std::bad_alloc();
        if (!reading->read) return ScanEnd::tableUnread;
        if (!tableRead) takeHeld();
    }
    if (walkedOut || !ran || placesOut) {
        findings->shortOfMemory = walkedOut ? where : "--check";
        return ScanEnd::noMemory;
    }
    placeListed();
    for (uint32_t place : scan.placeOf) {
        if (place != noPlace) table->places[place].reached = true;
    }
    reportNotices(table, plan, SIZE_MAX, &scan, findings, out);
    eraseProgress(&out->progress);
    return ScanEnd::done;
}

// Scans the operands of the command line (their trees with -r), then the
// table's places that they did not reach; without operands, the table's
// places alone, and with `reading` those as the table is read.
ScanEnd scanPack(Table* table, const Options& options, unsigned threads, TableRead* reading,
                 Findings* findings, Output* out) {
    bool nameTexels = !options.replacements.empty();
    WalkOptions flat = {.listing = Listing::portable, .recursive = false, .follow = false};
    std::vector<std::string> paths;
    std::vector<uint32_t> places;
    if (reading != nullptr)
        return scanOperands(table, &paths, &places, flat, false, nameTexels, threads, reading, findings, out);
    if (!options.directories.empty()) {
        WalkOptions walk = {
            .listing = Listing::portable, .recursive = options.recursive, .follow = options.follow};
        std::vector<std::string> operands = options.directories;
        ScanEnd end =
            scanOperands(table, &operands, &places, walk, true, nameTexels, threads, nullptr, findings, out);
        if (end != ScanEnd::done) return end;
    }
    for (uint32_t place = 0; place < table->places.size(); ++place) {
        if (table->places[place].reached) continue;
        paths.push_back(table->places[place].path);
        places.push_back(place);
    }
    if (paths.empty()) return ScanEnd::done;
    return scanOperands(table, &paths, &places, flat, false, nameTexels, threads, nullptr, findings, out);
}

// The replacement images of --replacements: each image's path, by the
// upper-cased name that would use it.
struct Images {
    std::multimap<std::string, std::pair<std::string, std::string>> byName;  // directory and name
    std::vector<const std::pair<const std::string, std::pair<std::string, std::string>>*> inOrder;
};

// Lists the images in `directory` and its subdirectories; false when
// memory ran out, which has been reported. A folder that can't be listed
// is reported and makes the check fail.
bool findImages(const std::string& directory, Images* images, Findings* findings, Output* out) {
    ScanPlan plan;
    std::string where;
    if (!planScan({directory}, {.listing = Listing::everything, .recursive = true, .follow = false}, &plan,
                  &where)) {
        reportProblem(out, where, "not enough memory");
        return false;
    }
    size_t next = 0;
    for (size_t i = 0; i <= plan.files.size(); ++i) {
        for (; next < plan.notices.size() && plan.notices[next].before <= i; ++next) {
            reportProblem(out, plan.notices[next].what, plan.notices[next].reason);
            if (plan.notices[next].failure) findings->whole = false;
        }
        if (i == plan.files.size()) break;
        // Only a regular file, or a link that leads to one, is an image.
        EntryKind kind = plan.files[i].kind;
        if (kind == EntryKind::directory || kind == EntryKind::other) continue;
        if (kind == EntryKind::unknown && !isRegular(plannedPath(plan, i))) continue;
        const char* name = plannedName(plan, i);
        auto at = images->byName.emplace(asciiUpperCased(name),
                                         std::make_pair(directoryPath(plan, plan.files[i].directory), name));
        images->inOrder.push_back(&*at);
    }
    return true;
}

// "1 line is", "2 lines are", and the like.
std::string counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What the check found of the keys, and beside them.
struct Tally {
    size_t keys = 0;  // those counted
    size_t ok = 0;
    size_t failed = 0;
    size_t unreadable = 0;
    size_t missing = 0;
    size_t moved = 0;
    size_t noImage = 0;
    size_t fresh = 0;
    size_t unused = 0;
};

// What became of one key.
enum class Verdict : uint8_t { ok, failed, unreadable, missing, moved };

// The verdict on `key`; for a MOVED key, `movedTo` is the texture that has its hash now.
Verdict verdictOf(const Table& table, const Key& key, const std::multimap<uint32_t, size_t>& freshByHash,
                  size_t* movedTo) {
    const PlacedName& placed = table.placed[key.placed];
    if (placed.present) {
        if (reportsHash(table, key.placed, key.hash)) return Verdict::ok;
        return placed.unreadable ? Verdict::unreadable : Verdict::failed;
    }
    if (table.places[table.names[key.name].place].unlistable) return Verdict::unreadable;
    auto found = freshByHash.find(key.hash);
    if (found == freshByHash.end()) return Verdict::missing;
    *movedTo = found->second;
    return Verdict::moved;
}

// Prints a line for each key of `table`, in table order, then one for each
// texture it doesn't cover, then one for each image no key names, and counts them.
Tally printResults(const Table& table, Findings* findings, const Images& images, const Options& options,
                   std::vector<Verdict>* verdicts, Output* out) {
    Tally tally;
    std::multimap<uint32_t, size_t> freshByHash;  // the first texture of each hash first
    for (size_t i = 0; i < findings->fresh.size(); ++i) {
        for (uint32_t hash : findings->fresh[i].hashes) freshByHash.emplace(hash, i);
    }
    std::set<std::string> used;  // upper-cased names
    std::string& line = out->line;
    line.clear();
    for (const Key& key : table.keys) {
        const std::string& directory = table.shownNames[key.name];
        std::string_view spelled = textAt(table, key.replacement);
        bool respelled = hasLowerCase(spelled);
        std::string upper;
        if (respelled || !options.replacements.empty()) upper = asciiUpperCased(std::string(spelled));
        size_t movedTo = 0;
        Verdict verdict = verdictOf(table, key, freshByHash, &movedTo);
        verdicts->push_back(verdict);
        if (!images.inOrder.empty()) used.emplace(upper);
        if (verdict == Verdict::missing && options.ignoreMissing) continue;
        ++tally.keys;
        // The lines go out some together, whole.
        if (line.size() >= 64 * 1024) {
            emitText(out, line);
            line.clear();
        }
        size_t start = line.size();
        appendShownResult(&line, directory, spelled, key.hash, "");
        switch (verdict) {
            case Verdict::ok:
                ++tally.ok;
                line += "OK";
                break;
            case Verdict::failed:
                // Textures that report no level give the name but no hash to list.
                ++tally.failed;
                line += reportsNoHash(table, key.placed) ? "FAILED" : "FAILED now";
                forEachHash(table, key.placed,
                            [&](uint32_t hash) { line.append(" ").append(hashText(hash)); });
                break;
            case Verdict::unreadable:
                ++tally.unreadable;
                line += "FAILED open or read";
                break;
            case Verdict::missing:
                ++tally.missing;
                line += "MISSING";
                break;
            case Verdict::moved: {
                ++tally.moved;
                Fresh& fresh = findings->fresh[movedTo];
                fresh.moved = true;
                line += "MOVED to ";
                appendShownPath(&line, fresh.directory, replacementName(fresh.name.c_str()));
                break;
            }
        }
        // The tool writes names upper-cased, and compares them so.
        if (respelled) {
            line += " (the tool spells it ";
            appendLiteral(&line, upper);
            line += ")";
        }
        line += "\n";
        if (verdict == Verdict::ok && options.quiet) line.resize(start);
        if (!options.replacements.empty() && images.byName.count(upper) == 0) {
            ++tally.noImage;
            appendShownResult(&line, directory, spelled, key.hash, "NO IMAGE\n");
        }
        if (options.status) line.resize(start);
    }
    if (!line.empty()) emitText(out, line);
    for (const Fresh& fresh : findings->fresh) {
        if (fresh.moved || options.noNew) continue;
        ++tally.fresh;
        line.clear();
        appendResult(&line, fresh.directory, replacementName(fresh.name.c_str()), fresh.hashes[0], "NEW\n");
        if (!options.status) emitText(out, line);
    }
    for (const auto* image : images.inOrder) {
        if (used.count(image->first) != 0) continue;
        ++tally.unused;
        line = "UNUSED ";
        appendShownPath(&line, image->second.first, image->second.second);
        line += "\n";
        if (!options.status) emitText(out, line);
    }
    return tally;
}

// Prints the warnings that sum up what was not OK: "2 of 40 keys FAILED, 1
// MISSING, 3 NEW", the nonzero parts only.
void printSummary(const Table& table, const Tally& tally, const Findings& findings, Output* out) {
    for (const std::string& warning : findings.twoTexels) reportProblem(out, "warning", warning);
    if (table.malformed != 0) {
        reportProblem(
            out, "WARNING",
            counted(table.malformed, "line is not a replacement line", "lines are not replacement lines"));
    }
    std::string summary;
    const std::pair<size_t, const char*> ofKeys[] = {
        {tally.failed, "FAILED"},    {tally.unreadable, "FAILED open or read"},
        {tally.missing, "MISSING"},  {tally.moved, "MOVED"},
        {tally.noImage, "NO IMAGE"},
    };
    for (const auto& part : ofKeys) {
        if (part.first == 0) continue;
        summary += summary.empty() ? std::to_string(part.first) + " of " + counted(tally.keys, "key", "keys")
                                   : ", " + std::to_string(part.first);
        summary += std::string(" ") + part.second;
    }
    for (const auto& part : {std::make_pair(tally.fresh, "NEW"), std::make_pair(tally.unused, "UNUSED")}) {
        if (part.first != 0)
            summary += (summary.empty() ? "" : ", ") + std::to_string(part.first) + " " + part.second;
    }
    if (!summary.empty()) reportProblem(out, "WARNING", summary);
}

// The whole content of the regular file at `path`; false with `error` set
// when it can't be read, to 0 when it is no regular file now.
bool readWhole(const std::string& path, std::string* bytes, int* error) {
    FILE* stream = openStream(path.c_str(), false);
    if (stream == nullptr) {
        *error = errno;
        return false;
    }
    if (!isRegularStream(stream)) {
        std::fclose(stream);
        *error = 0;
        return false;
    }
    bytes->clear();
    std::vector<char> buffer(64 * 1024);
    size_t count;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), stream)) != 0)
        bytes->append(buffer.data(), count);
    bool failed = std::ferror(stream) != 0;
    *error = failed ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(stream);
    return !failed;
}

// The table being mended: its changes, and whether every one that was due
// could be made.
struct Mending {
    std::vector<TableEdit> edits;
    bool whole = true;
};

// Says why the key on line `line` of the table stays as it is.
void leaveKey(Mending* mending, const std::string& shown, size_t line, const std::string& why, Output* out) {
    reportProblem(out, shown + ":" + std::to_string(line), why);
    mending->whole = false;
}

// Where `key` of `table` lies in the table, when it is to be mended.
const TableEntry& entryOf(const Table& table, const Key& key) {
    return table.entries[size_t(&key - table.keys.data())];
}

// The edit that gives `key` the hash `hash`: only its eight digits change,
// in the case the table wrote them in.
TableEdit newHash(const Table& table, const Key& key, uint32_t hash) {
    const Span& span = entryOf(table, key).spans.hash;
    std::string digits = hashText(hash);
    std::string old = table.bytes.substr(size_t(span.start), size_t(span.size));
    if (old.find_first_of("ABCDEF") != std::string::npos && old.find_first_of("abcdef") == std::string::npos)
        digits = asciiUpperCased(digits);
    if (table.tsv) return {span.start, span.size, digits};
    if (span.size == 10) return {span.start + 1, 8, digits};
    return {span.start, span.size, "\"" + digits + "\""};
}

// The directory a texture not in the table's places is named by in the
// table: its path below --root where it lies there.
std::string tableDirectory(const Table& table, const Fresh& fresh) {
    if (fresh.place != noPlace) return table.names[table.places[fresh.place].shownAs].text;
    if (table.root.empty()) return fresh.directory;
    std::string below = joinPath(table.root, "");
    if (fresh.directory.compare(0, below.size(), below) == 0) return fresh.directory.substr(below.size());
    return fresh.directory;
}

// Gives each FAILED key its new hash where that is unambiguous: the name
// is given by exactly one texture, and as many of its levels are not OK
// under the name as the name has FAILED keys, matched in table order to
// level order, top level first.
void mendFailed(const Table& table, const std::vector<Verdict>& verdicts, const std::string& shown,
                Mending* mending, Output* out) {
    std::map<uint32_t, std::vector<size_t>> failedOf;  // by placed name, in table order
    for (size_t k = 0; k < table.keys.size(); ++k) {
        if (verdicts[k] == Verdict::failed) failedOf[table.keys[k].placed].push_back(k);
    }
    for (const auto& group : failedOf) {
        const PlacedName& placed = table.placed[group.first];
        std::vector<uint32_t> open;  // the levels not OK under the name
        for (uint32_t level : std::vector<uint32_t>(placed.levels, placed.levels + placed.levelCount)) {
            bool ok = false;
            for (size_t k = 0; k < table.keys.size(); ++k)
                ok = ok || (table.keys[k].placed == group.first && table.keys[k].hash == level);
            if (!ok) open.push_back(level);
        }
        std::string why;
        if (placed.textures != 1) {
            why = "not updated: " + std::to_string(placed.textures) + " textures give its name";
        } else if (open.size() != group.second.size()) {
            why = "not updated: " + counted(group.second.size(), "key", "keys") + " of its name FAILED, " +
                  counted(open.size(), "level is", "levels are") + " not OK";
        }
        for (size_t i = 0; i < group.second.size(); ++i) {
            const Key& key = table.keys[group.second[i]];
            if (why.empty()) {
                mending->edits.push_back(newHash(table, key, open[i]));
            } else {
                leaveKey(mending, shown, entryOf(table, key).line, why, out);
            }
        }
    }
}

// The edits that give a MOVED key the name and directory of the texture
// that has its hash now.
void renameKey(const Table& table, const Key& key, const Fresh& fresh, Mending* mending) {
    std::string replacement = replacementName(fresh.name.c_str());
    std::string directory = tableDirectory(table, fresh);
    const KeySpans& spans = entryOf(table, key).spans;
    std::string name, place;
    if (table.tsv) {
        appendTsvField(&name, replacement);
        appendTsvField(&place, directory);
        std::string file;
        appendTsvField(&file, fresh.name);
        mending->edits.push_back({spans.directory.start, spans.directory.size, place});
        mending->edits.push_back({spans.file.start, spans.file.size, file});
        mending->edits.push_back({spans.name.start, spans.name.size, name});
        return;
    }
    name = "\"";
    appendLiteral(&name, replacement);
    name += "\"";
    appendDirectoryComment(&place, directory, CommentForm::unambiguous);
    mending->edits.push_back({spans.name.start, spans.name.size, name});
    mending->edits.push_back({spans.directory.start, spans.directory.size, place});
}

// The lines for the NEW texture `fresh`, in the table's form, each ended by `newline`.
std::string freshLines(const Table& table, const Fresh& fresh, bool with16, const std::string& indent,
                       const std::string& newline) {
    std::string lines;
    std::string directory = tableDirectory(table, fresh);
    std::string replacement = replacementName(fresh.name.c_str());
    for (size_t level = 0; level < fresh.hashes.size() && (level == 0 || with16); ++level) {
        std::string line;
        if (table.tsv) {
            formatTsvLine(&line, fresh.hashes[level], level == 0 ? 0 : 16, directory, fresh.name,
                          replacement);
        } else {
            formatReplacement(&line, directory, replacement, fresh.hashes[level], CommentForm::unambiguous);
        }
        line.pop_back();
        lines += (table.tsv ? std::string() : indent) + line + newline;
    }
    return lines;
}

// Adds a line for each NEW texture after the table's last key of its
// directory, or after its last key when the directory has none.
void addFresh(const Table& table, const Findings& findings, const std::vector<Verdict>& verdicts,
              const std::string& shown, Mending* mending, Output* out) {
    std::map<uint32_t, size_t> lastOf;  // the last key of each place
    for (size_t k = 0; k < table.keys.size(); ++k) lastOf[table.names[table.keys[k].name].place] = k;
    // A table that keeps the 16-wide level gets it for the new textures too.
    bool with16 = false;
    for (size_t k = 0; k < table.keys.size(); ++k) {
        const Key& key = table.keys[k];
        const PlacedName& placed = table.placed[key.placed];
        with16 = with16 || entryOf(table, key).key.level == 16 ||
                 (verdicts[k] == Verdict::ok && placed.levelCount > 1 && placed.levels[1] == key.hash);
    }
    std::map<size_t, std::string> after;   // by the key they follow
    std::map<size_t, std::string> before;  // by the key they go before
    for (const Fresh& fresh : findings.fresh) {
        if (fresh.moved) continue;
        auto last = fresh.place == noPlace ? lastOf.end() : lastOf.find(fresh.place);
        size_t k = last != lastOf.end() ? last->second : table.keys.size() - 1;
        const TableEntry& entry = table.entries[k];
        std::string newline(entry.newline);
        if (entry.spliced && entry.end == table.bytes.size()) {
            // A backslash that ends the table would join the lines after the
            // key to it: they go before its line, where no statement is open.
            if (entry.afterStatement) {
                before[k] += freshLines(table, fresh, with16, entry.indent, newline);
            } else if (before.count(k) == 0) {
                leaveKey(mending, shown, entry.line,
                         "not updated: its line ends in a backslash, which would join the NEW lines to it, "
                         "and the line before leaves a statement open",
                         out);
                before[k];
            }
            continue;
        }
        std::string& lines = after[k];
        if (lines.empty() && entry.end == table.bytes.size() && table.bytes.back() != '\n' &&
            table.bytes.back() != '\r')
            lines = newline;
        lines += freshLines(table, fresh, with16, entry.indent, newline);
    }
    for (auto& lines : before) {
        if (!lines.second.empty())
            mending->edits.push_back({table.entries[lines.first].start, 0, std::move(lines.second)});
    }
    for (auto& lines : after)
        mending->edits.push_back({table.entries[lines.first].end, 0, std::move(lines.second)});
}

// Mends the table as the check found it, or prints the change with
// --dry-run; false when anything due was not done, which has been reported.
bool mendTable(const Table& table, Findings* findings, const std::vector<Verdict>& verdicts,
               const Options& options, Output* out) {
    const std::string& shown = options.check;
    if (!findings->whole) {
        reportProblem(out, shown, "not updated: a texture or directory could not be read whole");
        return false;
    }
    Mending mending;
    mendFailed(table, verdicts, shown, &mending, out);
    std::multimap<uint32_t, size_t> freshByHash;
    for (size_t i = 0; i < findings->fresh.size(); ++i) {
        for (uint32_t hash : findings->fresh[i].hashes) freshByHash.emplace(hash, i);
    }
    for (size_t k = 0; k < table.keys.size(); ++k) {
        const Key& key = table.keys[k];
        const TableEntry& entry = table.entries[k];
        // A backslash that ends the key's line joins the next line to its
        // comment: the line removed, or its comment rewritten, would free it.
        const char* spliced = "its line ends in a backslash, which joins the next line to it";
        if (verdicts[k] == Verdict::moved && options.rename) {
            if (entry.spliced) {
                leaveKey(&mending, shown, entry.line, std::string("not renamed: ") + spliced, out);
            } else {
                renameKey(table, key, findings->fresh[freshByHash.find(key.hash)->second], &mending);
            }
        } else if (verdicts[k] == Verdict::missing && options.prune) {
            if (entry.spliced) {
                leaveKey(&mending, shown, entry.line, std::string("not removed: ") + spliced, out);
            } else if (!entry.ownsLines) {
                leaveKey(&mending, shown, entry.line, "not removed: other code shares its line", out);
            } else if (!entry.afterStatement) {
                leaveKey(&mending, shown, entry.line, "not removed: the line before leaves a statement open",
                         out);
            } else {
                mending.edits.push_back({entry.start, entry.end - entry.start, ""});
            }
        }
    }
    if (!options.noNew) addFresh(table, *findings, verdicts, shown, &mending, out);
    std::stable_sort(mending.edits.begin(), mending.edits.end(),
                     [](const TableEdit& a, const TableEdit& b) { return a.start < b.start; });

    if (options.dryRun) {
        std::string diff;
        appendUnifiedDiff(&diff, shown, table.bytes, mending.edits);
        emitText(out, diff);
        return finishOutput(out) && mending.whole;
    }
    std::string mended = applyEdits(table.bytes, mending.edits);
    if (mended == table.bytes) return mending.whole;
    // The table as it is now must be the table as it was read, just before
    // the new one is written and again just before it takes its place.
    auto unchanged = [&] {
        std::string now;
        int error = 0;
        if (!readWhole(options.check, &now, &error)) {
            reportProblem(out, shown,
                          "not updated: " + (error != 0 ? errorReason(error) : "not a regular file"));
            return false;
        }
        if (now == table.bytes) return true;
        reportProblem(out, shown, "not updated: it changed while the check ran");
        return false;
    };
    if (!unchanged()) return false;
    FileReplacement replacement;
    int error = prepareReplacement(options.check.c_str(), mended.data(), mended.size(), &replacement);
    if (error == 0 && !unchanged()) {
        abandonReplacement(&replacement);
        return false;
    }
    if (error == 0) error = commitReplacement(&replacement);
    if (error != 0) {
        reportProblem(out, shown, "not updated: " + errorReason(error));
        return false;
    }
    return mending.whole;
}

// Checks that each directory that `options` names beside the table is one;
// false, with a message, when one is not.
bool directoriesGiven(const Options& options, Output* out) {
    for (const std::string* path : {&options.root, &options.replacements}) {
        if (path->empty()) continue;
        EntryInfo info;
        int error = 0;
        if (!inspectEntry(path->c_str(), &info, &error)) {
            reportProblem(out, *path, errorReason(error));
            return false;
        }
        if (!info.directory) {
            reportProblem(out, *path, errorReason(ENOTDIR));
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {

// A first try of a check on several threads, which may be run again on one.
struct CheckTry {
    uint64_t writes;       // what the output had had before it
    bool scanned = false;  // the scan is over: memory that runs out after it does so for good
    bool again = false;    // memory ran out in the scan before anything went out
};

// runCheck, tried once; with `first`, memory that runs out in the scan
// before anything has gone out is not reported, and sets `first->again`.
int checkOnce(const Options& options, unsigned threads, CheckTry* first, Output* out) {
    if (!directoriesGiven(options, out)) return statusTrouble;
    bool standardInput = options.check == "-";
    const std::string shown = standardInput ? "standard input" : options.check;
    FILE* stream = standardInput ? binaryStandardInput() : openStream(options.check.c_str(), !options.update);
    if (stream == nullptr) {
        reportProblem(out, shown, errorReason(errno));
        return statusTrouble;
    }
    // A table mended in place is read twice more before it is replaced: a
    // pipe or a device would give other bytes, or none, or wait for ever. It
    // is opened without waiting, so that a FIFO with no writer is refused too.
    // Closed however the check ends, standard input aside.
    auto closeTable = [standardInput](FILE* table) {
        if (!standardInput) std::fclose(table);
    };
    std::unique_ptr<FILE, decltype(closeTable)> held(stream, closeTable);
    if (options.update && !isRegularStream(stream)) {
        reportProblem(out, shown, "not updated: not a regular file");
        return statusTrouble;
    }
    Table table;
    table.root = options.root;
    int error = 0;
    TableSettings settings;
    settings.warn = options.warn;
    settings.keepBytes = options.update;
    // Without operands, --replacements or --warn nothing is printed before
    // the scan's messages, and the places are scanned as the table names
    // them: the table is read meanwhile, on a thread of its own.
    TableRead reading;
    reading.stream = stream;
    reading.table = &table;
    reading.shown = &shown;
    reading.settings = settings;
    bool beside = options.directories.empty() && options.replacements.empty() && !options.warn &&
                  startReading(&reading);
    Findings findings;
    ScanEnd scanned = ScanEnd::done;
    if (beside) {
        scanned = scanPack(&table, options, threads, &reading, &findings, out);
        error = reading.error;
    }
    bool read = beside ? reading.read : readTable(stream, &table, shown, settings, out, &error);
    held.reset();
    if (!read) {
        reportProblem(out, shown, errorReason(error));
        return statusTrouble;
    }
    if (table.keys.empty()) {
        reportProblem(out, shown, "no replacement line found");
        return statusFailed;
    }

    Images images;
    if (!options.replacements.empty() && !findImages(options.replacements, &images, &findings, out))
        return statusFailed;
    if (!beside) scanned = scanPack(&table, options, threads, nullptr, &findings, out);
    if (scanned == ScanEnd::noMemory) {
        if (first != nullptr && out->writes == first->writes) {
            first->again = true;
            return statusFailed;
        }
        reportProblem(out, findings.shortOfMemory, "not enough memory");
    }
    if (first != nullptr) first->scanned = true;
    if (scanned != ScanEnd::done) return statusFailed;

    std::vector<Verdict> verdicts;
    Tally tally = printResults(table, &findings, images, options, &verdicts, out);
    bool written = finishOutput(out);
    if (!options.status) printSummary(table, tally, findings, out);
    bool mended = !options.update || mendTable(table, &findings, verdicts, options, out);
    bool verified = tally.ok + tally.failed + tally.moved != 0;
    if (options.ignoreMissing && !verified) reportProblem(out, shown, "no key was verified");

    bool good = written && mended && findings.whole &&
                tally.failed + tally.unreadable + tally.missing + tally.moved + tally.noImage == 0 &&
                !(options.strict && table.malformed != 0) && (verified || !options.ignoreMissing);
    return good ? statusGood : statusFailed;
}

}  // namespace

int runCheck(const Options& options, unsigned threads, Output* out) {
    // Threads hold memory that one does not. A check on several that runs
    // short of it in the scan, before anything has gone out, is run again
    // on one, as -j 1 runs it, when its table can be read again: what -j 1
    // prints is printed.
    if (threads <= 1 || options.check == "-") return checkOnce(options, threads, nullptr, out);
    CheckTry first = {out->writes};
    try {
        int status = checkOnce(options, threads, &first, out);
        if (!first.again) return status;
    } catch (const std::bad_alloc&) {
        if (first.scanned || out->writes != first.writes) throw;
    }
    return checkOnce(options, 1, nullptr, out);
}
