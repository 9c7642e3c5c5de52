#include "driver/jobs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Called on the delivering thread about every tenth of a second while it waits.
using WhileWaiting = std::function<void()>;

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

// Files a worker claims at a time, at most: enough that claiming costs
// little beside small files, few enough that few large files still spread
// over every thread.
constexpr size_t largestBatch = 16;

// A thread's means of reading: two readers, for two files at a time, and
// the paths being read.
struct Means {
    TextureReader readers[2] = {textureReader(), textureReader()};
    std::string paths[2];
    DirectoryCache directory;
};

// Sets `outcomes` to those of files `index` and, when `count` is 2, the one
// after it, of `plan`, reading the two at once.
void planOutcomes(const ScanPlan& plan, size_t index, int count, bool with16, Means* means,
                  FileOutcome outcomes[2]) {
    try {
        for (int i = 0; i < count; ++i) {
            const PlannedFile& file = plan.files[index + size_t(i)];
            means->paths[i].assign(cachedDirectory(plan, file.directory, &means->directory));
            extendPath(&means->paths[i], plannedName(plan, index + size_t(i)));
        }
        if (count == 1) {
            outcomes[0] =
                fingerprintFile(means->paths[0].c_str(), plan.files[index].kind, with16, &means->readers[0]);
        } else {
            TextureReader* readers[2] = {&means->readers[0], &means->readers[1]};
            fingerprintFilePair(means->paths[0].c_str(), plan.files[index].kind, means->paths[1].c_str(),
                                plan.files[index + 1].kind, with16, readers, outcomes);
        }
    } catch (const std::bad_alloc&) {
        for (int i = 0; i < count; ++i) {
            outcomes[i] = {};
            outcomes[i].open = OpenStatus::failed;
            outcomes[i].error = ENOMEM;
        }
    }
}

// Room kept in each path for its directory and name, so that a worker
// rarely allocates.
constexpr size_t pathRoom = 1024;

// A worker's stack: it needs little, and a small one leaves the address
// space to the buffers under a limit.
constexpr size_t workerStack = 256 * 1024;

// Gets what `means` will need before its thread starts; false when memory is short.
bool readyMeans(Means* means) {
    try {
        for (std::string& path : means->paths) path.reserve(pathRoom);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return reserveTextureBuffer(&means->readers[0]) && reserveTextureBuffer(&means->readers[1]);
}

// Releases what `means` holds.
void freeMeans(Means* means) {
    freeTexture(&means->readers[0]);
    freeTexture(&means->readers[1]);
}

// One slot of the window: an outcome, and the index + 1 of the file whose
// outcome it holds once that is complete.
struct Slot {
    FileOutcome outcome;
    std::atomic<size_t> ready{0};
};

// What the workers and the delivering thread share.
struct Shared {
    const ScanPlan* plan;
    bool with16;
    std::unique_ptr<Slot[]> slots{new (std::nothrow) Slot[windowSize]};
    size_t batch = 2;                  // files claimed at a time, an even count
    std::atomic<size_t> claimed{0};    // the next file no worker has claimed
    std::atomic<size_t> delivered{0};  // files delivered so far
    std::atomic<bool> stopping{false};
    std::atomic<size_t> awaited{SIZE_MAX};  // the file the delivering thread sleeps on
    std::atomic<int> waitingForRoom{0};
    std::mutex lock;
    std::condition_variable outcomeReady;
    std::condition_variable roomFree;
};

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

// Wakes the workers that wait for room in the window.
void wakeForRoom(Shared* shared) {
    std::lock_guard<std::mutex> hold(shared->lock);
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

// On a disk that has to be waited for, starts the reading of the files of
// the batch `first` to `end` of `plan` at once, so that the device has many
// reads to serve rather than one a thread. Only when the batch's first file
// is not in memory: hints on files already there cost more than they save.
void readBatchAhead(const ScanPlan& plan, size_t first, size_t end, Means* means) {
    try {
        std::string& path = means->paths[0];
        for (size_t index = first; index < end; ++index) {
            const PlannedFile& file = plan.files[index];
            if (file.kind != EntryKind::regular) continue;
            path.assign(cachedDirectory(plan, file.directory, &means->directory))
                .append("/")
                .append(plannedName(plan, index));
            if (index == first && !readWouldWait(path.c_str())) return;
            readAhead(path.c_str(), texelPieceSize);
        }
    } catch (const std::bad_alloc&) {
        // A hint only: the files are read all the same.
    }
}

void work(void* worker) {
    prepareWorkerThread();
    Shared* shared = static_cast<Worker*>(worker)->shared;
    Means& means = static_cast<Worker*>(worker)->means;
    const size_t total = shared->plan->files.size();
    while (!shared->stopping.load()) {
        size_t first = shared->claimed.fetch_add(shared->batch);
        if (first >= total) break;
        size_t end = first + shared->batch < total ? first + shared->batch : total;
        readBatchAhead(*shared->plan, first, end, &means);
        for (size_t index = first; index < end && !shared->stopping.load(); index += 2) {
            int count = index + 1 < end ? 2 : 1;
            if (!waitForRoom(shared, index + size_t(count) - 1)) break;
            FileOutcome outcomes[2];
            planOutcomes(*shared->plan, index, count, shared->with16, &means, outcomes);
            for (int i = 0; i < count; ++i) fill(shared, index + size_t(i), outcomes[i]);
        }
    }
}

// runJobs on the calling thread alone, two files at a time, through `means`.
void runHere(const ScanPlan& plan, bool with16, const DeliverOutcome& deliver, Means* means) {
    const size_t total = plan.files.size();
    for (size_t index = 0; index < total; index += 2) {
        int count = index + 1 < total ? 2 : 1;
        FileOutcome outcomes[2];
        planOutcomes(plan, index, count, with16, means, outcomes);
        if (!deliver(index, outcomes[0]) || (count == 2 && !deliver(index + 1, outcomes[1]))) break;
    }
}

// runJobs without the counting: `whileWaiting` is called as the delivering
// thread waits.
void runPool(const ScanPlan& plan, unsigned threads, bool with16, const DeliverOutcome& deliver,
             const WhileWaiting& whileWaiting) {
    const size_t total = plan.files.size();
    if (threads > total) threads = unsigned(total);
    if (threads <= 1) {
        Means means;
        runHere(plan, with16, deliver, &means);
        return freeMeans(&means);
    }
    // Every buffer is got before a thread starts, and when a thread or its
    // buffers can't be had the scan runs on those it has. With none at all
    // it runs on this one, as -j 1 would, through the first thread's means:
    // buffers given back and asked for again could come from elsewhere and
    // cost more, so that a limit would no longer leave the output as -j 1's.
    std::unique_ptr<Worker[]> workers(new (std::nothrow) Worker[threads]);
    if (!workers) {
        Means means;
        runHere(plan, with16, deliver, &means);
        return freeMeans(&means);
    }
    std::unique_ptr<Shared> owned;
    if (readyMeans(&workers[0].means)) owned.reset(new (std::nothrow) Shared);
    unsigned started = 0;
    if (owned && owned->slots) {
        owned->plan = &plan;
        owned->with16 = with16;
        // Some eight batches a thread, in pairs.
        owned->batch = std::min(largestBatch, std::max<size_t>(2, total / (8 * threads)) & ~size_t(1));
        for (; started < threads; ++started) {
            Worker& worker = workers[started];
            worker.shared = owned.get();
            if ((started != 0 && !readyMeans(&worker.means)) ||
                !startThread(work, &worker, workerStack, &worker.thread)) {
                if (started != 0) freeMeans(&worker.means);
                break;
            }
        }
    }
    if (started == 0) {
        owned.reset();
        runHere(plan, with16, deliver, &workers[0].means);
        return freeMeans(&workers[0].means);
    }
    Shared& shared = *owned;
    for (size_t index = 0; index < total; ++index) {
        Slot& slot = shared.slots[index % windowSize];
        while (slot.ready.load() != index + 1) {
            // The workers that wait for room may be the ones it waits for.
            if (shared.waitingForRoom.load() != 0) wakeForRoom(&shared);
            std::unique_lock<std::mutex> hold(shared.lock);
            shared.awaited.store(index);
            if (slot.ready.load() != index + 1)
                shared.outcomeReady.wait_for(hold, std::chrono::milliseconds(100));
            shared.awaited.store(SIZE_MAX);
            hold.unlock();
            whileWaiting();
        }
        bool goOn = deliver(index, slot.outcome);
        shared.delivered.store(index + 1);
        if (!goOn) shared.stopping.store(true);
        if (!goOn || ((index + 1) % roomStep == 0 && shared.waitingForRoom.load() != 0)) wakeForRoom(&shared);
        if (!goOn) break;
    }
    for (unsigned i = 0; i < started; ++i) {
        joinThread(workers[i].thread);
        freeMeans(&workers[i].means);
    }
}

}  // namespace

bool runJobs(const ScanPlan& plan, unsigned threads, bool with16, const DeliverOutcome& deliver,
             Progress* progress) {
    Delivered delivered;
    bool noMemory = false;
    auto showWhereWeAre = [&] { showDelivered(progress, plan, &delivered); };
    runPool(
        plan, threads, with16,
        [&](size_t index, const FileOutcome& outcome) {
            bool goOn = false;
            try {
                goOn = deliver(index, outcome);
            } catch (const std::bad_alloc&) {
                noMemory = true;
                return false;
            }
            countDelivered(&delivered, outcome);
            showWhereWeAre();
            return goOn;
        },
        showWhereWeAre);
    return !noMemory;
}
