// Work on the table's keys spread over threads: the keys cut into chunks,
// each chunk made into a slot of its own on whichever thread claims it, and
// taken from its slot on the calling thread, in chunk order, so that what
// is taken is what one thread alone makes.
#pragma once

#include <cstddef>
#include <vector>

// The keys a chunk holds: enough that a chunk's handing over costs little
// beside its making, few enough that the slots' room stays small.
constexpr size_t keysPerChunk = 1024;

// How many chunks cover `keys` keys.
inline size_t chunksOf(size_t keys) {
    return (keys + keysPerChunk - 1) / keysPerChunk;
}

// One spread of chunk work, as runChunks runs it.
struct ChunkWork {
    size_t chunks = 0;  // chunk c holds the keys from c * keysPerChunk on
    size_t slots = 1;   // chunks made and not yet taken, at most
    void* context = nullptr;
    // Makes chunk `chunk` into slot `slot`, whatever the slot held before,
    // on any thread: it reads only what nothing changes meanwhile, and
    // writes the slot and the chunk's own keys' places alone.
    void (*make)(void* context, size_t chunk, size_t slot) = nullptr;
    // Takes chunk `chunk` from slot `slot`, on the calling thread.
    void (*take)(void* context, size_t chunk, size_t slot) = nullptr;
    // Gives back the room slot `slot` holds, on the calling thread.
    void (*release)(void* context, size_t slot) = nullptr;
    // Work of its own beside the chunks, done once, or nullptr: on a thread
    // of its own where one can be had, else on the calling thread once the
    // chunks are taken. It reads only what nothing changes meanwhile.
    void (*aside)(void* context) = nullptr;
};

// How many slots runChunks wants for `chunks` chunks on `threads` threads.
size_t slotsFor(size_t chunks, unsigned threads);

// Makes every chunk of `work`, and its work aside, on up to `threads`
// threads, the calling thread among them, and takes each chunk in chunk
// order on the calling thread. A thread that can't be started leaves its
// share to the others. Memory that runs out on another thread leaves what
// it was making to the calling thread; on the calling thread, every other
// thread is let go, the slots not made are given back, and the chunk is
// made again as one thread alone makes it. std::bad_alloc raised then, or
// by a take, leaves once every other thread has ended.
void runChunks(const ChunkWork& work, unsigned threads);

// What spreadChunks hands runChunks as its context.
template <typename Slot, typename Make, typename Take, typename Aside>
struct SpreadCalls {
    std::vector<Slot>* slots;
    Make* make;
    Take* take;
    Aside* aside;

    // The calls that `context` is.
    static SpreadCalls& of(void* context) { return *static_cast<SpreadCalls*>(context); }
};

// runChunks over slots of type Slot, empty at first and given back as
// Slot{}: `make(chunk, Slot&)`, `take(chunk, Slot&)` and `aside()`.
template <typename Slot, typename Make, typename Take, typename Aside>
void spreadChunks(size_t chunks, unsigned threads, Make make, Take take, Aside aside) {
    using Calls = SpreadCalls<Slot, Make, Take, Aside>;
    std::vector<Slot> slots(slotsFor(chunks, threads));
    Calls calls = {&slots, &make, &take, &aside};
    runChunks({.chunks = chunks,
               .slots = slots.size(),
               .context = &calls,
               .make = [](void* c, size_t chunk,
                          size_t slot) { (*Calls::of(c).make)(chunk, (*Calls::of(c).slots)[slot]); },
               .take = [](void* c, size_t chunk,
                          size_t slot) { (*Calls::of(c).take)(chunk, (*Calls::of(c).slots)[slot]); },
               .release = [](void* c, size_t slot) { (*Calls::of(c).slots)[slot] = Slot{}; },
               .aside = [](void* c) { (*Calls::of(c).aside)(); }},
              threads);
}
