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

// What the files give, held in file order while the table is being read:
// the files whose levels wait for it (no key of their placed name has
// been read yet, or a file held before them may give that name), and
// those whose messages do, which are printed only once the table reads
// whole. Each one's index in the plan, a byte of flags, the levels and
// strong hash of those whose levels wait, one after another, the problems
// of those that have one, and the walk's messages.
struct HeldFiles {
    std::vector<size_t> files;
    std::vector<uint8_t> flags;  // the count of levels in the low bits, then the bits below
    std::vector<uint32_t> hashes;
    std::vector<uint32_t> topStrong;  // of those that give a level, where strong hashes are taken
    std::vector<std::string> problems;
    std::vector<Notice> notices;  // the walk's messages, each `before` the file it came with
    // A bit for each place and replacement name of the files whose levels
    // wait, shared by others: a file whose bit is set waits behind them,
    // so that the textures of one placed name are taken in scan order.
    std::vector<uint64_t> waiting;
};

constexpr uint8_t heldSkipped = 4, heldUnread = 8, heldProblem = 16, heldStrong = 32, heldTaken = 64;
static_assert(maxReportedLevels < heldSkipped, "the count of levels fits below the flags");

// The bit of HeldFiles::waiting for the replacement name `replacement`
// (upper-cased, as the tool writes names) in `place`.
size_t waitingBit(uint32_t place, const std::string& replacement) {
    return placedNameHash(place, replacement) & 0xffff;
}

// Makes room in `items` for `count` more, so that adding them can't fail.
template <typename Item>
void makeRoom(std::vector<Item>* items, size_t count) {
    if (items->capacity() - items->size() < count)
        items->reserve(std::max(2 * items->capacity(), items->size() + count));
}

// Holds file `index`, which `gives` and has `problem`; with `taken`, its
// levels have been taken, and its message alone is held. Room is made
// first: nothing is held unless all of it is.
void holdFile(HeldFiles* held, size_t index, const FileGives& gives, const std::string& problem, bool taken) {
    const size_t levels = taken ? 0 : gives.count;
    const bool strong = !taken && gives.topStrong != 0;
    makeRoom(&held->files, 1);
    makeRoom(&held->flags, 1);
    makeRoom(&held->hashes, levels);
    makeRoom(&held->topStrong, strong ? 1 : 0);
    makeRoom(&held->problems, gives.hasProblem ? 1 : 0);
    std::string kept = gives.hasProblem ? problem : std::string();
    held->files.push_back(index);
    held->flags.push_back(uint8_t(gives.count | (gives.skipped ? heldSkipped : 0) |
                                  (gives.unread ? heldUnread : 0) | (gives.hasProblem ? heldProblem : 0) |
                                  (strong ? heldStrong : 0) | (taken ? heldTaken : 0)));
    held->hashes.insert(held->hashes.end(), gives.hashes, gives.hashes + levels);
    if (strong) held->topStrong.push_back(gives.topStrong);
    if (gives.hasProblem) held->problems.push_back(std::move(kept));
}

// Takes back the file held last.
void unholdLast(HeldFiles* held) {
    const uint8_t flags = held->flags.back();
    if ((flags & heldTaken) == 0) held->hashes.resize(held->hashes.size() - (flags & (heldSkipped - 1)));
    if ((flags & heldStrong) != 0) held->topStrong.pop_back();
    if ((flags & heldProblem) != 0) held->problems.pop_back();
    held->flags.pop_back();
    held->files.pop_back();
}

// Where a held file's hashes and strong hash begin.
struct HeldAt {
    size_t hashes = 0;
    size_t topStrong = 0;
};

// What held file `index` gives, its hashes and strong hash beginning `at`,
// which is moved past them; those of a file whose levels were taken are
// not held, and it gives none here.
FileGives heldFile(const HeldFiles& held, size_t index, HeldAt* at) {
    FileGives gives = {};
    uint8_t flags = held.flags[index];
    gives.count = uint8_t(flags & (heldSkipped - 1));
    gives.skipped = (flags & heldSkipped) != 0;
    gives.unread = (flags & heldUnread) != 0;
    gives.hasProblem = (flags & heldProblem) != 0;
    gives.damaged = gives.hasProblem && !gives.unread;
    if ((flags & heldTaken) != 0) return gives;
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

// Prints the messages of `file`, which `gives`, with `problem` when it has one.
void fileMessages(OperandScan* scan, const FileTaken& file, const FileGives& gives,
                  const std::string& problem) {
    if (gives.skipped) return;
    auto path = [&] { return filePath(file.directoryPath, file.name, file.filePaths); };
    if (gives.hasProblem) {
        reportProblem(scan->out, path(), problem);
        scan->findings->whole = false;
    } else if (gives.count == 0 && !gives.unread) {
        // A chain whose larger side is 0 has no level to hash: no key can
        // cover it, and the table has no line for it.
        reportProblem(scan->out, path(), "warning: gives no key: its mip chain has no level");
    }
}

// Gives the placed name `found` the levels of a texture that `gives`,
// with `problem` when it has one.
void givePlaced(OperandScan* scan, uint32_t found, const FileGives& gives, const std::string& problem) {
    scan->lastPlaced = found;
    noteTexture(scan->index, found,
                {.hashes = gives.hashes,
                 .count = gives.count,
                 .topStrong = gives.topStrong,
                 .unread = gives.unread,
                 .damage = gives.damaged ? std::string_view(problem) : std::string_view()});
}

// Takes what `file` gives, with `problem` when it has one: its messages
// are printed, and its hashes go to the placed name it gives, or it is a
// texture the table doesn't cover.
void takeFile(OperandScan* scan, const FileTaken& file, const FileGives& gives, const std::string& problem) {
    if (gives.skipped) return;
    fileMessages(scan, file, gives, problem);
    const char* name = file.name;
    uint32_t place = file.place;
    std::string replacement = replacementName(name);
    auto directory = [&] {
        return place != noPlace ? placeDirectory(*scan->index, place) : std::string(file.directoryPath);
    };
    if (scan->run->nameTexels && gives.count > 0)
        noteTexels(replacement, gives.hashes[0], directory(), scan->findings);
    uint32_t found =
        place == noPlace ? noPlacedName : findPlaced(*scan->index, place, replacement, scan->lastPlaced);
    if (found != noPlacedName) {
        givePlaced(scan, found, gives, problem);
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
    const HeldFiles& held = scan->held;
    std::unique_lock<std::mutex> hold = holdPlan(plan);
    DirectoryCache directory;
    const std::string none;
    for (size_t i = 0; i < held.files.size(); ++i) {
        const size_t file = held.files[i];
        size_t first = notices;
        while (notices < held.notices.size() && held.notices[notices].before <= file) ++notices;
        takeNotices(scan, std::span<const Notice>(held.notices).subspan(first, notices - first));
        FileGives gives = heldFile(held, i, &at);
        const uint32_t index = plan.files[file].directory;
        const FileTaken taken = {.index = file,
                                 .directoryPath = cachedDirectory(plan, index, &directory),
                                 .name = plannedName(plan, file),
                                 .place = scan->placeOf[index],
                                 .filePaths = plan.filePaths};
        const std::string& problem = gives.hasProblem ? held.problems[problems++] : none;
        if ((held.flags[i] & heldTaken) != 0) {
            fileMessages(scan, taken, gives, problem);
        } else {
            takeFile(scan, taken, gives, problem);
        }
    }
    takeNotices(scan, std::span<const Notice>(held.notices).subspan(notices));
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

// While the table is being read: takes the levels of `file`, which
// `gives`, where a key of its placed name has been read and no file held
// before it may give that name, and else holds them; holds its messages
// and the walk's notices before it, to be printed once the table reads
// whole. Memory that runs out leaves nothing changed.
void takeOrHold(OperandScan* scan, const DeliveredFile& file, const FileGives& gives) {
    HeldFiles* held = &scan->held;
    std::vector<Notice> notices(file.notices.begin(), file.notices.end());
    for (Notice& notice : notices) notice.before = file.index;
    makeRoom(&held->notices, notices.size());
    if (held->waiting.empty()) held->waiting.assign(1024, 0);
    const bool message = !gives.skipped && (gives.hasProblem || (gives.count == 0 && !gives.unread));
    const uint32_t place = placeOfDirectory(scan, file.directory);
    TableRead* reading = scan->run->reading;
    if (!gives.skipped) {
        const std::string replacement = replacementName(file.name);
        const size_t bit = place == noPlace ? 0 : waitingBit(place, replacement);
        const bool behind = place == noPlace || (held->waiting[bit / 64] >> (bit % 64) & 1) != 0;
        // The index grows under its lock as the table is read beside.
        std::unique_lock<std::mutex> hold(reading->indexLock);
        const uint32_t found =
            behind ? noPlacedName : findPlaced(*scan->index, place, replacement, scan->lastPlaced);
        if (found == noPlacedName) {
            holdFile(held, file.index, gives, scan->problem, false);
            if (place != noPlace) held->waiting[bit / 64] |= uint64_t(1) << (bit % 64);
        } else {
            if (message) holdFile(held, file.index, gives, scan->problem, true);
            try {
                givePlaced(scan, found, gives, scan->problem);
            } catch (const std::bad_alloc&) {
                if (message) unholdLast(held);
                throw;
            }
        }
    }
    for (Notice& notice : notices) held->notices.push_back(std::move(notice));
}

// Takes the outcome of `file`, or holds it while the table is being read;
// false once the table could not be read.
bool deliverFile(OperandScan* scan, const DeliveredFile& file, const FileOutcome& outcome) {
    if (scan->tableUnread) return false;
    FileGives gives = whatFileGives(outcome, &scan->problem);
    if (!scan->tableRead) {
        TableRead* reading = scan->run->reading;
        if (!reading->done) {
            takeOrHold(scan, file, gives);
            scan->nextFile = file.index + 1;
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
    scan->nextFile = file.index + 1;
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
