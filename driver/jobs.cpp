#include "driver/jobs.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

FileOutcome fingerprintFile(const char* path, EntryKind listed, bool with16, TextureReader* reader) {
    FileOutcome outcome = {};
    TextureFile file;
    outcome.open = openTextureFile(path, listed, &file, &outcome.error);
    if (outcome.open != OpenStatus::opened) return outcome;
    outcome.print = fingerprintTexture(reader, file.source, with16);
    // Whatever was really opened decides: a file swapped for a directory or
    // a FIFO since the listing is passed over, as it would have been before.
    if (outcome.print.loaded.status != LoadStatus::whole && !isRegularFile(&file))
        outcome.open = OpenStatus::skipped;
    closeTextureFile(&file);
    return outcome;
}

namespace {

// Outcomes held at once: the workers run at most this far ahead of the
// delivering thread.
constexpr size_t windowSize = 4096;

// Files a worker claims at a time.
constexpr size_t batchSize = 16;

// The outcome of file `index` of `plan`.
FileOutcome planOutcome(const ScanPlan& plan, size_t index, bool with16, TextureReader* reader,
                        std::string* path) {
    try {
        const PlannedFile& file = plan.files[index];
        path->assign(plan.directories[file.directory]).append("/").append(plannedName(plan, index));
        return fingerprintFile(path->c_str(), file.kind, with16, reader);
    } catch (const std::bad_alloc&) {
        FileOutcome outcome = {};
        outcome.open = OpenStatus::failed;
        outcome.error = ENOMEM;
        return outcome;
    }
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
    std::unique_ptr<Slot[]> slots{new Slot[windowSize]};
    std::atomic<size_t> claimed{0};    // the next file no worker has claimed
    std::atomic<size_t> delivered{0};  // files delivered so far
    std::atomic<bool> stopping{false};
    std::atomic<size_t> awaited{SIZE_MAX};  // the file the delivering thread sleeps on
    std::atomic<int> waitingForRoom{0};
    std::mutex lock;
    std::condition_variable outcomeReady;
    std::condition_variable roomFree;
};

void work(Shared* shared) {
    prepareWorkerThread();
    TextureReader reader = textureReader();
    std::string path;
    const size_t total = shared->plan->files.size();
    while (!shared->stopping.load()) {
        size_t first = shared->claimed.fetch_add(batchSize);
        if (first >= total) break;
        size_t end = first + batchSize < total ? first + batchSize : total;
        for (size_t index = first; index < end && !shared->stopping.load(); ++index) {
            if (index >= shared->delivered.load() + windowSize) {
                std::unique_lock<std::mutex> hold(shared->lock);
                ++shared->waitingForRoom;
                shared->roomFree.wait(hold, [&] {
                    return index < shared->delivered.load() + windowSize || shared->stopping.load();
                });
                --shared->waitingForRoom;
                if (shared->stopping.load()) break;
            }
            Slot& slot = shared->slots[index % windowSize];
            slot.outcome = planOutcome(*shared->plan, index, shared->with16, &reader, &path);
            slot.ready.store(index + 1);
            if (shared->awaited.load() == index) {
                std::lock_guard<std::mutex> hold(shared->lock);
                shared->outcomeReady.notify_one();
            }
        }
    }
    freeTexture(&reader);
}

}  // namespace

void runJobs(const ScanPlan& plan, unsigned threads, bool with16, const DeliverOutcome& deliver,
             const WhileWaiting& whileWaiting) {
    const size_t total = plan.files.size();
    if (threads > total) threads = unsigned(total);
    Shared shared;
    shared.plan = &plan;
    shared.with16 = with16;
    std::vector<std::thread> workers;
    if (threads > 1) {
        try {
            for (unsigned i = 0; i < threads; ++i) workers.emplace_back(work, &shared);
        } catch (const std::system_error&) {
            // As many as the system gives; none at all is one thread, below.
        }
    }

    if (workers.empty()) {
        TextureReader reader = textureReader();
        std::string path;
        for (size_t index = 0; index < total; ++index) {
            if (!deliver(index, planOutcome(plan, index, with16, &reader, &path))) break;
        }
        freeTexture(&reader);
        return;
    }

    for (size_t index = 0; index < total; ++index) {
        Slot& slot = shared.slots[index % windowSize];
        while (slot.ready.load() != index + 1) {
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
        if (!goOn || shared.waitingForRoom.load() != 0) {
            std::lock_guard<std::mutex> hold(shared.lock);
            shared.roomFree.notify_all();
        }
        if (!goOn) break;
    }
    for (std::thread& worker : workers) worker.join();
}
