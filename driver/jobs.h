// The jobs: every planned file read and hashed, on one thread or several,
// and handed back strictly in plan order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "driver/progress.h"
#include "driver/walk.h"
#include "platform/platform.h"
#include "texture/fingerprint.h"

// What became of one planned file.
struct FileOutcome {
    OpenStatus open;    // skipped files have nothing more to say
    int error;          // errno when the file could not be opened
    Fingerprint print;  // for an opened file: how reading went, and the hashes
};

// The reason `outcome` gives for its file not being read whole; empty when it was.
std::string problemOf(const FileOutcome& outcome);

// Opens, reads and hashes the file at `path`, which the listing saw as
// `listed`, through `reader`; prints nothing.
FileOutcome fingerprintFile(const char* path, EntryKind listed, bool with16, TextureReader* reader);

// fingerprintFile on two files at once, hashed as two chains in one loop,
// through `readers`, one for each.
void fingerprintFilePair(const char* path, EntryKind listed, const char* secondPath, EntryKind secondListed,
                         bool with16, TextureReader* readers[2], FileOutcome outcomes[2]);

// Hands the outcome of file `index` to its reporter; false to stop the scan.
using DeliverOutcome = std::function<bool(size_t index, const FileOutcome& outcome)>;

// Called on the delivering thread about every tenth of a second while it waits.
using WhileWaiting = std::function<void()>;

// How far the delivery of outcomes has come, for the progress line.
struct JobsDone {
    size_t files = 0;
    uint64_t bytes = 0;  // read, headers included
    DirectoryCache shown;
};

// Counts `outcome` among those delivered.
void countDone(JobsDone* done, const FileOutcome& outcome);

// Draws the progress line of the jobs of `plan` when it is due.
void showJobsProgress(Progress* progress, const ScanPlan& plan, JobsDone* done);

// Fingerprints every file of `plan` on `threads` threads and delivers the
// outcomes in plan order on the calling thread; once `deliver` returns
// false no new file is started. Memory stays bounded by a window of
// outcomes, whatever the files.
void runJobs(const ScanPlan& plan, unsigned threads, bool with16, const DeliverOutcome& deliver,
             const WhileWaiting& whileWaiting);
