#include "driver/window.h"

#include <algorithm>
#include <chrono>

namespace {

// Deliveries between two wakings of the workers that wait for room: a
// waiting worker then finds room for many files at once, rather than each
// delivery waking every one of them to find room for one.
constexpr size_t roomStep = 256;

// A worker's stack: it needs little, and a small one leaves the address
// space to the buffers under a limit.
constexpr size_t workerStack = 256 * 1024;

// The walk's stack: it lists a directory at a time, holding no directory
// open as it descends, so it needs little more than a worker.
constexpr size_t walkStack = 512 * 1024;

// Files a worker claims at once when the files it read last were small
// and the next are in a directory it does not hold, at most: the rest of
// that directory, so that it holds it once rather than once a batch,
// while the others claim the directories after it. They are copied from
// the plan a batch at a time, so that a worker's means stay as they are.
constexpr size_t directoryClaimMost = 128;

// The texel bytes a batch's files read on average, at most, for its worker
// to claim the rest of a directory next.
constexpr uint64_t smallFileBytes = 16 * 1024;

// What a worker may claim at once.
struct Reach {
    size_t unclaimed;  // files listed and not claimed
    bool ended;        // the listing has ended
    unsigned threads;
    size_t most;  // largestBatch, or directoryClaimMost: see there
};

// Files to claim at once: the most while the listing goes on, then some
// eight claims a thread, in pairs, so that few large files still spread
// over every thread.
size_t claimSize(const Reach& reach) {
    if (!reach.ended) return reach.most;
    // Too few left for a pair each: one at a time, so that no thread idles
    // at the end while another reads two.
    if (reach.unclaimed < 2 * size_t(reach.threads)) return 1;
    return std::min(reach.most,
                    std::max<size_t>(2, reach.unclaimed / (8 * size_t(reach.threads))) & ~size_t(1));
}

// Where the files `first` to `end` of `plan` that share the first one's
// directory end.
size_t directoryEnd(const ScanPlan& plan, size_t first, size_t end) {
    const uint32_t directory = plan.files[first].directory;
    for (size_t index = first + 1; index < end; ++index)
        if (plan.files[index].directory != directory) return index;
    return end;
}

// Claims the next files for `worker` and copies the first batch of them
// into its means, waiting for the listing when it has given none yet; or
// copies the next batch of those it has claimed. False once every file is
// claimed and the listing has ended, or the scan stops. After small files
// a claim takes the rest of a directory not held: a worker then holds it
// once.
bool claimFiles(Shared* shared, Worker* worker) {
    Means* means = &worker->means;
    // Small files that were waited for are copied, and opened ahead, many at a time.
    const size_t batch = worker->readSmall ? nextBatch(*means) : largestBatch;
    std::unique_lock<std::mutex> hold(shared->planLock);
    for (;;) {
        if (shared->stopping.load()) return false;
        if (worker->claimedEnd > means->claim.end) {
            const size_t first = means->claim.end;
            copyClaim(*shared->plan, first, std::min(worker->claimedEnd, first + batch), means);
            return true;
        }
        if (shared->claimed < shared->listed) {
            const size_t first = shared->claimed;
            const bool wide = worker->readSmall && !holds(means->held, shared->plan->files[first].directory);
            const size_t size = claimSize({.unclaimed = shared->listed - first,
                                           .ended = shared->listingEnded,
                                           .threads = shared->threads,
                                           .most = wide ? directoryClaimMost : batch});
            size_t end = std::min(shared->listed, first + size);
            // While the listing goes on, and whenever it is more than a
            // batch, a claim keeps to one directory: its worker holds it once.
            if (!shared->listingEnded || size > batch) end = directoryEnd(*shared->plan, first, end);
            shared->claimed = end;
            worker->claimedEnd = end;
            copyClaim(*shared->plan, first, std::min(end, first + batch), means);
            // A worker that claims wakes the next one while files are left,
            // so that the walk wakes one at a time, and a batch wakes one.
            const bool more = shared->listed > end && shared->waitingForFiles > 0;
            hold.unlock();
            if (more) shared->moreListed.notify_one();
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
    if (index < shared->delivered.load() + shared->window) return true;
    std::unique_lock<std::mutex> hold(shared->lock);
    ++shared->waitingForRoom;
    shared->roomFree.wait(
        hold, [&] { return index < shared->delivered.load() + shared->window || shared->stopping.load(); });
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

// Fills the slot of file `index` with `outcome` and the file's name,
// `copied` from its claim, and wakes the delivering thread if it waits for
// it. The name is copied into the slot, so that delivery reads nothing of
// the growing plan for it.
void fill(Shared* shared, size_t index, const FileOutcome& outcome, const CopiedName& copied) {
    Slot& slot = shared->slots[index % shared->window];
    slot.outcome = outcome;
    slot.copied = copied;
    if (slot.copied.name != nullptr) {
        try {
            slot.name.assign(slot.copied.name);
            slot.copied.name = slot.name.c_str();
        } catch (const std::bad_alloc&) {
            slot.copied.name = nullptr;  // delivery takes it from the plan, under its lock
        }
    }
    slot.ready.store(index + 1);
    // The lock orders the wake after the delivering thread's check; it is
    // woken once the lock is free, so that it doesn't wake only to wait for it.
    if (shared->awaited.load() == index) {
        { std::lock_guard<std::mutex> hold(shared->lock); }
        shared->outcomeReady.notify_one();
    }
}

// Reads the batch of files copied into `worker`'s means and fills their
// slots; false when the thread is to read no more: the scan stops, or
// descriptors ran short even for one file, whose slot and those of the
// rest of what the worker claimed then say so, for the delivering thread
// to read them again (by their plan's names: none is copied).
bool readClaim(Shared* shared, Worker* worker) {
    Means* means = &worker->means;
    const size_t end = means->claim.end;
    const size_t first = means->claim.first;
    size_t index = first;
    uint64_t texels = 0;  // read by the batch's files
    while (index < end && !shared->stopping.load()) {
        int count = index + 1 < end && !means->single ? 2 : 1;
        if (!waitForRoom(shared, index + size_t(count) - 1)) return false;
        FileOutcome outcomes[2];
        readClaimed(index, count, shared->hashing, means, outcomes);
        int kept = 0;  // the outcomes that are the files' own
        while (kept < count && !shortOfDescriptors(outcomes[kept])) ++kept;
        for (int i = 0; i < kept; ++i) {
            fill(shared, index + size_t(i), outcomes[i],
                 copiedNameOf(means->claim, index + size_t(i) - first));
            if (headerRead(outcomes[i])) texels += outcomes[i].print.texelsRead;
        }
        index += size_t(kept);
        if (kept == count) continue;
        // The directory is let go, and what holding it said forgotten, so
        // that the next try holds it afresh; so are the files opened ahead,
        // whose descriptors reading needs more.
        letGoOpen(means);
        if (count == 2) {
            means->single = true;
            continue;
        }
        for (; index < worker->claimedEnd; ++index) {
            if (!waitForRoom(shared, index)) return false;
            fill(shared, index, outcomes[0], {.directory = noParent, .name = nullptr});
        }
        return false;
    }
    worker->readSmall = texels <= smallFileBytes * (index - first);
    return !shared->stopping.load();
}

void work(void* worker) {
    prepareWorkerThread();
    Worker* self = static_cast<Worker*>(worker);
    Shared* shared = self->shared;
    while (claimFiles(shared, self) && readClaim(shared, self)) {
    }
    letGoOpen(&self->means);
    // The last to end wakes the delivering thread, which may wait for a
    // file that no worker will read now.
    if (shared->reading.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->outcomeReady.notify_one();
    }
}

// Sets `outcome` to that of file `index`, read on the delivering thread
// for a worker that had no descriptor for it; false when this thread can't
// read it either, for want of descriptors or of memory for its buffers.
bool readAgain(Shared* shared, size_t index, FileOutcome* outcome) {
    Means* means = shared->here;
    if (!shared->hereReady && !(shared->hereReady = readyMeans(means))) return false;
    {
        std::lock_guard<std::mutex> hold(shared->planLock);
        copyClaim(*shared->plan, index, index + 1, means);
    }
    readClaimed(index, 1, shared->hashing, means, outcome);
    return !shortOfDescriptors(*outcome);
}

// Lists step after step on the walk's own thread, the Shared `argument`'s,
// until the listing ends or the scan stops, then says how it ended.
void walkApart(void* argument) {
    Shared* shared = static_cast<Shared*>(argument);
    ListingEnd end = ListingEnd::stopped;
    while (!shared->stopping.load()) {
        WalkStep step = WalkStep::finished;
        try {
            step = (*shared->listMore)();
        } catch (const std::bad_alloc&) {
            end = ListingEnd::threw;
            break;
        }
        if (step == WalkStep::noMemory || step == WalkStep::noDescriptors) {
            end = step == WalkStep::noMemory ? ListingEnd::noMemory : ListingEnd::noDescriptors;
            break;
        }
        handOver(shared, step == WalkStep::finished);
        if (step == WalkStep::finished) {
            end = ListingEnd::finished;
            break;
        }
    }
    shared->ending.store(end);
    std::lock_guard<std::mutex> hold(shared->lock);
    shared->outcomeReady.notify_one();
}

}  // namespace

CopiedName copiedNameOf(const Claim& claim, size_t at) {
    const ClaimedFile& file = claimedFile(claim, at);
    return {.directory = file.directory, .name = file.noPath ? nullptr : file.path.c_str() + file.nameStart};
}

void handOver(Shared* shared, bool ended) {
    std::unique_lock<std::mutex> hold(shared->planLock);
    shared->listed = shared->plan->files.size();
    shared->listingEnded = ended;
    shared->filesListed.store(shared->listed);
    shared->noticesListed.store(shared->plan->notices.size());
    // Waking costs the waker more than the woken, and the walk is what the
    // readers wait for: it wakes one worker that waits, and only for a file
    // to claim; that one wakes the next (claimFiles). All at the end. Each
    // is woken once the lock is free, so that it doesn't wake only to wait for it.
    const bool wake = shared->waitingForFiles > 0 && shared->claimed < shared->listed;
    hold.unlock();
    if (ended) {
        shared->moreListed.notify_all();
    } else if (wake) {
        shared->moreListed.notify_one();
    }
}

WalkStep listForWorkers(Shared* shared) {
    WalkStep step = shared->stopping.load() ? WalkStep::finished : (*shared->listMore)();
    if (step == WalkStep::noMemory || step == WalkStep::noDescriptors)
        return step;  // the caller stops the workers
    handOver(shared, step == WalkStep::finished);
    if (step == WalkStep::finished) shared->ending.store(ListingEnd::finished);
    return step;
}

bool startWalkApart(Shared* shared, ThreadHandle* thread) {
    return startThread(walkApart, shared, walkStack, thread);
}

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

Taken deliverFrom(Shared* shared, size_t index, bool wait, const Deliver& deliver,
                  const WhileWaiting& whileWaiting, Delivery* delivery) {
    Slot& slot = shared->slots[index % shared->window];
    while (slot.ready.load() != index + 1) {
        // The ending is asked first, so that the files it counts are all the listing gives.
        if (shared->ending.load() != ListingEnd::goesOn && index >= shared->filesListed.load())
            return Taken::noMore;
        // Every worker ended for want of descriptors: the file is read here.
        if (shared->reading.load() == 0 && index < shared->filesListed.load() &&
            slot.ready.load() != index + 1) {
            *delivery = Delivery::noDescriptors;
            return Taken::delivered;
        }
        if (!wait) return Taken::notReady;
        // The workers that wait for room may be the ones it waits for.
        if (shared->waitingForRoom.load() != 0) wakeForRoom(shared);
        std::unique_lock<std::mutex> hold(shared->lock);
        shared->awaited.store(index);
        // Under the lock, so that the walk's ending, said under it, is not missed.
        const bool listedOut =
            shared->ending.load() != ListingEnd::goesOn && index >= shared->filesListed.load();
        if (slot.ready.load() != index + 1 && !listedOut)
            shared->outcomeReady.wait_for(hold, std::chrono::milliseconds(100));
        shared->awaited.store(SIZE_MAX);
        hold.unlock();
        whileWaiting();
    }
    const size_t noticesListed = shared->noticesListed.load();
    FileOutcome again;
    if (shortOfDescriptors(slot.outcome)) {
        if (!readAgain(shared, index, &again)) {
            *delivery = Delivery::noDescriptors;
            return Taken::delivered;
        }
        *delivery = deliver({.index = index,
                             .file = copiedNameOf(shared->here->claim, 0),
                             .outcome = again,
                             .noticesListed = noticesListed});
    } else {
        *delivery = deliver(
            {.index = index, .file = slot.copied, .outcome = slot.outcome, .noticesListed = noticesListed});
    }
    if (*delivery != Delivery::goOn) return Taken::delivered;  // the caller stops the workers
    shared->delivered.store(index + 1);
    if ((index + 1) % roomStep == 0 && shared->waitingForRoom.load() != 0) wakeForRoom(shared);
    return Taken::delivered;
}
