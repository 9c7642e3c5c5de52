#include "check/spread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "platform/platform.h"

namespace {

// What a slot holds.
enum class SlotState : uint8_t {
    free,    // nothing, or a chunk taken, or one claimed and being made
    made,    // the chunk it was claimed for, made
    unmade,  // that chunk, whose making ran out of memory on another thread
};

// What the threads of one runChunks share; what they change, under `lock`.
struct Spread {
    const ChunkWork* work;
    std::mutex lock{};
    std::condition_variable made{};   // a chunk made: the calling thread waits on it
    std::condition_variable freed{};  // a slot freed, or the end: helpers wait on it
    size_t next = 0;                  // the next chunk to claim
    size_t taken = 0;                 // the chunks taken
    std::unique_ptr<SlotState[]> slots;
    bool stop = false;   // the helpers are let go: claim no more
    bool alone = false;  // memory ran out on the calling thread, which goes on alone
    // The helpers started, and the thread of the work aside.
    std::unique_ptr<ThreadHandle[]> helpers{};
    size_t started = 0;
    ThreadHandle asideThread = 0;
    bool asideRunning = false;  // started and not yet waited for
    bool asideDone = false;     // the work aside ran through, set on its thread
};

// The threads that make chunks at most: past some eight, the chunks'
// making waits on the memory that brings the keys to each thread, and a
// thread more costs its start.
constexpr unsigned mostThreads = 8;

// The helpers wanted for `chunks` chunks on `threads` threads.
size_t helpersFor(size_t chunks, unsigned threads) {
    const size_t usable = std::min(threads, mostThreads);
    return std::min<size_t>(usable > 0 ? usable - 1 : 0, chunks > 0 ? chunks - 1 : 0);
}

// True when a chunk may be claimed: one is left, and its slot is free.
bool claimable(const Spread& spread) {
    return spread.next < spread.work->chunks && spread.next < spread.taken + spread.work->slots;
}

// A helper: claims and makes chunks until none is left or it is let go.
// A chunk whose making runs out of memory is left unmade.
void help(void* shared) {
    Spread* spread = static_cast<Spread*>(shared);
    const ChunkWork& work = *spread->work;
    std::unique_lock<std::mutex> hold(spread->lock);
    for (;;) {
        spread->freed.wait(hold,
                           [&] { return spread->stop || spread->next >= work.chunks || claimable(*spread); });
        if (spread->stop || spread->next >= work.chunks) return;
        size_t chunk = spread->next++;
        hold.unlock();
        SlotState state = SlotState::made;
        try {
            work.make(work.context, chunk, chunk % work.slots);
        } catch (const std::bad_alloc&) {
            state = SlotState::unmade;
        }
        hold.lock();
        spread->slots[chunk % work.slots] = state;
        if (chunk == spread->taken) spread->made.notify_one();
    }
}

// Does the work aside on its thread.
void workAside(void* shared) {
    Spread* spread = static_cast<Spread*>(shared);
    try {
        spread->work->aside(spread->work->context);
        spread->asideDone = true;
    } catch (const std::bad_alloc&) {
        // Done again on the calling thread.
    }
}

// Lets every other thread go, once each has ended what it was making.
void letGo(Spread* spread) {
    {
        std::lock_guard<std::mutex> hold(spread->lock);
        spread->stop = true;
    }
    spread->freed.notify_all();
    for (; spread->started > 0; --spread->started) joinThread(spread->helpers[spread->started - 1]);
    if (spread->asideRunning) joinThread(spread->asideThread);
    spread->asideRunning = false;
}

// Lets every other thread go after memory ran out on the calling thread,
// which goes on alone: the slots not made are given back, and their
// chunks made again in their turn.
void goAlone(Spread* spread) {
    const ChunkWork& work = *spread->work;
    letGo(spread);
    spread->alone = true;
    for (size_t slot = 0; slot < work.slots; ++slot) {
        if (spread->slots[slot] != SlotState::made) work.release(work.context, slot);
    }
}

// Makes chunk `chunk`, the next to take, on the calling thread; short of
// memory, it goes alone and makes it again as one thread alone would,
// memory that runs out then raised.
void makeNextTaken(Spread* spread, size_t chunk) {
    const ChunkWork& work = *spread->work;
    try {
        work.make(work.context, chunk, chunk % work.slots);
        return;
    } catch (const std::bad_alloc&) {
        if (spread->alone) throw;
    }
    goAlone(spread);
    work.make(work.context, chunk, chunk % work.slots);
}

// Claims the next chunk and makes it on the calling thread, `hold` held on
// entry and on return. Short of memory, it goes alone, and the chunk is
// left unmade for its turn: the chunks before it are taken first, as one
// thread takes them.
void makeAhead(Spread* spread, std::unique_lock<std::mutex>* hold) {
    const ChunkWork& work = *spread->work;
    size_t chunk = spread->next++;
    hold->unlock();
    SlotState state = SlotState::made;
    try {
        work.make(work.context, chunk, chunk % work.slots);
    } catch (const std::bad_alloc&) {
        // Alone, the chunk claimed is the next to take: raised as one thread raises it.
        if (spread->alone) throw;
        goAlone(spread);
        state = SlotState::unmade;
    }
    hold->lock();
    spread->slots[chunk % work.slots] = state;
}

// Takes every chunk in order on the calling thread, making those it would
// otherwise wait for; alone, each slot is given back once taken, as one
// thread holds one.
void takeInOrder(Spread* spread) {
    const ChunkWork& work = *spread->work;
    std::unique_lock<std::mutex> hold(spread->lock);
    for (size_t chunk = 0; chunk < work.chunks; ++chunk) {
        size_t slot = chunk % work.slots;
        while (spread->slots[slot] == SlotState::free) {
            if (claimable(*spread)) {
                makeAhead(spread, &hold);
            } else {
                spread->made.wait(hold);
            }
        }
        bool unmade = spread->slots[slot] == SlotState::unmade;
        hold.unlock();
        if (unmade) makeNextTaken(spread, chunk);
        work.take(work.context, chunk, slot);
        if (spread->alone) work.release(work.context, slot);
        hold.lock();
        spread->slots[slot] = SlotState::free;
        ++spread->taken;
        spread->freed.notify_one();
    }
}

}  // namespace

size_t slotsFor(size_t chunks, unsigned threads) {
    // Alone, one; else a few more than the threads, so that none waits on the taking.
    const size_t helpers = helpersFor(chunks, threads);
    return helpers == 0 ? 1 : std::min(chunks, helpers + 3);
}

void runChunks(const ChunkWork& work, unsigned threads) {
    Spread spread = {.work = &work, .slots = std::make_unique<SlotState[]>(work.slots)};
    // On two threads the chunks take both: the work aside is short beside them.
    spread.asideRunning = work.aside != nullptr && threads > 2 &&
                          startThread(workAside, &spread, 256 * 1024, &spread.asideThread);
    const size_t wanted =
        work.slots > 1 ? helpersFor(work.chunks, threads - (spread.asideRunning ? 1 : 0)) : 0;
    if (wanted > 0) spread.helpers.reset(new (std::nothrow) ThreadHandle[wanted]);
    while (spread.helpers && spread.started < wanted &&
           startThread(help, &spread, 256 * 1024, &spread.helpers[spread.started]))
        ++spread.started;
    try {
        takeInOrder(&spread);
    } catch (...) {
        letGo(&spread);
        throw;
    }
    letGo(&spread);
    if (work.aside != nullptr && !spread.asideDone) work.aside(work.context);
}
