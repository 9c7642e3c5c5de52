#include "check/check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/decide.h"
#include "check/images.h"
#include "check/index.h"
#include "check/mend.h"
#include "check/read.h"
#include "check/report.h"
#include "check/scan.h"
#include "check/spread.h"
#include "driver/reason.h"
#include "driver/status.h"
#include "platform/platform.h"

namespace {

// A first try of a check on several threads, which may be run again on one.
struct CheckTry {
    uint64_t writes;       // what the output had had before it
    bool scanned = false;  // the scan is over: memory that runs out after it does so for good
    bool again = false;    // memory ran out in the scan before anything went out
};

// What one try of the check holds: the table, what the scan found beside
// it, and how far it has got.
struct Check {
    const Options& options;
    unsigned threads;
    CheckTry* first;  // the first of two tries, or nullptr
    Output* out;
    std::string shown;  // the table as messages name it
    KeyIndex index{};
    TableText text{};
    Findings findings{};
    bool beside = false;  // the table was read beside the scan
    ScanEnd scanned = ScanEnd::done;
};

// Checks that each directory that `options` names beside the table is one;
// false, with a message that names its option, when one is not.
bool directoriesGiven(const Options& options, Output* out) {
    const std::pair<const char*, const std::string*> given[] = {{"--root=", &options.root},
                                                                {"--replacements=", &options.replacements}};
    for (const auto& [option, path] : given) {
        if (path->empty()) continue;
        EntryInfo info;
        int error = 0;
        bool found = inspectEntry(path->c_str(), &info, &error);
        if (found && info.directory) continue;
        reportProblem(out, option + *path, errorReason(found ? ENOTDIR : error));
        return false;
    }
    return true;
}

// Reads the table from `stream`. Without operands, --replacements or
// --warn nothing is printed before the scan's messages, and the places are
// scanned as the table names them: the table is read meanwhile, on a
// thread of its own. False when it could not be read, which has been reported.
bool readKeys(Check* check, FILE* stream) {
    const Options& options = check->options;
    TableRead reading = {.stream = stream,
                         .index = &check->index,
                         .text = &check->text,
                         .shown = &check->shown,
                         .settings = {.warn = options.warn, .keepBytes = options.update}};
    check->beside = options.directories.empty() && options.replacements.empty() && !options.warn &&
                    startReading(&reading);
    if (check->beside) {
        check->scanned =
            scanPack(&check->index, options, check->threads, &reading, &check->findings, check->out);
    } else {
        readTable(&reading, check->out);
    }
    if (!reading.read) reportProblem(check->out, check->shown, errorReason(reading.error));
    return reading.read;
}

// Opens and reads the table; the status to end with when that fails.
std::optional<int> openAndRead(Check* check) {
    const Options& options = check->options;
    Output* out = check->out;
    bool standardInput = options.check == "-";
    const std::string& shown = check->shown;
    // A table mended in place is read twice more before it is replaced: a
    // pipe or a device would give other bytes, or none, or wait for ever. It
    // is opened without waiting, so that a FIFO with no writer is refused too.
    const bool wait = !options.update;
    FILE* stream = standardInput ? binaryStandardInput() : openStream(options.check.c_str(), wait);
    if (stream == nullptr) {
        reportProblem(out, shown, errorReason(errno));
        return statusTrouble;
    }
    // Closed however the check ends, standard input aside.
    auto closeTable = [standardInput](FILE* table) {
        if (!standardInput) std::fclose(table);
    };
    std::unique_ptr<FILE, decltype(closeTable)> held(stream, closeTable);
    if (options.update && !isRegularStream(stream)) {
        reportProblem(out, shown, "not updated: not a regular file");
        return statusTrouble;
    }
    bool read = readKeys(check, stream);
    held.reset();
    if (!read) return statusTrouble;
    if (check->index.keys.empty()) {
        reportProblem(out, shown, "no replacement line found");
        return statusFailed;
    }
    return std::nullopt;
}

// Lists the images of --replacements and scans the pack, unless that was
// done beside the reading; the status to end with when the scan did not end.
std::optional<int> scanRest(Check* check, Images* images) {
    const Options& options = check->options;
    Output* out = check->out;
    if (!options.replacements.empty() && !findImages(options.replacements, images, &check->findings, out))
        return statusFailed;
    if (!check->beside)
        check->scanned = scanPack(&check->index, options, check->threads, nullptr, &check->findings, out);
    CheckTry* first = check->first;
    if (check->scanned == ScanEnd::noMemory) {
        if (first != nullptr && out->writes == first->writes) {
            first->again = true;
            return statusFailed;
        }
        reportProblem(out, check->findings.shortOfMemory, "not enough memory");
    }
    if (first != nullptr) first->scanned = true;
    if (check->scanned != ScanEnd::done) return statusFailed;
    return std::nullopt;
}

// A range of keys decided and its lines formatted, on whichever thread made it.
struct KeyRange {
    DecidedRange decided;
    std::string lines;
};

// Decides every key and prints its line, a range of keys at a time on the
// check's threads, each range joined and its lines printed in table order:
// what one thread prints; beside them, which hashes the table keys to two
// names. Then decides the rest.
Decisions decideKeys(const Check& check, const Images& images) {
    const Options& options = check.options;
    const KeyIndex& index = check.index;
    const KeyDeciding deciding = keyDeciding(index, check.findings, images,
                                             {.ignoreMissing = options.ignoreMissing,
                                              .noNew = options.noNew,
                                              .namesImages = !options.replacements.empty()});
    Decisions decisions;
    decisions.keys.assign(index.keys.size(), KeyDecision{});
    const KeyLines lines = {
        .index = index, .findings = check.findings, .keys = decisions.keys, .options = options};
    std::set<std::string> used;  // upper-cased names
    spreadChunks<KeyRange>(
        chunksOf(index.keys.size()), check.threads,
        [&](size_t chunk, KeyRange& range) {
            const uint32_t first = uint32_t(chunk * keysPerChunk);
            const uint32_t end = uint32_t(std::min(index.keys.size(), size_t(first) + keysPerChunk));
            decideKeyRange(deciding, first, end, &decisions.keys, &range.decided);
            // Room for the usual lines at once: lines grown into are copied again.
            if (range.lines.capacity() < keysPerChunk * 48) range.lines.reserve(keysPerChunk * 48);
            range.lines.clear();
            appendKeyLines(lines, first, end, range.decided.moved, &range.lines);
        },
        [&](size_t, KeyRange& range) {
            joinDecidedRange(&range.decided, &decisions, &used);
            if (!range.lines.empty()) emitText(check.out, range.lines);
        },
        // It reads the keys and their names alone.
        [&] { decisions.sharedHashes = sharedHashesOf(index); });
    finishDecisions(deciding, used, &decisions);
    return decisions;
}

// Decides, prints the report, mends the table with --update, and returns the status.
int decideAndReport(Check* check, const Images& images) {
    const Options& options = check->options;
    Output* out = check->out;
    Decisions decisions = decideKeys(*check, images);
    printTextureLines({.index = check->index,
                       .findings = check->findings,
                       .images = images,
                       .decisions = decisions,
                       .options = options},
                      out);
    bool written = finishOutput(out);
    const Tally& tally = decisions.tally;
    if (!options.status)
        printSummary({.index = check->index,
                      .findings = check->findings,
                      .decisions = decisions,
                      .malformed = check->text.malformed,
                      .table = check->shown},
                     out);
    size_t keysNotOk = tally.failed + tally.failedOpenOrRead + tally.failedDamaged + tally.missing +
                       tally.moved + tally.noImage;
    bool mended = true;
    if (options.update) {
        MendInput mend = {
            .index = check->index, .text = check->text, .findings = check->findings, .decisions = decisions};
        MendOutcome outcome = mendTable(mend, options, out);
        mended = outcome.done;
        // A table mended whole checks clean as written.
        if (outcome.replaced) keysNotOk -= outcome.keysMended;
    }
    bool verified = tally.ok + tally.failed + tally.moved != 0;
    if (options.ignoreMissing && !verified) reportProblem(out, check->shown, "no key was verified");

    bool good = written && mended && check->findings.whole && keysNotOk == 0 &&
                !(options.strict && check->text.malformed != 0) && (verified || !options.ignoreMissing);
    return good ? statusGood : statusFailed;
}

// runCheck, tried once; with `first`, memory that runs out in the scan
// before anything has gone out is not reported, and sets `first->again`.
int checkOnce(const Options& options, unsigned threads, CheckTry* first, Output* out) {
    if (!directoriesGiven(options, out)) return statusTrouble;
    Check check = {.options = options,
                   .threads = threads,
                   .first = first,
                   .out = out,
                   .shown = options.check == "-" ? "standard input" : options.check};
    check.index.root = options.root;
    if (std::optional<int> status = openAndRead(&check)) return *status;
    Images images;
    if (std::optional<int> status = scanRest(&check, &images)) return *status;
    return decideAndReport(&check, images);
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
