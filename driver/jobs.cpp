#include "driver/jobs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "driver/claim.h"
#include "driver/window.h"

namespace {

// How far the delivery of outcomes has come, for the progress line.
struct Delivered {
    size_t files = 0;
    uint64_t bytes = 0;  // read, headers included
    DirectoryCache shown;
};

// Counts `outcome` among those delivered.
void countDelivered(Delivered* delivered, const FileOutcome& outcome) {
    ++delivered->files;
    if (headerRead(outcome)) delivered->bytes += uint64_t(outcome.print.texelsRead) + textureHeaderSize;
}

// Draws the progress line of the jobs of `plan` when it is due, reading
// the plan under its lock: at most ten times a second.
void showDelivered(Progress* progress, const ScanPlan& plan, Delivered* delivered) {
    if (!progressDue(progress)) return;
    std::unique_lock<std::mutex> hold = holdPlan(plan);
    if (plan.files.empty()) return;
    size_t index = delivered->files < plan.files.size() ? delivered->files : plan.files.size() - 1;
    showProgress(progress, delivered->files, plan.files.size(), delivered->bytes,
                 cachedDirectory(plan, plan.files[index].directory, &delivered->shown));
}

// Files listed before the threads start, unless the listing ends first: a
// scan of a few files then starts no more threads than it has files.
constexpr size_t filesBeforeThreads = 64;

// The most threads that read by default beside a walk that goes on: the
// walk is what they wait for, and more of them take the processors it
// needs. On a tree of 100,000 small files in 1,000 directories, on 15
// cores, 8 ran in 0.83 of the time that 15 took, and 12 in 0.91.
constexpr unsigned besideWalkMost = 8;

// One step more of the listing, when there is more; false once it has
// ended, or memory ran out in it.
bool listOn(const ListMore& listMore, bool more) {
    return more && listMore() == WalkStep::listed;
}

// What runHere and runAlone are to do.
struct AloneRun {
    const ScanPlan& plan;
    const ListMore& listMore;
    bool listing;  // the plan has more to list
    Hashing hashing;
    const Deliver& deliver;
    Means* means;
    size_t from;  // the first file to read
};

// runJobs on the calling thread alone from file `run.from` on, a batch and
// two files at a time, through `run.means`, listing while there is more. A
// batch is read ahead as the workers' are. True when it stopped because
// memory ran out in a delivery.
bool runHere(const AloneRun& run) {
    const ScanPlan& plan = run.plan;
    Means* means = run.means;
    size_t index = run.from;
    bool listing = run.listing;
    for (;;) {
        for (;;) {
            size_t end = std::min(plan.files.size(), index + nextBatch(*means));
            // An odd file waits for the next listing, to be read in a pair.
            if (listing && (end - index) % 2 == 1) --end;
            if (end == index) break;
            copyClaim(plan, index, end, means);
            end = means->claim.end;
            while (index < end) {
                int count = index + 1 < end && !means->single ? 2 : 1;
                FileOutcome outcomes[2];
                readClaimed(index, count, run.hashing, means, outcomes);
                // Two files at once take a descriptor more than one: short
                // of it, the files are read one at a time from here on.
                if (count == 2 && (shortOfDescriptors(outcomes[0]) || shortOfDescriptors(outcomes[1]))) {
                    letGoOpen(means);
                    means->single = true;
                    if (shortOfDescriptors(outcomes[0])) continue;
                    count = 1;
                }
                for (int i = 0; i < count; ++i, ++index) {
                    Delivery delivery =
                        run.deliver({.index = index,
                                     .file = copiedNameOf(means->claim, index - means->claim.first),
                                     .outcome = outcomes[i],
                                     .noticesListed = plan.notices.size()});
                    if (delivery != Delivery::goOn) return delivery == Delivery::noMemory;
                }
            }
        }
        if (!listing) return false;
        listing = listOn(run.listMore, listing);
    }
}

// Runs on the calling thread when the pool can't be had, or has been let
// go, as runHere, reading as one thread reads; then frees its means.
bool runAlone(const AloneRun& run, SeenKeys* seen) {
    readBeside(run.means, 1, seen);
    bool noMemory = runHere(run);
    freeMeans(run.means);
    return noMemory;
}

// What runPool is to do.
struct PoolRun {
    ScanPlan* plan;
    const ListMore& listMore;  // empty: the plan is whole
    unsigned threads;
    bool threadsAsked;  // as JobsRun's
    bool apart;         // even one thread reads apart from the delivering one
    Hashing hashing;
    SeenKeys* seen;
    const Deliver& deliver;
    const WhileWaiting& whileWaiting;
};

// Lists on the calling thread, a step at a time, delivering what is ready
// between the steps from file `*index` on, while `*listing`; true when a
// step ran out, to be taken again alone.
bool deliverBetweenSteps(Shared* shared, const PoolRun& run, bool* listing, size_t* index,
                         Delivery* delivery) {
    while (*listing && *delivery == Delivery::goOn) {
        WalkStep step = listForWorkers(shared);
        if (step == WalkStep::noMemory || step == WalkStep::noDescriptors) return true;
        *listing = step == WalkStep::listed;
        while (*delivery == Delivery::goOn && deliverFrom(shared, *index, false, run.deliver,
                                                          run.whileWaiting, delivery) == Taken::delivered)
            if (*delivery == Delivery::goOn) ++*index;
    }
    return false;
}

// Delivers the rest in order from file `*index` on, waiting for each, until
// the listing has given no more or delivery stops.
void deliverRest(Shared* shared, const PoolRun& run, size_t* index, Delivery* delivery) {
    while (*delivery == Delivery::goOn &&
           deliverFrom(shared, *index, true, run.deliver, run.whileWaiting, delivery) == Taken::delivered)
        if (*delivery == Delivery::goOn) ++*index;
}

// runAlone for `run` from file `from` on, through `means`; `listing`
// says whether the plan has more to list.
bool runAloneFrom(const PoolRun& run, bool listing, Means* means, size_t from) {
    return runAlone({.plan = *run.plan,
                     .listMore = run.listMore,
                     .listing = listing,
                     .hashing = run.hashing,
                     .deliver = run.deliver,
                     .means = means,
                     .from = from},
                    run.seen);
}

// Workers started, with what they share.
struct Pool {
    std::unique_ptr<Worker[]> workers;  // null: none could be had, nor the first one's buffers
    std::unique_ptr<Shared> shared;     // null: no worker started
    unsigned started = 0;
};

// Starts up to `threads` workers for `run` on the plan as listed so far,
// `listing` when the walk goes on. Every buffer is got before a thread
// starts, and when a thread or its buffers can't be had the scan runs on
// those it has. With no thread started it runs on this one, as -j 1 would,
// through the first thread's means: buffers given back and asked for again
// could come from elsewhere and cost more, so that a limit would no longer
// leave the output as -j 1's. Without even the first thread's buffers it
// runs as -j 1 runs it, from what -j 1 holds: a walk that goes on beside it
// then meets the limit where -j 1 meets it.
void startPool(const PoolRun& run, bool listing, unsigned threads, Pool* pool) {
    ScanPlan* const plan = run.plan;
    pool->workers.reset(new (std::nothrow) Worker[threads]);
    if (!pool->workers) return;
    if (!readyMeans(&pool->workers[0].means)) {
        freeMeans(&pool->workers[0].means);
        pool->workers.reset();
        return;
    }
    pool->shared.reset(new (std::nothrow) Shared);
    Shared* shared = pool->shared.get();
    // A few files listed whole need no more slots than they are.
    if (shared != nullptr) {
        if (!listing) shared->window = std::clamp<size_t>(plan->files.size(), 1, windowSize);
        shared->slots.reset(new (std::nothrow) Slot[shared->window]);
    }
    if (shared != nullptr && shared->slots) {
        shared->plan = plan;
        shared->hashing = run.hashing;
        shared->listMore = &run.listMore;
        shared->threads = threads;
        shared->listed = plan->files.size();
        shared->listingEnded = !listing;
        shared->filesListed.store(plan->files.size());
        shared->noticesListed.store(plan->notices.size());
        shared->ending.store(listing ? ListingEnd::goesOn : ListingEnd::finished);
        plan->growing = &shared->planLock;
        pool->started = startWorkers(shared, pool->workers.get(), threads, run.seen);
    }
    if (pool->started == 0) {
        plan->growing = nullptr;
        pool->shared.reset();
        return;
    }
    std::lock_guard<std::mutex> hold(shared->planLock);
    shared->threads = pool->started;
}

// Runs the started `pool`: the walk lists on a thread of its own while
// this one delivers; when that thread can't be had, this one lists between
// deliveries. Then the workers are let go; what ran out beside them is
// taken again alone. As runPool.
bool runStarted(const PoolRun& run, bool listing, Pool* pool) {
    Shared& shared = *pool->shared;
    Means here;
    readBeside(&here, pool->started, run.seen);
    shared.here = &here;
    ThreadHandle walker;
    const bool apart = listing && startWalkApart(&shared, &walker);
    size_t index = 0;
    Delivery delivery = Delivery::goOn;
    bool listedOut = !apart && deliverBetweenSteps(&shared, run, &listing, &index, &delivery);
    if (!listedOut) deliverRest(&shared, run, &index, &delivery);
    stopWorkers(&shared, pool->workers.get(), pool->started);
    bool threw = false;
    if (apart) {
        joinThread(walker);
        const ListingEnd end = shared.ending.load();
        listing = end != ListingEnd::finished;
        listedOut = end == ListingEnd::noMemory || end == ListingEnd::noDescriptors;
        threw = end == ListingEnd::threw;
    }
    freeMeans(&here);
    run.plan->growing = nullptr;
    pool->shared.reset();
    Means* const first = &pool->workers[0].means;
    if (threw) {
        freeMeans(first);
        throw std::bad_alloc();  // as the listing would have thrown on this thread
    }
    // Memory or descriptors that ran out beside the threads may be there
    // for one: they are let go with all they hold, and the scan goes on as
    // -j 1 runs, the step, the file or the delivery that failed tried
    // again, so that what it prints is what -j 1 prints.
    if (listedOut || delivery == Delivery::noMemory || delivery == Delivery::noDescriptors)
        return runAloneFrom(run, listing, first, index);
    freeMeans(first);
    return false;
}

// runJobs without the counting: `run.whileWaiting` is called as the
// delivering thread waits. True when it stopped because memory ran out in
// a delivery.
bool runPool(const PoolRun& run) {
    ScanPlan* const plan = run.plan;
    // A few files are listed first, so that a scan of few starts no more
    // threads than it has files.
    bool listing = run.listMore != nullptr;
    while (listing && plan->files.size() < filesBeforeThreads) listing = listOn(run.listMore, listing);
    // And one step more, so that a walk that has ended says so: few large
    // files are then claimed in small batches, spread over every thread.
    listing = listOn(run.listMore, listing);
    unsigned threads = run.threads;
    if (!listing && threads > plan->files.size()) threads = unsigned(plan->files.size());
    if (listing && !run.threadsAsked) threads = std::min(threads, besideWalkMost);
    Pool pool;
    if (threads != 0 && (threads != 1 || run.apart)) startPool(run, listing, threads, &pool);
    if (pool.started != 0) return runStarted(run, listing, &pool);
    if (pool.workers) return runAloneFrom(run, listing, &pool.workers[0].means, 0);
    Means means;
    return runAloneFrom(run, listing, &means, 0);
}

// The delivering thread's side of runJobs: what it has taken of the plan
// and handed on.
struct Delivering {
    Delivered delivered;
    size_t nextNotice = 0;  // the first of the plan's notices not handed on
    size_t nextBefore = 0;  // where that one comes, when `nextKnown`
    bool nextKnown = false;
    std::vector<Notice> due;  // the notices handed on with the file being delivered
    // The directory found replaced, once it is: its files are passed over
    // from there on, whatever a thread found later.
    uint32_t replaced = noParent;
    DirectoryCache directory;  // of the file being delivered, read from the plan
    std::string made;          // a file's name taken from the plan, where it could not be copied
};

// Sets `delivering->due` to the plan's notices that come before file
// `index`, of the first `listed`, and returns the first after them; reads
// the plan only under its lock, and only when one may be due.
size_t takeDue(Delivering* delivering, const ScanPlan& plan, size_t index, size_t listed) {
    delivering->due.clear();
    size_t next = delivering->nextNotice;
    if (next >= listed || (delivering->nextKnown && delivering->nextBefore > index)) return next;
    std::unique_lock<std::mutex> hold = holdPlan(plan);
    delivering->nextBefore = plan.notices[next].before;
    delivering->nextKnown = true;
    for (; next < listed && plan.notices[next].before <= index; ++next)
        delivering->due.push_back(plan.notices[next]);
    return next;
}

// Notes that the notices before `next` are handed on.
void handedOn(Delivering* delivering, size_t next) {
    if (next == delivering->nextNotice) return;
    delivering->nextNotice = next;
    delivering->nextKnown = false;
}

// The file of `ready`: its name as its reader copied it or, where it
// could not, as the plan has it, and its directory's path; what is read of
// the plan is read under its lock.
DeliveredFile fileOf(Delivering* delivering, const ScanPlan& plan, const Ready& ready) {
    const CopiedName& copied = ready.file;
    const char* name = copied.name;
    if (name == nullptr || delivering->directory.index != copied.directory) {
        std::unique_lock<std::mutex> hold = holdPlan(plan);
        if (name == nullptr) name = delivering->made.assign(plannedName(plan, ready.index)).c_str();
        cachedDirectory(plan, copied.directory, &delivering->directory);
    }
    return {.index = ready.index,
            .directory = copied.directory,
            .directoryPath = delivering->directory.path,
            .name = name,
            .notices = {}};
}

}  // namespace

bool runJobs(const JobsRun& run) {
    const ScanPlan& plan = *run.plan;
    Progress* const progress = run.progress;
    Delivering delivering;
    bool noMemory = false;
    auto showWhereWeAre = [&] { showDelivered(progress, plan, &delivering.delivered); };
    const Deliver deliver = [&](const Ready& ready) {
        bool goOn = false;
        FileOutcome passedOver = {};
        passedOver.open = OpenStatus::skipped;
        const uint32_t directory = ready.file.directory;
        const bool replacedNow = ready.outcome.replaced && directory != delivering.replaced;
        const FileOutcome& outcome =
            directory == delivering.replaced || ready.outcome.replaced ? passedOver : ready.outcome;
        size_t next = 0;
        // Nothing of the delivering side changes until the file is delivered,
        // so that one delivered again finds it as it was.
        try {
            DeliveredFile file = fileOf(&delivering, plan, ready);
            next = takeDue(&delivering, plan, ready.index, ready.noticesListed);
            if (replacedNow) delivering.due.push_back(replacedNotice(file.directoryPath, ready.index));
            file.notices = delivering.due;
            goOn = run.deliver(file, outcome);
        } catch (const std::bad_alloc&) {
            if (run.deliverAgain) return Delivery::noMemory;
            noMemory = true;
            return Delivery::stop;
        }
        handedOn(&delivering, next);
        if (replacedNow) delivering.replaced = directory;
        countDelivered(&delivering.delivered, outcome);
        showWhereWeAre();
        return goOn ? Delivery::goOn : Delivery::stop;
    };
    // A line on a terminal follows a resize while a file takes long to read:
    // this thread then only delivers, waking ten times a second.
    const WhileWaiting whileWaiting = showWhereWeAre;
    bool ranOut = runPool({.plan = run.plan,
                           .listMore = run.listMore,
                           .threads = run.threads,
                           .threadsAsked = run.threadsAsked,
                           .apart = followsTerminal(progress),
                           .hashing = run.hashing,
                           .seen = run.seenKeys,
                           .deliver = deliver,
                           .whileWaiting = whileWaiting});
    return !noMemory && !ranOut;
}
