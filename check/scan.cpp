#include "check/scan.h"

#include <algorithm>
#include <new>
#include <span>

#include "driver/jobs.h"
#include "driver/walk.h"
#include "table/cpp_line.h"

namespace {

// What the check takes of the outcome of a file: what the file gives.
struct FileGives {
    uint32_t hashes[maxReportedLevels];
    uint32_t topStrong;  // the top level's strong hash folded, where strong hashes are taken
    uint8_t count;       // how many levels it gives
    bool skipped;        // nothing more to say
    bool unread;         // it could not be opened or read
    bool hasProblem;     // it was not read whole, for the reason kept beside
    bool damaged;        // it was read, but it ends early: it gives no level
};

// What `outcome` gives, and in `problem` why its file was not read whole.
FileGives whatFileGives(const FileOutcome& outcome, std::string* problem) {
    FileGives gives = {};
    gives.skipped = outcome.open == OpenStatus::skipped;
    if (gives.skipped) return gives;
    *problem = problemOf(outcome);
    gives.hasProblem = !problem->empty();
    const Fingerprint& print = outcome.print;
    LoadStatus status = print.loaded.status;
    bool opened = headerRead(outcome);
    gives.unread = !opened || status == LoadStatus::readError || status == LoadStatus::noMemory;
    // A file cut short gives no level: hashes of bytes that are not there
    // would read as a repaint, and would be mended into the table.
    gives.damaged = !gives.unread && (status == LoadStatus::shortHeader || status == LoadStatus::endsEarly);
    gives.count = uint8_t(gives.unread || gives.damaged ? 0 : print.count);
    std::copy(print.hashes, print.hashes + gives.count, gives.hashes);
    gives.topStrong = gives.count > 0 ? foldedStrong(print.strong[0]) : 0;
    return gives;
}

// What the files give, held while the table is being read, from the first
// file on: a byte of flags each, the hashes one after another, and the
// problems of those that have one, in order.
struct HeldFiles {
    std::vector<uint8_t> flags;  // the count of levels in the low bits, then the bits below
    std::vector<uint32_t> hashes;
    std::vector<uint32_t> topStrong;  // of those that give a level, where strong hashes are taken
    std::vector<std::string> problems;
    std::vector<Notice> notices;  // the walk's messages, each `before` the file it came with
};

constexpr uint8_t heldSkipped = 4, heldUnread = 8, heldProblem = 16, heldStrong = 32;
static_assert(maxReportedLevels < heldSkipped, "the count of levels fits below the flags");

// Holds what a file `gives`, and its `problem` when it has one.
void holdFile(HeldFiles* held, const FileGives& gives, const std::string& problem) {
    held->flags.push_back(uint8_t(gives.count | (gives.skipped ? heldSkipped : 0) |
                                  (gives.unread ? heldUnread : 0) | (gives.hasProblem ? heldProblem : 0) |
                                  (gives.topStrong != 0 ? heldStrong : 0)));
    held->hashes.insert(held->hashes.end(), gives.hashes, gives.hashes + gives.count);
    if (gives.topStrong != 0) held->topStrong.push_back(gives.topStrong);
    if (gives.hasProblem) held->problems.push_back(problem);
}

// Where a held file's hashes and strong hash begin.
struct HeldAt {
    size_t hashes = 0;
    size_t topStrong = 0;
};

// What held file `index` gives, its hashes and strong hash beginning `at`,
// which is moved past them.
FileGives heldFile(const HeldFiles& held, size_t index, HeldAt* at) {
    FileGives gives = {};
    uint8_t flags = held.flags[index];
    gives.count = uint8_t(flags & (heldSkipped - 1));
    gives.skipped = (flags & heldSkipped) != 0;
    gives.unread = (flags & heldUnread) != 0;
    gives.hasProblem = (flags & heldProblem) != 0;
    gives.damaged = gives.hasProblem && !gives.unread;
    std::copy(held.hashes.begin() + std::ptrdiff_t(at->hashes),
              held.hashes.begin() + std::ptrdiff_t(at->hashes + gives.count), gives.hashes);
    at->hashes += gives.count;
    // A strong hash of 0 is not held: it reads back as none taken.
    if ((flags & heldStrong) != 0) gives.topStrong = held.topStrong[at->topStrong++];
    return gives;
}

// The operands of one scan, and the place of each where they are the table's own.
struct Operands {
    std::vector<std::string> paths{};
    std::vector<uint32_t> places{};
};

// How one scan of operands runs.
struct ScanRun {
    WalkOptions walk;
    bool missingFails;  // a directory that is not there fails the check
    bool nameTexels;    // note which texels each replacement name stands for (--replacements)
    bool strong;        // take each file's strong hashes, which tell a copy from a collision
    unsigned threads;
    bool threadsAsked;   // with -j
    TableRead* reading;  // the table read beside the scan, or nullptr
};

// A directory of the plan that has not been asked which place it is yet.
constexpr uint32_t unknownPlace = noPlace - 1;

// One scan of operands under way.
struct OperandScan {
    KeyIndex* index;
    Operands* operands;
    const ScanRun* run;
    Findings* findings;
    Output* out;
    ScanPlan plan{};
    Walk walk{};
    std::vector<uint32_t> placeOf{};  // the place of each directory of the plan, or noPlace
    size_t nextFile = 0;              // the file after the last one taken
    size_t operandsPlaced = 0;
    // The place of the directory of the file taken last, read under the plan's lock.
    uint32_t placedDirectory = noParent;
    uint32_t place = noPlace;
    std::string where{};     // where memory ran out in the walk
    bool walkedOut = false;  // memory ran out in the walk
    bool placesOut = false;  // memory ran out taking the places read
    // While the table is being read: what the files so far give, from the first.
    bool tableRead = false;
    bool tableUnread = false;
    HeldFiles held{};
    std::string problem{};
    uint32_t lastPlaced = noPlacedName;  // the placed name of the last file that gave one
};

// Prints the walk's messages `notices`. A directory of the table that is
// gone leaves its keys MISSING and is no failure of its own; one that can't
// be listed for another reason is, and its keys can't be verified.
void takeNotices(OperandScan* scan, std::span<const Notice> notices) {
    for (const Notice& notice : notices) {
        reportProblem(scan->out, notice.what, notice.reason);
        if (!notice.failure) continue;
        if (!notice.missing || scan->run->missingFails) scan->findings->whole = false;
        uint32_t place = notice.missing ? noPlace : placeAt(*scan->index, notice.what);
        if (place != noPlace) markUnlistable(scan->index, place);
    }
}

// A file whose outcome is taken: what the check needs of the plan, copied
// or read under its lock.
struct FileTaken {
    size_t index;
    std::string_view directoryPath;  // as the lines name it
    const char* name;                // its name there
    uint32_t place;                  // of its directory, or noPlace
    FilePaths filePaths;             // how messages name it
};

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

// Takes what `file` gives, with `problem` when it has one: its hashes go
// to the placed name it gives, or it is a texture the table doesn't cover.
void takeFile(OperandScan* scan, const FileTaken& file, const FileGives& gives, const std::string& problem) {
    scan->nextFile = file.index + 1;
    if (gives.skipped) return;
    const char* name = file.name;
    auto path = [&] { return filePath(file.directoryPath, name, file.filePaths); };
    if (gives.hasProblem) {
        reportProblem(scan->out, path(), problem);
        scan->findings->whole = false;
    } else if (gives.count == 0 && !gives.unread) {
        // A chain whose larger side is 0 has no level to hash: no key can
        // cover it, and the table has no line for it.
        reportProblem(scan->out, path(), "warning: gives no key: its mip chain has no level");
    }
    uint32_t place = file.place;
    std::string replacement = replacementName(name);
    auto directory = [&] {
        return place != noPlace ? placeDirectory(*scan->index, place) : std::string(file.directoryPath);
    };
    if (scan->run->nameTexels && gives.count > 0)
        noteTexels(replacement, gives.hashes[0], directory(), scan->findings);
    uint32_t found =
        place == noPlace ? noPlacedName : findPlaced(*scan->index, place, replacement, scan->lastPlaced);
    if (found != noPlacedName) scan->lastPlaced = found;
    if (found != noPlacedName) {
        noteTexture(scan->index, found,
                    {.hashes = gives.hashes,
                     .count = gives.count,
                     .topStrong = gives.topStrong,
                     .unread = gives.unread,
                     .damage = gives.damaged ? std::string_view(problem) : std::string_view()});
    } else if (gives.count > 0) {
        scan->findings->newTextures.push_back(
            {.directory = directory(),
             .name = name,
             .place = place,
             .hashes = std::vector<uint32_t>(gives.hashes, gives.hashes + gives.count),
             .topStrong = gives.topStrong});
    }
}

// Asks each directory listed since the last call which place it is,
// unless it is an operand whose place is known.
void placeListed(OperandScan* scan) {
    const ScanPlan& plan = scan->plan;
    // Delivery reads the places under the plan's lock as the walk goes on beside it.
    std::unique_lock<std::mutex> hold = holdPlan(plan);
    const Operands& operands = *scan->operands;
    uint32_t listed = uint32_t(scan->placeOf.size());
    scan->placeOf.resize(plan.directories.size(), unknownPlace);
    for (; scan->operandsPlaced < plan.operands.size() && scan->operandsPlaced < operands.places.size();
         ++scan->operandsPlaced)
        scan->placeOf[plan.operands[scan->operandsPlaced]] = operands.places[scan->operandsPlaced];
    for (uint32_t directory = listed; directory < plan.directories.size(); ++directory) {
        if (scan->placeOf[directory] == unknownPlace)
            scan->placeOf[directory] = placeAt(*scan->index, directoryPath(plan, directory));
    }
}

// Lists the next step of the plan; once it is listed whole, waits for the
// places of the table read beside the scan.
WalkStep listMore(OperandScan* scan) {
    for (;;) {
        WalkStep step = walkOn(&scan->walk, &scan->plan, &scan->where);
        scan->walkedOut = step == WalkStep::noMemory;
        if (step == WalkStep::listed) placeListed(scan);
        if (step != WalkStep::finished || scan->run->reading == nullptr) return step;
        try {
            if (!awaitPlaces(scan->run->reading, &scan->operands->paths, &scan->operands->places))
                return WalkStep::finished;
        } catch (const std::bad_alloc&) {
            scan->placesOut = true;
            return WalkStep::finished;
        }
    }
}

// Takes what the files held so far give, in order, with the notices held
// before each. The plan is read under its lock, held while they are taken.
void takeHeld(OperandScan* scan) {
    HeldAt at;
    size_t problems = 0;
    size_t notices = 0;
    const ScanPlan& plan = scan->plan;
    const std::vector<Notice>& held = scan->held.notices;
    std::unique_lock<std::mutex> hold = holdPlan(plan);
    DirectoryCache directory;
    for (size_t file = 0; file < scan->held.flags.size(); ++file) {
        size_t first = notices;
        while (notices < held.size() && held[notices].before <= file) ++notices;
        takeNotices(scan, std::span<const Notice>(held).subspan(first, notices - first));
        FileGives gives = heldFile(scan->held, file, &at);
        const uint32_t index = plan.files[file].directory;
        takeFile(scan,
                 {.index = file,
                  .directoryPath = cachedDirectory(plan, index, &directory),
                  .name = plannedName(plan, file),
                  .place = scan->placeOf[index],
                  .filePaths = plan.filePaths},
                 gives, gives.hasProblem ? scan->held.problems[problems++] : std::string());
    }
    takeNotices(scan, std::span<const Notice>(held).subspan(notices));
    scan->held = {};
}

// The place of directory `directory` of the plan, read under its lock
// when it differs from the last one asked for.
uint32_t placeOfDirectory(OperandScan* scan, uint32_t directory) {
    if (scan->placedDirectory != directory) {
        std::unique_lock<std::mutex> hold = holdPlan(scan->plan);
        scan->place = scan->placeOf[directory];
        scan->placedDirectory = directory;
    }
    return scan->place;
}

// Takes the outcome of `file`, or holds it while the table is being read;
// false once the table could not be read.
bool deliverFile(OperandScan* scan, const DeliveredFile& file, const FileOutcome& outcome) {
    if (scan->tableUnread) return false;
    FileGives gives = whatFileGives(outcome, &scan->problem);
    if (!scan->tableRead) {
        TableRead* reading = scan->run->reading;
        if (!reading->done) {
            for (const Notice& notice : file.notices) {
                scan->held.notices.push_back(notice);
                scan->held.notices.back().before = file.index;
            }
            holdFile(&scan->held, gives, scan->problem);
            return true;
        }
        joinReading(reading);
        if (!reading->read || reading->noMemory) {
            scan->tableUnread = true;
            return false;
        }
        scan->tableRead = true;
        takeHeld(scan);
    }
    takeNotices(scan, file.notices);
    takeFile(scan,
             {.index = file.index,
              .directoryPath = file.directoryPath,
              .name = file.name,
              .place = placeOfDirectory(scan, file.directory),
              .filePaths = scan->plan.filePaths},
             gives, scan->problem);
    return true;
}

// Ends the scan once every file is delivered.
ScanEnd endScan(OperandScan* scan, bool ran) {
    TableRead* reading = scan->run->reading;
    if (reading != nullptr) {
        joinReading(reading);
        // Memory that ran out reading the table runs out here, as it would
        // have before the scan.
        if (reading->noMemory) throw std::bad_alloc();
        if (!reading->read) return ScanEnd::tableUnread;
        if (!scan->tableRead) takeHeld(scan);
    }
    if (scan->walkedOut || !ran || scan->placesOut) {
        scan->findings->shortOfMemory = scan->walkedOut ? scan->where : "--check";
        return ScanEnd::noMemory;
    }
    placeListed(scan);
    for (uint32_t place : scan->placeOf) {
        if (place != noPlace) markReached(scan->index, place);
    }
    const std::vector<Notice>& notices = scan->plan.notices;
    takeNotices(scan, std::span<const Notice>(notices).subspan(firstNoticeFrom(scan->plan, scan->nextFile)));
    eraseProgress(&scan->out->progress);
    return ScanEnd::done;
}

// Plans the scan of `operands` as `run` says and reads every texture
// there. Each operand's place is given where it is the table's own; else
// each directory is asked which place it is, as soon as it is listed,
// while the files are read. With a table read beside the scan, the
// operands are the places of the table that it reads, added to `operands`
// as it finds them, and what the files give is held until the table has
// been read whole: a key of any place may come last.
ScanEnd scanOperands(KeyIndex* index, Operands* operands, const ScanRun& run, Findings* findings,
                     Output* out) {
    OperandScan scan = {.index = index, .operands = operands, .run = &run, .findings = findings, .out = out};
    scan.tableRead = run.reading == nullptr;
    startWalk(operands->paths, run.walk, &scan.walk, &scan.plan);
    // The check reads the 16-wide level too, and delivers no outcome twice.
    // Its strong hashes are taken as the files are read once: a NEW texture
    // may be a copy of any key's texture, read before or after it.
    bool ran =
        runJobs({.plan = &scan.plan,
                 .listMore = [&] { return listMore(&scan); },
                 .threads = run.threads,
                 .threadsAsked = run.threadsAsked,
                 .hashing = {.with16 = true, .strong = run.strong},
                 .deliver = [&](const DeliveredFile& file,
                                const FileOutcome& outcome) { return deliverFile(&scan, file, outcome); },
                 .deliverAgain = false,
                 .progress = &out->progress});
    return endScan(&scan, ran);
}

}  // namespace

ScanEnd scanPack(KeyIndex* index, const Options& options, unsigned threads, TableRead* reading,
                 Findings* findings, Output* out) {
    bool nameTexels = !options.replacements.empty();
    ScanRun places = {.walk = {.listing = Listing::portable, .recursive = false, .follow = false},
                      .missingFails = false,
                      .nameTexels = nameTexels,
                      .strong = !options.noNew,
                      .threads = threads,
                      .threadsAsked = options.jobs != 0,
                      .reading = reading};
    Operands unreached;
    if (reading != nullptr) return scanOperands(index, &unreached, places, findings, out);
    if (!options.directories.empty()) {
        ScanRun given = places;
        given.walk = {.listing = Listing::portable, .recursive = options.recursive, .follow = options.follow};
        given.missingFails = true;
        Operands operands = {.paths = options.directories};
        ScanEnd end = scanOperands(index, &operands, given, findings, out);
        if (end != ScanEnd::done) return end;
    }
    for (uint32_t place = 0; place < index->places.size(); ++place) {
        if (index->places[place].reached) continue;
        unreached.paths.push_back(index->places[place].path);
        unreached.places.push_back(place);
    }
    if (unreached.paths.empty()) return ScanEnd::done;
    return scanOperands(index, &unreached, places, findings, out);
}
