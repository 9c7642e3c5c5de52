// Work spread over threads in chunks: each chunk taken once, in order, as
// one thread makes it, however many threads there are, and whichever of
// them runs out of memory.
#include "check/spread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a chunk is made into: a value of the chunk alone.
uint64_t madeOf(size_t chunk) {
    return uint64_t(chunk) * chunk + 7;
}

// A slot: the value made, and the room a chunk's making takes, which
// giving the slot back empties.
struct Made {
    uint64_t value = 0;
    std::string room{};
};

// What a spread took: the values in the order taken, and how often the work aside ran.
struct Taken {
    std::vector<uint64_t> values;
    int aside = 0;
};

// The values of chunks 0 to `count`, in order, as one thread makes them.
std::vector<uint64_t> madeInOrder(size_t count) {
    std::vector<uint64_t> values;
    for (size_t chunk = 0; chunk < count; ++chunk) values.push_back(madeOf(chunk));
    return values;
}

// Spreads `chunks` chunks over `threads` threads; `fails(chunk, here)`,
// `here` true on the calling thread, says when a making runs out of memory.
// What was taken is in `taken`, also when memory runs out for good.
template <typename Fails>
void spread(size_t chunks, unsigned threads, Fails fails, Taken* taken) {
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> aside{0};
    spreadChunks<Made>(
        chunks, threads,
        [&](size_t chunk, Made& made) {
            made.room.assign(64, 'x');
            if (fails(chunk, std::this_thread::get_id() == caller)) throw std::bad_alloc();
            made.value = madeOf(chunk);
        },
        [&](size_t, Made& made) { taken->values.push_back(made.value); }, [&] { ++aside; });
    taken->aside = aside;
}

TEST(Spread, EveryChunkTakenInOrderOnAnyCountOfThreads) {
    for (size_t chunks : {0, 1, 2, 5, 100}) {
        for (unsigned threads : {1u, 2u, 3u, 8u, 16u}) {
            SCOPED_TRACE(std::to_string(chunks) + " chunks, " + std::to_string(threads) + " threads");
            Taken taken;
            spread(
                chunks, threads, [](size_t, bool) { return false; }, &taken);
            EXPECT_EQ(taken.values, madeInOrder(chunks));
            EXPECT_EQ(taken.aside, 1);
        }
    }
}

// Memory that runs out on another thread, or once on the calling thread,
// changes nothing that is taken; every chunk is made again on the calling
// thread then, and the work aside done there when its own thread ran out.
TEST(Spread, ChunksShortOfMemoryAreMadeAgainOnTheCallingThread) {
    for (unsigned threads : {2u, 8u}) {
        SCOPED_TRACE(threads);
        Taken odd, every, once;
        spread(
            60, threads, [](size_t chunk, bool here) { return !here && chunk % 2 == 1; }, &odd);
        EXPECT_EQ(odd.values, madeInOrder(60));
        spread(
            60, threads, [](size_t, bool here) { return !here; }, &every);
        EXPECT_EQ(every.values, madeInOrder(60));
        // Every chunk is left to the calling thread, which runs short once, at chunk 9.
        std::atomic<bool> failed{false};
        spread(
            60, threads,
            [&](size_t chunk, bool here) { return !here || (chunk == 9 && !failed.exchange(true)); }, &once);
        EXPECT_TRUE(failed);
        EXPECT_EQ(once.values, madeInOrder(60));
    }
    // The work aside short of memory on its thread is done again here.
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> asideHere{0};
    std::vector<uint64_t> values;
    spreadChunks<Made>(
        10, 4, [](size_t chunk, Made& made) { made.value = madeOf(chunk); },
        [&](size_t, Made& made) { values.push_back(made.value); },
        [&] {
            if (std::this_thread::get_id() != caller) throw std::bad_alloc();
            ++asideHere;
        });
    EXPECT_EQ(values, madeInOrder(10));
    EXPECT_EQ(asideHere, 1);
}

// Memory that runs out on the calling thread alone is raised, once every
// other thread has ended, the chunks before it taken and none after.
TEST(Spread, MemoryShortOnTheCallingThreadAloneIsRaised) {
    for (unsigned threads : {1u, 3u, 16u}) {
        SCOPED_TRACE(threads);
        Taken taken;
        EXPECT_THROW(spread(
                         40, threads, [](size_t chunk, bool) { return chunk == 25; }, &taken),
                     std::bad_alloc);
        EXPECT_EQ(taken.values, madeInOrder(25));
    }
}

}  // namespace
