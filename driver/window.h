// The window of outcomes: the threads that read the plan's files into it,
// the thread that lists the plan beside them, and the taking of each
// outcome out of it, in plan order, on the delivering thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "driver/claim.h"
#include "driver/outcome.h"
#include "driver/walk.h"

// What delivering an outcome came to.
enum class Delivery {
    goOn,
    stop,           // the scan is to stop
    noMemory,       // memory ran out before the outcome changed anything
    noDescriptors,  // the file can't be read here for want of descriptors: nothing changed
};

// The name of a file read, as its reader copied it, and its directory.
struct CopiedName {
    uint32_t directory;  // an index into the plan's directories
    const char* name;    // null when memory ran out copying it: the plan has it
};

// An outcome to deliver, with its file.
struct Ready {
    size_t index;
    CopiedName file;
    const FileOutcome& outcome;
    // The plan's notices that the walk has handed over with the files so
    // far: no step undone takes them back.
    size_t noticesListed;
};

// Delivers an outcome.
using Deliver = std::function<Delivery(const Ready& ready)>;

// Called on the delivering thread about every tenth of a second while it waits.
using WhileWaiting = std::function<void()>;

// The name of claimed file `at` of `claim`, where its path ends.
CopiedName copiedNameOf(const Claim& claim, size_t at);

// Outcomes held at once, at most: the workers run at most this far ahead
// of the delivering thread.
constexpr size_t windowSize = 4096;

// One slot of the window: an outcome, the name of its file, and the index
// + 1 of the file whose outcome it holds once that is complete.
struct Slot {
    FileOutcome outcome;
    // Copied from the claim: most names fit the string itself, so that
    // copying one allocates nothing.
    std::string name;
    CopiedName copied = {.directory = noParent, .name = nullptr};
    std::atomic<size_t> ready{0};
};

// How the listing has ended, if it has.
enum class ListingEnd {
    goesOn,
    finished,       // every step is listed
    stopped,        // the scan stopped first
    noMemory,       // a step ran out of memory, undone, to be taken again alone
    noDescriptors,  // a step found no descriptor to list with, undone, likewise
    threw,          // memory ran out in the listing where it could not be undone
};

// What the workers, the walk and the delivering thread share. The plan
// grows only while `planLock` is held, and the workers read it only while
// they hold it.
struct Shared {
    ScanPlan* plan;
    Hashing hashing;
    const ListMore* listMore = nullptr;
    unsigned threads = 1;  // the workers started, under `planLock`
    // The window: windowSize slots, or as many as the files of a plan
    // listed whole before the workers start.
    std::unique_ptr<Slot[]> slots;
    size_t window = windowSize;
    size_t listed = 0;                     // files the workers may claim, under `planLock`
    bool listingEnded = false;             // under `planLock`
    size_t claimed = 0;                    // the next file no worker has claimed, under `planLock`
    int waitingForFiles = 0;               // under `planLock`
    std::atomic<size_t> filesListed{0};    // `listed`, for the delivering thread
    std::atomic<size_t> noticesListed{0};  // the notices that come with them
    std::atomic<ListingEnd> ending{ListingEnd::goesOn};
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

// One worker: the shared state, its means, got before it starts, its
// thread, and how far it has claimed.
struct Worker {
    Shared* shared;
    Means means;
    ThreadHandle thread;
    // The end of the files it has claimed: past its means' claim when it
    // claimed the rest of a directory, which is copied a batch at a time.
    size_t claimedEnd = 0;
    bool readSmall = false;  // the files of its last batch were small: it claims more of a directory
};

// Starts up to `threads` workers on `shared`, the first with the means it
// has got, the others getting theirs first, noting keys in `seen`; the
// count started.
unsigned startWorkers(Shared* shared, Worker* workers, unsigned threads, SeenKeys* seen);

// Stops the `started` workers of `shared` and waits for them to end,
// releasing what each but the first held.
void stopWorkers(Shared* shared, Worker* workers, unsigned started);

// Hands what the plan holds now to the workers, waking as many that wait
// as there are batches to claim; all once the listing has `ended`.
void handOver(Shared* shared, bool ended);

// Lists one step more on the calling thread and hands it over; what the
// step came to. A step that ran out is left to the caller.
WalkStep listForWorkers(Shared* shared);

// Starts the walk on a thread of its own, listing step after step and
// handing each over, until the listing ends or the scan stops; false when
// no thread can be had.
bool startWalkApart(Shared* shared, ThreadHandle* thread);

// What taking an outcome out of the window came to.
enum class Taken {
    delivered,  // delivered, with what that came to
    notReady,   // its outcome is not there yet, and not waited for
    noMore,     // the listing has ended before it: no file is there
};

// Delivers file `index` from its slot once it is there, waiting when
// `wait`. Sets `delivery` to what delivering it came to: noDescriptors,
// without delivering, when the file is to be read on this thread alone.
Taken deliverFrom(Shared* shared, size_t index, bool wait, const Deliver& deliver,
                  const WhileWaiting& whileWaiting, Delivery* delivery);
