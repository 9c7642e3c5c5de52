#include "driver/check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/jobs.h"
#include "driver/status.h"
#include "driver/walk.h"
#include "table/cpp_line.h"
#include "table/table.h"
#include "table/tsv.h"

namespace {

// A directory the check lists: the path it is read at, and the name the
// table first gives it.
struct Place {
    std::string path;
    uint32_t shownAs;  // an index into Table::names
};

// A directory as the table names it, and the place it names.
struct Name {
    std::string text;
    uint32_t place;
};

// One replacement name in one place, and what the textures giving it there report.
struct PlacedName {
    const std::string* replacement;  // the key of Table::placedIndex that names it
    bool present = false;            // some texture there gives the name
    bool hasImage = true;            // with --replacements: the name is a file there
    std::vector<uint32_t> hashes;    // the levels they report, in scan order, each once
};

// One key of the table.
struct Key {
    uint32_t name;    // an index into Table::names
    uint32_t placed;  // an index into Table::placed
    uint32_t hash;
};

// The table's keys, in table order, with the directories and names they use.
struct Table {
    std::string root;  // --root, empty for the current directory
    std::vector<Name> names;
    std::map<std::string, uint32_t> nameIndex;
    std::vector<Place> places;
    std::map<std::string, uint32_t> placeIndex;  // by placeKey
    // The name chosen for a directory as a key spells it, by whether it is a cpp comment.
    std::map<std::pair<bool, std::string>, uint32_t> readings;
    std::vector<PlacedName> placed;
    std::map<std::pair<uint32_t, std::string>, uint32_t> placedIndex;  // by place and replacement name
    std::vector<Key> keys;
    size_t malformed = 0;
};

// What reading the table needs of the command line.
struct TableSettings {
    bool warn = false;  // report each malformed line
};

// How the scan of the table's directories went.
struct Findings {
    // The textures no key covers: the plan's file index and its top-level hash.
    std::vector<std::pair<size_t, uint32_t>> fresh;
    size_t nextNotice = 0;
    bool whole = true;
    std::vector<uint32_t> placeOf;  // the place of each directory of the plan
};

// Appends the path of `name` in `directory` as the check's lines show it, so
// that the line stays one line: the name escaped as in the cpp form's string
// literal, the directory as in its comment (the "/" after it keeps it from
// splicing).
void appendShownPath(std::string* line, const std::string& directory, const std::string& name) {
    appendCommentText(line, joinPath(directory, "").c_str());
    appendLiteral(line, name);
}

// Appends one line of the check's output.
void appendResult(std::string* line, const std::string& directory, const std::string& name, uint32_t hash,
                  const char* result) {
    appendShownPath(line, directory, name);
    line->append(" ").append(hashText(hash)).append(": ").append(result);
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
uint32_t nameOf(Table* table, const std::string& text) {
    auto found = table->nameIndex.find(text);
    if (found != table->nameIndex.end()) return found->second;
    uint32_t name = uint32_t(table->names.size());
    std::string path = pathOf(*table, text);
    auto place = table->placeIndex.emplace(placeKey(path), uint32_t(table->places.size()));
    if (place.second) table->places.push_back({std::move(path), name});
    table->names.push_back({text, place.first->second});
    table->nameIndex.emplace(text, name);
    return name;
}

// The directory `key` names: the first of its readings that is a
// directory, or the first when none is. A tsv key has one reading; a cpp
// comment may have several (see commentReadings).
uint32_t directoryOf(Table* table, const TableKey& key) {
    const std::string& spelled = key.level < 0 ? key.literalDirectory : key.directory;
    auto found = table->readings.find(std::make_pair(key.level < 0, spelled));
    if (found != table->readings.end()) return found->second;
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
    return name;
}

// Adds `key` to `table`, and its directory and name when they are new.
void addKey(Table* table, const TableKey& key) {
    uint32_t name = directoryOf(table, key);
    uint32_t place = table->names[name].place;
    auto placed =
        table->placedIndex.emplace(std::make_pair(place, key.replacement), uint32_t(table->placed.size()));
    if (placed.second) {
        PlacedName added;
        added.replacement = &placed.first->first.second;
        table->placed.push_back(std::move(added));
    }
    table->keys.push_back({name, placed.first->second, key.hash});
}

// Takes the keys and malformed lines of the table that `entries` holds.
void takeEntries(Table* table, const std::vector<TableEntry>& entries, const std::string& shown,
                 const TableSettings& settings, Output* out) {
    for (const TableEntry& entry : entries) {
        if (entry.kind == TableLine::key) {
            addKey(table, entry.key);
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
    std::vector<char> buffer(64 * 1024);
    TableReader reader;
    std::vector<TableEntry> entries;
    for (;;) {
        errno = 0;
        size_t count = std::fread(buffer.data(), 1, buffer.size(), stream);
        int readError = errno;
        readTablePiece(&reader, buffer.data(), count, &entries);
        takeEntries(table, entries, shown, settings, out);
        entries.clear();
        if (count == buffer.size()) continue;
        if (std::ferror(stream)) {
            *error = readError != 0 ? readError : EIO;
            return false;
        }
        break;
    }
    endTable(&reader, &entries);
    takeEntries(table, entries, shown, settings, out);
    return true;
}

// Marks each placed name of `table` whose name, letters compared without case, is
// no file in `directory`; returns 0, or the error code when that can't be listed.
int findImages(const std::string& directory, Table* table) {
    std::map<std::string, std::vector<PlacedName*>> wanted;  // by upper-cased name
    for (PlacedName& placed : table->placed) {
        placed.hasImage = false;
        wanted[asciiUpperCased(*placed.replacement)].push_back(&placed);
    }
    NameList names;
    int error = listDirectory(directory.c_str(), Listing::everything, &names, nullptr);
    if (error != 0) return error;
    for (size_t i = 0; i < names.entries.size(); ++i) {
        auto found = wanted.find(asciiUpperCased(nameAt(names, i)));
        if (found == wanted.end()) continue;
        EntryKind kind = names.entries[i].kind;
        EntryInfo info;
        int ignored = 0;
        if (kind == EntryKind::directory ||
            (kind == EntryKind::unknown &&
             (!inspectEntry(joinPath(directory, nameAt(names, i)).c_str(), &info, &ignored) ||
              info.directory)))
            continue;
        for (PlacedName* placed : found->second) placed->hasImage = true;
    }
    return 0;
}

// Prints the walk's messages that come before file `index`. A directory that
// is gone leaves its keys MISSING and is no failure of its own; one that
// can't be listed for another reason is.
void reportNotices(const ScanPlan& plan, size_t index, Findings* findings, Output* out) {
    for (; findings->nextNotice < plan.notices.size() && plan.notices[findings->nextNotice].before <= index;
         ++findings->nextNotice) {
        const Notice& notice = plan.notices[findings->nextNotice];
        reportProblem(out, notice.what, notice.reason);
        if (notice.failure && !notice.missing) findings->whole = false;
    }
}

// Takes the outcome of file `index`: its hashes go to the placed name it gives,
// or it is a texture the table doesn't cover. True: the check goes on.
bool takeFile(Table* table, const ScanPlan& plan, size_t index, const FileOutcome& outcome, bool noNew,
              Findings* findings, Output* out) {
    reportNotices(plan, index, findings, out);
    if (outcome.open == OpenStatus::skipped) return true;
    const PlannedFile& file = plan.files[index];
    const char* name = plannedName(plan, index);
    std::string problem = problemOf(outcome);
    if (!problem.empty()) {
        reportProblem(out, plannedPath(plan, index), problem);
        findings->whole = false;
    }
    const Fingerprint& print = outcome.print;
    int count = headerRead(outcome) ? print.count : 0;

    uint32_t place = findings->placeOf[file.directory];
    auto found = table->placedIndex.find(std::make_pair(place, replacementName(name)));
    if (found == table->placedIndex.end()) {
        if (!noNew && count > 0) findings->fresh.emplace_back(index, print.hashes[0]);
        return true;
    }
    PlacedName& placed = table->placed[found->second];
    placed.present = true;
    for (int i = 0; i < count; ++i) {
        bool known = false;
        for (uint32_t hash : placed.hashes) known = known || hash == print.hashes[i];
        if (!known) placed.hashes.push_back(print.hashes[i]);
    }
    return true;
}

// Lists every place of `table` once and reads each texture there, on
// `threads` threads; false when memory ran out, which has been reported.
bool scanPlaces(Table* table, unsigned threads, bool noNew, ScanPlan* plan, Findings* findings, Output* out) {
    std::vector<std::string> paths;
    for (const Place& place : table->places) paths.push_back(place.path);
    std::string where;
    if (!planScan(paths, WalkOptions{Listing::portable, false, false, false, false}, plan, &where)) {
        reportPlainly(out, where.c_str(), "not enough memory");
        return false;
    }
    // Each place is one operand of the plan, in order.
    findings->placeOf.assign(plan->directories.size(), 0);
    for (uint32_t place = 0; place < plan->operands.size(); ++place)
        findings->placeOf[plan->operands[place]] = place;

    if (!runJobs(
            *plan, threads, true,
            [&](size_t index, const FileOutcome& outcome) {
                return takeFile(table, *plan, index, outcome, noNew, findings, out);
            },
            &out->progress)) {
        reportPlainly(out, "--check", "not enough memory");
        return false;
    }
    reportNotices(*plan, SIZE_MAX, findings, out);
    eraseProgress(&out->progress);
    return true;
}

// "1 line is", "2 lines are", and the like.
std::string counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What the check found of the keys.
struct Tally {
    size_t ok = 0;
    size_t failed = 0;
    size_t missing = 0;  // those counted
    size_t noImage = 0;
};

// Prints a line for each key of `table`, in table order, then one for each
// texture it doesn't cover, and counts them.
Tally printResults(const Table& table, const ScanPlan& plan, const Findings& findings, const Options& options,
                   Output* out) {
    Tally tally;
    std::string& line = out->line;
    for (const Key& key : table.keys) {
        const PlacedName& placed = table.placed[key.placed];
        const std::string& directory = table.names[key.name].text;
        line.clear();
        if (!placed.present) {
            if (options.ignoreMissing) continue;
            ++tally.missing;
            appendResult(&line, directory, *placed.replacement, key.hash, "MISSING\n");
        } else {
            bool matches = false;
            for (uint32_t hash : placed.hashes) matches = matches || hash == key.hash;
            if (matches) {
                ++tally.ok;
                if (!options.quiet) appendResult(&line, directory, *placed.replacement, key.hash, "OK\n");
            } else {
                // Textures that were not opened, or report no level, give
                // the name but no hash to list.
                ++tally.failed;
                appendResult(&line, directory, *placed.replacement, key.hash,
                             placed.hashes.empty() ? "FAILED" : "FAILED now");
                for (uint32_t hash : placed.hashes) line.append(" ").append(hashText(hash));
                line.append("\n");
            }
            if (!placed.hasImage) {
                ++tally.noImage;
                appendResult(&line, directory, *placed.replacement, key.hash, "NO IMAGE\n");
            }
        }
        if (!options.status) emitText(out, line);
    }
    for (const auto& fresh : findings.fresh) {
        line.clear();
        uint32_t place = findings.placeOf[plan.files[fresh.first].directory];
        appendResult(&line, table.names[table.places[place].shownAs].text,
                     replacementName(plannedName(plan, fresh.first)), fresh.second, "NEW\n");
        if (!options.status) emitText(out, line);
    }
    return tally;
}

// Prints the warnings that sum up what was not OK: "2 of 40 keys FAILED, 1
// MISSING, 3 NEW", the nonzero parts only.
void printSummary(const Table& table, const Tally& tally, size_t fresh, Output* out) {
    if (table.malformed != 0) {
        reportProblem(
            out, "WARNING",
            counted(table.malformed, "line is not a replacement line", "lines are not replacement lines"));
    }
    std::string summary;
    for (const auto& part : {std::make_pair(tally.failed, "FAILED"), std::make_pair(tally.missing, "MISSING"),
                             std::make_pair(tally.noImage, "NO IMAGE")}) {
        if (part.first == 0) continue;
        summary += summary.empty()
                       ? std::to_string(part.first) + " of " + counted(table.keys.size(), "key", "keys")
                       : ", " + std::to_string(part.first);
        summary += std::string(" ") + part.second;
    }
    if (fresh != 0) summary += (summary.empty() ? "" : ", ") + std::to_string(fresh) + " NEW";
    if (!summary.empty()) reportProblem(out, "WARNING", summary);
}

}  // namespace

int runCheck(const Options& options, unsigned threads, Output* out) {
    bool standardInput = options.check == "-";
    const std::string shown = standardInput ? "standard input" : options.check;
    FILE* stream = standardInput ? stdin : openStream(options.check.c_str());
    if (stream == nullptr) {
        reportProblem(out, shown, describeError(errno));
        return statusTrouble;
    }
    Table table;
    table.root = options.root;
    int error = 0;
    TableSettings settings;
    settings.warn = options.warn;
    bool read = readTable(stream, &table, shown, settings, out, &error);
    if (!standardInput) std::fclose(stream);
    if (!read) {
        reportProblem(out, shown, describeError(error));
        return statusTrouble;
    }
    if (table.keys.empty()) {
        reportProblem(out, shown, "no replacement line found");
        return statusFailed;
    }
    if (!options.replacements.empty()) {
        int listing = findImages(options.replacements, &table);
        if (listing != 0) {
            reportProblem(out, options.replacements, errorReason(listing));
            return statusTrouble;
        }
    }

    ScanPlan plan;
    Findings findings;
    if (!scanPlaces(&table, threads, options.noNew, &plan, &findings, out)) return statusFailed;

    Tally tally = printResults(table, plan, findings, options, out);
    bool written = finishOutput(out);
    if (!options.status) printSummary(table, tally, findings.fresh.size(), out);
    bool verified = tally.ok + tally.failed != 0;
    if (options.ignoreMissing && !verified) reportProblem(out, shown, "no key was verified");

    bool good = written && findings.whole && tally.failed + tally.missing + tally.noImage == 0 &&
                !(options.strict && table.malformed != 0) && (verified || !options.ignoreMissing);
    return good ? statusGood : statusFailed;
}
