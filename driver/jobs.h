// The jobs: every planned file read and hashed, on one thread or several,
// and handed back strictly in plan order.
#pragma once

#include <functional>

#include "driver/outcome.h"
#include "driver/progress.h"
#include "driver/seen_keys.h"
#include "driver/walk.h"

// Hands the outcome of file `index` to its reporter; false to stop the scan.
using DeliverOutcome = std::function<bool(size_t index, const FileOutcome& outcome)>;

// Lists one more step of the plan, a directory say, into it, as walkOn
// does: a step that ran out of memory is undone, and may be taken again.
using ListMore = std::function<WalkStep()>;

// What runJobs is to do.
struct JobsRun {
    ScanPlan* plan;          // the files to read, which the run may add to through listMore
    ListMore listMore;       // lists the plan as it is read; empty: the plan is whole
    unsigned threads;        // how many read at once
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
// read: the calling thread lists a step at a time and delivers what is ready
// between the steps, while the threads read what is listed. Memory stays
// bounded by a window of outcomes, whatever the files. When memory runs out
// in a step of the listing, or in `deliver` with `deliverAgain` (it then
// throws std::bad_alloc only before it has changed anything), the threads
// are let go and the scan goes on on the calling thread, that step or
// delivery taken again: what -j 1 prints is printed. False when memory ran
// out in `deliver` for good.
bool runJobs(const JobsRun& run);
