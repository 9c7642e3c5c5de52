// The keys a scan has met: each noted once, whichever thread meets it first.
#include "driver/seen_keys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(SeenKeys, TellsAKeyMetBefore) {
    SeenKeys keys;
    ASSERT_TRUE(makeSeenKeys(&keys));
    EXPECT_FALSE(seenBefore(&keys, 0x1a2b3c4du));
    EXPECT_TRUE(seenBefore(&keys, 0x1a2b3c4du));
    // Keys alike in their low or high bits are told apart.
    EXPECT_FALSE(seenBefore(&keys, 0x1a2b3c4eu));
    EXPECT_FALSE(seenBefore(&keys, 0x2a2b3c4du));
    // 0 is the empty slot's: always taken as met.
    EXPECT_TRUE(seenBefore(&keys, 0));
    freeSeenKeys(&keys);
}

// Eight threads meet the same keys at once: one of them, for each key, meets it first.
TEST(SeenKeys, OneThreadMeetsEachKeyFirst) {
    SeenKeys keys;
    ASSERT_TRUE(makeSeenKeys(&keys));
    const uint32_t count = 20000;
    std::vector<std::atomic<int>> firsts(count);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (uint32_t key = 1; key <= count; ++key)
                if (!seenBefore(&keys, key * 2654435761u)) ++firsts[key - 1];
        });
    for (std::thread& thread : threads) thread.join();
    for (uint32_t key = 0; key < count; ++key) ASSERT_EQ(firsts[key].load(), 1) << key;
    freeSeenKeys(&keys);
}

// A table too full for a key takes it as new each time: a strong hash is
// then taken after the scan, never skipped.
TEST(SeenKeys, AKeyWithNoRoomIsNew) {
    SeenKeys keys;
    ASSERT_TRUE(makeSeenKeys(&keys));
    std::vector<uint32_t> lost;
    for (uint32_t key = 1; key < 400000 && lost.size() < 2; ++key)
        if (!seenBefore(&keys, key) && !seenBefore(&keys, key)) lost.push_back(key);
    ASSERT_FALSE(lost.empty());
    for (uint32_t key : lost) EXPECT_FALSE(seenBefore(&keys, key)) << key;
    freeSeenKeys(&keys);
}

}  // namespace
