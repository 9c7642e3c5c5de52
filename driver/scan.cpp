#include "driver/scan.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "driver/duplicates.h"
#include "driver/jobs.h"
#include "driver/walk.h"
#include "table/cpp_line.h"
#include "table/json.h"
#include "table/tsv.h"

namespace {

// The level number that the tsv and json forms give reported level `i`.
int levelNumber(int i) {
    return i == 0 ? 0 : 16;
}

// Prints one scan's output, a file at a time, in the form asked for.
struct Reporter {
    const Options* options;
    const ScanPlan* plan;
    Output* out;
    size_t nextNotice = 0;
    bool firstTexture = true;
    bool whole = true;
    std::vector<KeyUse> uses;
    JobsDone done;
    DirectoryCache directory;  // of the file being reported
};

// Prints the walk's messages that come before file `index`.
void reportNotices(Reporter* reporter, size_t index) {
    const std::vector<Notice>& notices = reporter->plan->notices;
    for (; reporter->nextNotice < notices.size() && notices[reporter->nextNotice].before <= index;
         ++reporter->nextNotice) {
        const Notice& notice = notices[reporter->nextNotice];
        reportProblem(reporter->out, notice.what, notice.reason);
        if (!notice.failure) continue;
        reporter->whole = false;
        // A directory that could not be listed, in the table itself too.
        if (reporter->options->format == Format::tsv) {
            std::string line;
            formatTsvError(&line, notice.what, "", notice.reason);
            emitText(reporter->out, line);
        }
    }
}

// Prints the lines of file `index`; false once the output has failed.
bool reportFile(Reporter* reporter, size_t index, const FileOutcome& outcome) {
    reportNotices(reporter, index);
    if (outcome.open == OpenStatus::skipped) return true;
    const ScanPlan& plan = *reporter->plan;
    const std::string& directory = cachedDirectory(plan, plan.files[index].directory, &reporter->directory);
    const char* name = plannedName(plan, index);
    const Fingerprint& print = outcome.print;
    Output* out = reporter->out;
    std::string& line = out->line;
    line.clear();

    std::string problem = problemOf(outcome);
    bool opened = outcome.open == OpenStatus::opened && print.loaded.status != LoadStatus::noMemory;
    std::string replacement = replacementName(name);
    Format format = reporter->options->format;
    if (format == Format::json) {
        JsonTexture texture = {directory,
                               name,
                               replacement,
                               print.texture.width,
                               print.texture.height,
                               print.texture.dataSize,
                               0,
                               {},
                               problem.empty() ? nullptr : problem.c_str(),
                               opened};
        for (int i = 0; opened && i < print.count; ++i)
            texture.levels[texture.levelCount++] = {levelNumber(i), print.ranges[i].offset,
                                                    print.ranges[i].size, print.hashes[i]};
        formatJsonTexture(&line, reporter->firstTexture, texture);
        reporter->firstTexture = false;
    } else if (!problem.empty() && format == Format::tsv) {
        formatTsvError(&line, directory, name, problem);
    } else if (opened && !problem.empty()) {
        // The format's own error line: 20 after a failed read, 0 when the
        // file merely ends early.
        line += print.loaded.status == LoadStatus::readError ? "ERROR!!!! 20\n" : "ERROR!!!! 0\n";
    }
    if (!emitText(out, line)) return false;
    if (!problem.empty()) {
        reportProblem(out, plannedPath(plan, index), problem);
        reporter->whole = false;
    }
    if (!opened) return true;

    for (int i = 0; i < print.count; ++i) {
        line.clear();
        if (format == Format::cpp) {
            // Every directory comes back from a table the option form prints.
            formatReplacement(&line, directory.c_str(), replacement, print.hashes[i],
                              reporter->options->optionForm ? CommentForm::unambiguous : CommentForm::legacy);
        } else if (format == Format::tsv) {
            formatTsvLine(&line, print.hashes[i], levelNumber(i), directory, name, replacement);
        }
        if (!emitText(out, line)) return false;
        reporter->uses.push_back({print.hashes[i], uint32_t(index), uint32_t(i)});
    }
    return true;
}

}  // namespace

bool runScan(const Options& options, unsigned threads, Output* out) {
    ScanPlan plan;
    WalkOptions walk = {options.optionForm ? Listing::portable : Listing::native, options.recursive,
                        options.follow, options.optionForm, !options.optionForm};
    std::string where;
    if (!planScan(options.directories, walk, &plan, &where)) {
        reportPlainly(out, where.c_str(), "not enough memory");
        return false;
    }

    Reporter reporter;
    reporter.options = &options;
    reporter.plan = &plan;
    reporter.out = out;
    std::string start;
    if (options.format == Format::tsv) start = tsvHeader(MIPSTAMP_VERSION);
    if (options.format == Format::json) formatJsonStart(&start, MIPSTAMP_VERSION);
    bool written = emitText(out, start);

    auto showWhereWeAre = [&] { showJobsProgress(&out->progress, plan, &reporter.done); };
    if (written) {
        runJobs(
            plan, threads, options.with16,
            [&](size_t index, const FileOutcome& outcome) {
                try {
                    written = reportFile(&reporter, index, outcome);
                } catch (const std::bad_alloc&) {
                    reportPlainly(out, reporter.directory.path.c_str(), "not enough memory");
                    written = false;
                }
                countDone(&reporter.done, outcome);
                showWhereWeAre();
                return written;
            },
            showWhereWeAre);
    }
    if (written) {
        reportNotices(&reporter, SIZE_MAX);
        std::string end;
        if (options.format == Format::json) formatJsonEnd(&end);
        written = emitText(out, end);
    }
    eraseProgress(&out->progress);
    // Keys whose lines may never have reached the output are not warned of.
    if (!out->broken)
        warnOfDuplicateKeys(std::move(reporter.uses), plan, options.with16, options.optionForm, out);
    return reporter.whole && written;
}
