#include "driver/scan.h"

#include <algorithm>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "driver/duplicates.h"
#include "driver/jobs.h"
#include "driver/walk.h"
#include "table/cpp_line.h"
#include "table/printer.h"

namespace {

// Writes a printer's lines to the Output behind `stream`.
bool writeLines(void* stream, const std::string& text) {
    return emitText(static_cast<Output*>(stream), text);
}

// Prints one scan's output, a file at a time, through the printer chosen.
struct Reporter {
    const ScanPlan* plan;
    const TablePrinter* printer;
    TableWriter writer;
    Output* out;
    bool quiet;  // warnings left out
    bool whole = true;
    std::vector<KeyUse> uses;
    ScanCounts counts;  // for the summary
    // The directory of the file being reported, as the lines name it.
    uint32_t directory = noParent;
    std::string directoryPath;
    size_t nextFile = 0;    // the file after the last one reported
    bool noMemory = false;  // memory ran out after a file's report had begun to go out
};

// Prints the walk's messages `notices`, and a directory that could not be
// listed in the table too. A write that fails here stops the scan at the
// next file's.
void reportNotices(Reporter* reporter, std::span<const Notice> notices) {
    for (const Notice& notice : notices) {
        if (notice.failure || !reporter->quiet) reportProblem(reporter->out, notice.what, notice.reason);
        if (!notice.failure) continue;
        reporter->whole = false;
        reporter->printer->directoryFailed(&reporter->writer, notice.what, notice.reason);
    }
}

// Prints the walk's messages that come after the last file reported.
void reportLastNotices(Reporter* reporter) {
    const std::vector<Notice>& notices = reporter->plan->notices;
    reportNotices(reporter, std::span<const Notice>(notices).subspan(
                                firstNoticeFrom(*reporter->plan, reporter->nextFile)));
}

// The file a table line is printed for, as reportFile names it.
struct FileNames {
    std::string_view directory;      // as the lines name it
    std::string_view name;           // the file's name in it
    const std::string& replacement;  // the replacement name the key is for
    const std::string& path;         // as messages name the file
    const std::string& problem;      // why it was not read whole; empty when it was
};

// What the table says of `outcome`, the file `names` names.
TableFile tableFileOf(const FileOutcome& outcome, const FileNames& names) {
    const Fingerprint& print = outcome.print;
    TableFile file = {.directory = names.directory,
                      .file = names.name,
                      .replacement = names.replacement,
                      .path = names.path,
                      .width = print.texture.width,
                      .height = print.texture.height,
                      .dataSize = print.texture.dataSize,
                      .levelCount = 0,
                      .levels = {},
                      .problem = names.problem.empty() ? nullptr : names.problem.c_str(),
                      .headerRead = headerRead(outcome),
                      .readFailed = print.loaded.status == LoadStatus::readError};
    for (int i = 0; file.headerRead && i < print.count; ++i) {
        // The tables number the second reported level by its width.
        file.levels[file.levelCount++] = {.level = i == 0 ? 0 : 16,
                                          .offset = print.ranges[i].offset,
                                          .size = print.ranges[i].size,
                                          .hash = print.hashes[i]};
    }
    return file;
}

// Prints `file`; false once the output has failed.
bool reportFile(Reporter* reporter, const DeliveredFile& delivered, const FileOutcome& outcome) {
    if (reporter->directory != delivered.directory) {
        reporter->directory = noParent;
        reporter->directoryPath.assign(delivered.directoryPath);
        reporter->directory = delivered.directory;
    }
    reportNotices(reporter, delivered.notices);
    reporter->nextFile = delivered.index + 1;
    if (outcome.open == OpenStatus::skipped) return true;
    const std::string& directory = reporter->directoryPath;
    const char* name = delivered.name;
    std::string problem = problemOf(outcome);
    std::string replacement = replacementName(name);
    std::string path = problem.empty() ? std::string() : filePath(directory, name, reporter->plan->filePaths);
    TableFile file = tableFileOf(
        outcome,
        {.directory = directory, .name = name, .replacement = replacement, .path = path, .problem = problem});
    // Room for the keys is made before the line goes out, so that nothing
    // fails once it has.
    std::vector<KeyUse>& uses = reporter->uses;
    if (uses.capacity() - uses.size() < size_t(file.levelCount))
        uses.reserve(std::max(2 * uses.capacity(), uses.size() + size_t(file.levelCount)));
    if (!reporter->printer->file(&reporter->writer, file)) return false;
    if (!problem.empty()) {
        reportProblem(reporter->out, path, problem);
        reporter->whole = false;
        ++reporter->counts.damaged;
    }
    ++reporter->counts.textures;
    // A damaged file's keys are no keys of the table (cpp comments them out).
    if (problem.empty()) reporter->counts.keys += size_t(file.levelCount);
    for (int i = 0; i < file.levelCount; ++i)
        reporter->uses.push_back({.hash = file.levels[i].hash,
                                  .file = uint32_t(delivered.index),
                                  .level = uint32_t(i),
                                  .strong = outcome.print.strong[i]});
    return true;
}

// Readies `reporter` to print the scan of `plan` to `out` through the
// printer of `options`, and prints what comes before the files; false
// once the output has failed.
bool startReport(Reporter* reporter, const ScanPlan* plan, const Options& options, Output* out) {
    reporter->plan = plan;
    reporter->printer = options.form.printer;
    reporter->writer.stream = out;
    reporter->writer.write = writeLines;
    reporter->out = out;
    reporter->quiet = options.quiet;
    return reporter->printer->begin(&reporter->writer, MIPSTAMP_VERSION);
}

}  // namespace

bool runScan(const Options& options, unsigned threads, Output* out) {
    ScanPlan plan;
    const Form& form = options.form;
    WalkOptions walkOptions = {.listing = form.listing,
                               .recursive = options.recursive,
                               .follow = options.follow,
                               .mip16Hint = form.mip16Hint,
                               .filePaths = form.filePaths};
    // The files are read as the walk lists them, a directory at a time.
    Walk walk;
    startWalk(options.directories, walkOptions, &walk, &plan);
    std::string where;
    bool walkedOut = false;  // memory ran out in the walk
    auto listMore = [&] {
        WalkStep step = walkOn(&walk, &plan, &where);
        walkedOut = step == WalkStep::noMemory;
        return step;
    };

    Reporter reporter;
    bool written = startReport(&reporter, &plan, options, out);

    auto deliver = [&](const DeliveredFile& file, const FileOutcome& outcome) {
        // Memory that ran out before anything went out leaves the file to
        // be reported again.
        const uint64_t writes = out->writes;
        try {
            return written = reportFile(&reporter, file, outcome);
        } catch (const std::bad_alloc&) {
            if (out->writes == writes) throw;
            reporter.noMemory = true;
            return written = false;
        }
    };
    // The strong hashes that tell copies from collisions are taken of the
    // levels whose keys came before, as they are read; the first file of
    // such a key, and any whose texels were no longer in the buffer, are
    // read again after the scan (warnOfDuplicateKeys).
    const Hashing hashing = {.with16 = options.with16, .strong = false};
    SeenKeys seen;
    const bool noteKeys =
        !options.quiet && form.duplicates == DuplicateWarnings::copiesApart && makeSeenKeys(&seen);
    if (written && (!runJobs({.plan = &plan,
                              .listMore = listMore,
                              .threads = threads,
                              .threadsAsked = options.jobs != 0,
                              .hashing = hashing,
                              .deliver = deliver,
                              .deliverAgain = true,
                              .progress = &out->progress,
                              .seenKeys = noteKeys ? &seen : nullptr}) ||
                    reporter.noMemory)) {
        reportProblem(out, reporter.directoryPath, "not enough memory");
        written = false;
    }
    freeSeenKeys(&seen);
    if (written && walkedOut) {
        // What was listed before memory ran out is reported whole, and the scan stops there.
        reportLastNotices(&reporter);
        eraseProgress(&out->progress);
        reportProblem(out, where, "not enough memory");
        return false;
    }
    if (written) {
        reportLastNotices(&reporter);
        written = reporter.printer->end(&reporter.writer);
    }
    eraseProgress(&out->progress);
    // Keys whose lines may never have reached the output are not warned of.
    if (!out->broken && !options.quiet) {
        reporter.counts.repeatedKeys =
            warnOfDuplicateKeys(std::move(reporter.uses), plan, form.duplicates, threads, out);
        showSummary(&out->progress, reporter.counts);
    }
    return reporter.whole && written;
}
