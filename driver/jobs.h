// The jobs: every planned file read and hashed, on one thread or several,
// and handed back strictly in plan order.
#pragma once

#include <functional>

#include "driver/outcome.h"
#include "driver/progress.h"
#include "driver/walk.h"

// Hands the outcome of file `index` to its reporter; false to stop the scan.
using DeliverOutcome = std::function<bool(size_t index, const FileOutcome& outcome)>;

// Fingerprints every file of `plan` on `threads` threads and delivers the
// outcomes in plan order on the calling thread, counting each on `progress`;
// once `deliver` returns false, or memory runs out inside it, no new file is
// started. Memory stays bounded by a window of outcomes, whatever the files.
// False when memory ran out in `deliver`.
bool runJobs(const ScanPlan& plan, unsigned threads, bool with16, const DeliverOutcome& deliver,
             Progress* progress);
