// The jobs: every planned file read and hashed, on one thread or several,
// and handed back strictly in plan order.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "driver/outcome.h"
#include "driver/progress.h"
#include "driver/seen_keys.h"
#include "driver/walk.h"

// A file whose outcome is delivered, with what its report needs of the
// plan, copied while the plan could not change: delivery reads nothing of
// a plan that the walk may be growing.
struct DeliveredFile {
    size_t index;                     // in the plan
    uint32_t directory;               // its directory, an index into the plan's directories
    std::string_view directoryPath;   // that directory as the lines name it
    const char* name;                 // the file's name in it
    std::span<const Notice> notices;  // the messages that come before it, in order
};

// Hands the outcome of a file to its reporter; false to stop the scan.
using DeliverOutcome = std::function<bool(const DeliveredFile& file, const FileOutcome& outcome)>;

// What runJobs is to do.
struct JobsRun {
    ScanPlan* plan;  // the files to read, which the run may add to through listMore
    // Lists the plan as it is read, maybe on a thread of its own beside
    // `deliver`: what it changes but the plan, `deliver` reads only under the
    // plan's lock (holdPlan). Empty: the plan is whole.
    ListMore listMore;
    unsigned threads;  // how many read at once
    // The count of threads was asked for (-j): kept whatever the scan
    // meets. Else fewer read beside a walk that goes on (besideWalkMost).
    bool threadsAsked = false;
    Hashing hashing;         // what is hashed of each file
    DeliverOutcome deliver;  // takes each outcome, in plan order
    bool deliverAgain;       // memory that runs out in deliver leaves the file to be delivered again
    Progress* progress;      // counts each file delivered
    // The keys met: a level whose key came before has its strong hash
    // taken as the file is read, where that costs no read again. Null: none.
    SeenKeys* seenKeys = nullptr;
};

// Fingerprints every file of `run.plan` on `run.threads` threads and
// delivers the outcomes in plan order on the calling thread, counting each
// on `run.progress`; once `deliver` returns false, or memory runs out inside
// it, no new file is started. With `listMore` the plan is listed as it is
// read: a thread of its own lists a step at a time (the calling thread,
// between deliveries, when none can be had), while the threads read what is
// listed and the calling thread delivers. The plan's notices reach `deliver`
// with the file they come before; those after the last file delivered are
// left for the caller (firstNoticeFrom). Memory stays
// bounded by a window of outcomes, whatever the files. When memory runs out
// in a step of the listing, or in `deliver` with `deliverAgain` (it then
// throws std::bad_alloc only before it has changed anything), the threads
// are let go and the scan goes on on the calling thread, that step or
// delivery taken again: what -j 1 prints is printed. False when memory ran
// out in `deliver` for good.
bool runJobs(const JobsRun& run);
