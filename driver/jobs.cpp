#include "driver/jobs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "driver/claim.h"

namespace {

// Called on the delivering thread about every tenth of a second while it waits.
using WhileWaiting = std::function<void()>;

// What delivering an outcome came to.
enum class Delivery {
    goOn,
    stop,           // the scan is to stop
    noMemory,       // memory ran out before the outcome changed anything
    noDescriptors,  // the file can't be read here for want of descriptors: nothing changed
};

// Delivers the outcome of file `index`.
using Deliver = std::function<Delivery(size_t index, const FileOutcome& outcome)>;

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

// Draws the progress line of the jobs of `plan` when it is due.
void showDelivered(Progress* progress, const ScanPlan& plan, Delivered* delivered) {
    if (plan.files.empty() || !progressDue(progress)) return;
    size_t index = delivered->files < plan.files.size() ? delivered->files : plan.files.size() - 1;
    showProgress(progress, delivered->files, plan.files.size(), delivered->bytes,
                 cachedDirectory(plan, plan.files[index].directory, &delivered->shown));
}

// Outcomes held at once: the workers run at most this far ahead of the
// delivering thread.
constexpr size_t windowSize = 4096;

// Deliveries between two wakings of the workers that wait for room: a
// waiting worker then finds room for many files at once, rather than each
// delivery waking every one of them to find room for one.
constexpr size_t roomStep = 256;

// Files listed before the threads start, unless the listing ends first: a
// scan of a few files then starts no more threads than it has files.
constexpr size_t filesBeforeThreads = 64;

// A worker's stack: it needs little, and a small one leaves the address
// space to the buffers under a limit.
constexpr size_t workerStack = 256 * 1024;

// One slot of the window: an outcome, and the index + 1 of the file whose
// outcome it holds once that is complete.
struct Slot {
    FileOutcome outcome;
    std::atomic<size_t> ready{0};
};

// What the workers and the delivering thread share. The plan grows only
// while `planLock` is held, and the workers read it only while they hold it.
struct Shared {
    const ScanPlan* plan;
    Hashing hashing;
    unsigned threads = 1;  // the workers started, under `planLock`
    std::unique_ptr<Slot[]> slots{new (std::nothrow) Slot[windowSize]};
    size_t listed = 0;                 // files the workers may claim, under `planLock`
    bool listingEnded = false;         // under `planLock`
    size_t claimed = 0;                // the next file no worker has claimed, under `planLock`
    int waitingForFiles = 0;           // under `planLock`
    std::atomic<size_t> delivered{0};  // files delivered so far
    std::atomic<bool> stopping{false};
    std::atomic<unsigned> reading{0};       // workers that have not ended
    Means* here = nullptr;                  // the delivering thread's, for files read again there
    bool hereReady = false;                 // `here` has its buffers
    std::atomic<size_t> awaited{SIZE_MAX};  // the file the delivering thread sleeps on
    std::atomic<int> waitingForRoom{0};
    std::mutex lock;
    std::condition_variable outcomeReady;
    std::condition_variable roomFree;
    std::mutex planLock;
    std::condition_variable moreListed;
};

// Files to claim at once when `unclaimed` are listed and not claimed and
// the listing has `ended`: the most while it goes on, then some eight
// batches a thread, in pairs, so that few large files still spread over
// every thread.
size_t batchFor(size_t unclaimed, bool ended, unsigned threads) {
    if (!ended) return largestBatch;
    // Too few left for a pair each: one at a time, so that no thread idles
    // at the end while another reads two.
    if (unclaimed < 2 * size_t(threads)) return 1;
    return std::min(largestBatch, std::max<size_t>(2, unclaimed / (8 * size_t(threads))) & ~size_t(1));
}

// Claims the next files into `means`, waiting for the listing when it has
// given none yet; false once every file is claimed and the listing has
// ended, or the scan stops.
bool claimFiles(Shared* shared, Means* means) {
    std::unique_lock<std::mutex> hold(shared->planLock);
    for (;;) {
        if (shared->stopping.load()) return false;
        if (shared->claimed < shared->listed) {
            size_t first = shared->claimed;
            size_t end = std::min(shared->listed, first + batchFor(shared->listed - first,
                                                                   shared->listingEnded, shared->threads));
            shared->claimed = end;
            copyClaim(*shared->plan, first, end, means);
            return true;
        }
        if (shared->listingEnded) return false;
        ++shared->waitingForFiles;
        shared->moreListed.wait(hold);
        --shared->waitingForFiles;
    }
}

// Waits until file `index` fits the window; false when the scan stops first.
// The delivering thread wakes the waiters only every roomStep deliveries and
// before it waits itself, so a worker may sleep a little past the moment its
// file fits: the window then still holds work enough for every thread.
bool waitForRoom(Shared* shared, size_t index) {
    if (index < shared->delivered.load() + windowSize) return true;
    std::unique_lock<std::mutex> hold(shared->lock);
    ++shared->waitingForRoom;
    shared->roomFree.wait(
        hold, [&] { return index < shared->delivered.load() + windowSize || shared->stopping.load(); });
    --shared->waitingForRoom;
    return !shared->stopping.load();
}

// Wakes the workers that wait for room in the window. The lock is taken
// only to order the wake after their check; they are woken once it is
// free, so that they don't wake only to wait for it.
void wakeForRoom(Shared* shared) {
    { std::lock_guard<std::mutex> hold(shared->lock); }
    shared->roomFree.notify_all();
}

// Fills the slot of file `index` and wakes the delivering thread if it waits for it.
void fill(Shared* shared, size_t index, const FileOutcome& outcome) {
    Slot& slot = shared->slots[index % windowSize];
    slot.outcome = outcome;
    slot.ready.store(index + 1);
    if (shared->awaited.load() == index) {
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->outcomeReady.notify_one();
    }
}

// One worker: the shared state, its means, got before it starts, and its thread.
struct Worker {
    Shared* shared;
    Means means;
    ThreadHandle thread;
};

// Reads the files claimed into `means` and fills their slots; false when
// the thread is to read no more: the scan stops, or descriptors ran short
// even for one file, whose slot and those of the rest of the claim then
// say so, for the delivering thread to read them again.
bool readClaim(Shared* shared, Means* means) {
    const size_t end = means->claim.end;
    size_t index = means->claim.first;
    while (index < end && !shared->stopping.load()) {
        int count = index + 1 < end && !means->single ? 2 : 1;
        if (!waitForRoom(shared, index + size_t(count) - 1)) return false;
        FileOutcome outcomes[2];
        readClaimed(index, count, shared->hashing, means, outcomes);
        int kept = 0;  // the outcomes that are the files' own
        while (kept < count && !shortOfDescriptors(outcomes[kept])) ++kept;
        for (int i = 0; i < kept; ++i) fill(shared, index + size_t(i), outcomes[i]);
        index += size_t(kept);
        if (kept == count) continue;
        // The directory is let go, and what holding it said forgotten, so
        // that the next try holds it afresh.
        letGo(&means->held);
        if (count == 2) {
            means->single = true;
            continue;
        }
        for (; index < end; ++index) {
            if (!waitForRoom(shared, index)) return false;
            fill(shared, index, outcomes[0]);
        }
        return false;
    }
    return !shared->stopping.load();
}

void work(void* worker) {
    prepareWorkerThread();
    Shared* shared = static_cast<Worker*>(worker)->shared;
    Means& means = static_cast<Worker*>(worker)->means;
    while (claimFiles(shared, &means) && readClaim(shared, &means)) {
    }
    letGo(&means.held);
    // The last to end wakes the delivering thread, which may wait for a
    // file that no worker will read now.
    if (shared->reading.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->outcomeReady.notify_one();
    }
}

// One step more of the listing, when there is more; false once it has
// ended, or memory ran out in it.
bool listOn(const ListMore& listMore, bool more) {
    return more && listMore() == WalkStep::listed;
}

// runJobs on the calling thread alone from file `index` on, a batch and
// two files at a time, through `means`, listing while there is more;
// `listing` says whether there is. A batch is read ahead as the workers'
// are. True when it stopped because memory ran out in a delivery.
bool runHere(const ScanPlan& plan, const ListMore& listMore, bool listing, Hashing hashing,
             const Deliver& deliver, Means* means, size_t index = 0) {
    for (;;) {
        for (;;) {
            size_t end = std::min(plan.files.size(), index + largestBatch);
            // An odd file waits for the next listing, to be read in a pair.
            if (listing && (end - index) % 2 == 1) --end;
            if (end == index) break;
            copyClaim(plan, index, end, means);
            while (index < end) {
                int count = index + 1 < end && !means->single ? 2 : 1;
                FileOutcome outcomes[2];
                readClaimed(index, count, hashing, means, outcomes);
                // Two files at once take a descriptor more than one: short
                // of it, the files are read one at a time from here on.
                if (count == 2 && (shortOfDescriptors(outcomes[0]) || shortOfDescriptors(outcomes[1]))) {
                    letGo(&means->held);
                    means->single = true;
                    if (shortOfDescriptors(outcomes[0])) continue;
                    count = 1;
                }
                for (int i = 0; i < count; ++i, ++index) {
                    Delivery delivery = deliver(index, outcomes[i]);
                    if (delivery != Delivery::goOn) return delivery == Delivery::noMemory;
                }
            }
        }
        if (!listing) return false;
        listing = listOn(listMore, listing);
    }
}

// Runs on the calling thread when the pool can't be had, or has been let
// go, through `means`, from file `index` on; as runHere.
bool runAlone(const ScanPlan& plan, const ListMore& listMore, bool listing, Hashing hashing,
              const Deliver& deliver, Means* means, size_t index = 0) {
    bool noMemory = runHere(plan, listMore, listing, hashing, deliver, means, index);
    freeMeans(means);
    return noMemory;
}

// Sets `outcome` to that of file `index`, read on the delivering thread
// for a worker that had no descriptor for it; false when this thread can't
// read it either, for want of descriptors or of memory for its buffers.
bool readAgain(Shared* shared, size_t index, FileOutcome* outcome) {
    Means* means = shared->here;
    if (!shared->hereReady && !(shared->hereReady = readyMeans(means))) return false;
    // This thread is the one that lists: the plan holds still while it reads it.
    copyClaim(*shared->plan, index, index + 1, means);
    readClaimed(index, 1, shared->hashing, means, outcome);
    return !shortOfDescriptors(*outcome);
}

// Delivers file `index` from its slot once it is there, waiting when
// `wait`; false when it is not there and `wait` is false. Sets `delivery`
// to what delivering it came to: noDescriptors, without delivering, when
// the file is to be read on this thread alone.
bool deliverFrom(Shared* shared, size_t index, bool wait, const Deliver& deliver,
                 const WhileWaiting& whileWaiting, Delivery* delivery) {
    Slot& slot = shared->slots[index % windowSize];
    while (slot.ready.load() != index + 1) {
        // Every worker ended for want of descriptors: the file is read here.
        if (shared->reading.load() == 0 && slot.ready.load() != index + 1) {
            *delivery = Delivery::noDescriptors;
            return true;
        }
        if (!wait) return false;
        // The workers that wait for room may be the ones it waits for.
        if (shared->waitingForRoom.load() != 0) wakeForRoom(shared);
        std::unique_lock<std::mutex> hold(shared->lock);
        shared->awaited.store(index);
        if (slot.ready.load() != index + 1)
            shared->outcomeReady.wait_for(hold, std::chrono::milliseconds(100));
        shared->awaited.store(SIZE_MAX);
        hold.unlock();
        whileWaiting();
    }
    FileOutcome again;
    if (shortOfDescriptors(slot.outcome) && !readAgain(shared, index, &again)) {
        *delivery = Delivery::noDescriptors;
        return true;
    }
    *delivery = deliver(index, shortOfDescriptors(slot.outcome) ? again : slot.outcome);
    if (*delivery != Delivery::goOn) return true;  // the caller stops the workers
    shared->delivered.store(index + 1);
    if ((index + 1) % roomStep == 0 && shared->waitingForRoom.load() != 0) wakeForRoom(shared);
    return true;
}

// Lists one step more, and lets the workers claim what it gave; what the
// step came to. The walk holds the plan's lock only while it adds to the
// plan, not while it lists.
WalkStep listForWorkers(Shared* shared, const ListMore& listMore) {
    WalkStep step = shared->stopping.load() ? WalkStep::finished : listMore();
    if (step == WalkStep::noMemory || step == WalkStep::noDescriptors)
        return step;  // the caller stops the workers
    bool more = step == WalkStep::listed;
    std::lock_guard<std::mutex> hold(shared->planLock);
    size_t added = shared->plan->files.size() - shared->listed;
    shared->listed += added;
    shared->listingEnded = !more;
    // As many waiting workers woken as there are batches to claim, and all at the end.
    if (!more) {
        shared->moreListed.notify_all();
    } else {
        for (size_t woken = 0; woken < added && int(woken / largestBatch) < shared->waitingForFiles;
             woken += largestBatch)
            shared->moreListed.notify_one();
    }
    return step;
}

// Stops the `started` workers of `shared` and waits for them to end,
// releasing what each but the first held.
void stopWorkers(Shared* shared, Worker* workers, unsigned started) {
    {
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->stopping.store(true);
        shared->roomFree.notify_all();
    }
    {
        std::lock_guard<std::mutex> hold(shared->planLock);
        shared->moreListed.notify_all();
    }
    for (unsigned i = 0; i < started; ++i) {
        joinThread(workers[i].thread);
        if (i != 0) freeMeans(&workers[i].means);
    }
}

// Starts up to `threads` workers on `shared`, the first with the means it
// has got, the others getting theirs first, noting keys in `seen`; the
// count started.
unsigned startWorkers(Shared* shared, Worker* workers, unsigned threads, SeenKeys* seen) {
    unsigned started = 0;
    for (; started < threads; ++started) {
        Worker& worker = workers[started];
        worker.shared = shared;
        readBeside(&worker.means, threads, seen);
        shared->reading.fetch_add(1);
        if ((started != 0 && !readyMeans(&worker.means)) ||
            !startThread(work, &worker, workerStack, &worker.thread)) {
            shared->reading.fetch_sub(1);
            if (started != 0) freeMeans(&worker.means);
            break;
        }
    }
    return started;
}

// What each file's reading hashes, and the keys it notes.
struct Reading {
    Hashing hashing;
    SeenKeys* seen;
};

// runJobs without the counting: `whileWaiting` is called as the delivering
// thread waits. With `apart`, even one thread reads apart from this one.
// True when it stopped because memory ran out in a delivery.
bool runPool(ScanPlan* plan, const ListMore& listMore, unsigned threads, bool apart, Reading reading,
             const Deliver& deliver, const WhileWaiting& whileWaiting) {
    const Hashing hashing = reading.hashing;
    SeenKeys* const seen = reading.seen;
    // A few files are listed first, so that a scan of few starts no more
    // threads than it has files.
    bool listing = listMore != nullptr;
    while (listing && plan->files.size() < filesBeforeThreads) listing = listOn(listMore, listing);
    // And one step more, so that a walk that has ended says so: few large
    // files are then claimed in small batches, spread over every thread.
    listing = listOn(listMore, listing);
    if (!listing && threads > plan->files.size()) threads = unsigned(plan->files.size());
    if (threads == 0 || (threads == 1 && !apart)) {
        Means means;
        readBeside(&means, 1, seen);
        return runAlone(*plan, listMore, listing, hashing, deliver, &means);
    }
    // Every buffer is got before a thread starts, and when a thread or its
    // buffers can't be had the scan runs on those it has. With none at all
    // it runs on this one, as -j 1 would, through the first thread's means:
    // buffers given back and asked for again could come from elsewhere and
    // cost more, so that a limit would no longer leave the output as -j 1's.
    std::unique_ptr<Worker[]> workers(new (std::nothrow) Worker[threads]);
    if (!workers) {
        Means means;
        readBeside(&means, 1, seen);
        return runAlone(*plan, listMore, listing, hashing, deliver, &means);
    }
    std::unique_ptr<Shared> owned;
    if (readyMeans(&workers[0].means)) owned.reset(new (std::nothrow) Shared);
    unsigned started = 0;
    if (owned && owned->slots) {
        owned->plan = plan;
        owned->hashing = hashing;
        owned->threads = threads;
        owned->listed = plan->files.size();
        owned->listingEnded = !listing;
        plan->growing = &owned->planLock;
        started = startWorkers(owned.get(), workers.get(), threads, seen);
    }
    if (started == 0) {
        plan->growing = nullptr;
        owned.reset();
        readBeside(&workers[0].means, 1, seen);
        return runAlone(*plan, listMore, listing, hashing, deliver, &workers[0].means);
    }
    Shared& shared = *owned;
    {
        std::lock_guard<std::mutex> hold(shared.planLock);
        shared.threads = started;
    }
    Means here;
    readBeside(&here, started, seen);
    shared.here = &here;

    // While the listing goes on, what is ready is delivered between its
    // steps; then the rest, in order, waiting for each.
    size_t index = 0;
    Delivery delivery = Delivery::goOn;
    bool listedOut = false;  // a step of the listing is to be taken again alone
    while (listing && delivery == Delivery::goOn) {
        WalkStep step = listForWorkers(&shared, listMore);
        listedOut = step == WalkStep::noMemory || step == WalkStep::noDescriptors;
        if (listedOut) break;
        listing = step == WalkStep::listed;
        while (delivery == Delivery::goOn && index < plan->files.size() &&
               deliverFrom(&shared, index, false, deliver, whileWaiting, &delivery))
            if (delivery == Delivery::goOn) ++index;
    }
    while (!listedOut && delivery == Delivery::goOn && index < plan->files.size() &&
           deliverFrom(&shared, index, true, deliver, whileWaiting, &delivery))
        if (delivery == Delivery::goOn) ++index;
    stopWorkers(&shared, workers.get(), started);
    freeMeans(&here);
    plan->growing = nullptr;
    owned.reset();
    // Memory or descriptors that ran out beside the threads may be there
    // for one: they are let go with all they hold, and the scan goes on as
    // -j 1 runs, the step, the file or the delivery that failed tried
    // again, so that what it prints is what -j 1 prints.
    readBeside(&workers[0].means, 1, seen);
    if (listedOut || delivery == Delivery::noMemory || delivery == Delivery::noDescriptors)
        return runAlone(*plan, listMore, listing, hashing, deliver, &workers[0].means, index);
    freeMeans(&workers[0].means);
    return false;
}

}  // namespace

bool runJobs(const JobsRun& run) {
    ScanPlan* const plan = run.plan;
    const DeliverOutcome& deliver = run.deliver;
    const bool deliverAgain = run.deliverAgain;
    Progress* const progress = run.progress;
    Delivered delivered;
    bool noMemory = false;
    // The directory found replaced, once it is: its files are passed over
    // from there on, whatever a thread found later.
    uint32_t replaced = noParent;
    auto showWhereWeAre = [&] { showDelivered(progress, *plan, &delivered); };
    // A line on a terminal follows a resize while a file takes long to read:
    // this thread then only delivers, waking ten times a second.
    bool ranOut = runPool(
        plan, run.listMore, run.threads, followsTerminal(progress),
        {.hashing = run.hashing, .seen = run.seenKeys},
        [&](size_t index, const FileOutcome& read) {
            bool goOn = false;
            FileOutcome passedOver = {};
            passedOver.open = OpenStatus::skipped;
            const uint32_t directory = plan->files[index].directory;
            const FileOutcome& outcome = directory == replaced || read.replaced ? passedOver : read;
            try {
                if (read.replaced && directory != replaced) {
                    noteReplaced(plan, directory, index);
                    replaced = directory;
                }
                goOn = deliver(index, outcome);
            } catch (const std::bad_alloc&) {
                if (deliverAgain) return Delivery::noMemory;
                noMemory = true;
                return Delivery::stop;
            }
            countDelivered(&delivered, outcome);
            showWhereWeAre();
            return goOn ? Delivery::goOn : Delivery::stop;
        },
        showWhereWeAre);
    return !noMemory && !ranOut;
}
