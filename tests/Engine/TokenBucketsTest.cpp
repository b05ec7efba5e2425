// Token buckets keyed by caller: burst and rate, blocks, independent keys, bounded tables.
#include <gtest/gtest.h>

#include <string>

#include "Engine/TokenBuckets.h"

using namespace Corvane3D;

namespace {

tTokenBucketLimits Limits(double burst, double rate, uint64_t blockMs = 0, size_t maxKeys = 4096,
    bool bEvictWhenFull = true)
{
    return tTokenBucketLimits{burst, rate, blockMs, maxKeys, bEvictWhenFull};
}

// Steps of one key with a burst of 3 and 2 actions a second: (time, expected result).
TEST(TokenBuckets, BurstThenSteadyRate)
{
    CTokenBuckets<int> buckets(Limits(3, 2.0));
    const std::pair<uint64_t, bool> steps[] = {
        {1000, true}, {1000, true}, {1000, true}, {1000, false}, // the burst, then nothing
        {1499, false}, {1500, true}, {1500, false},              // one back every 500 ms
        {1400, false},                                           // a clock going back gives nothing
        {2000, true}, {2500, true}, {3000, true}, {3000, false},
        {60000, true}, {60000, true}, {60000, true}, {60000, false}, // a long pause refills the burst only
    };
    for (const auto& [time, bExpected] : steps)
        EXPECT_EQ(buckets.Take(7, time) == TOKEN_TAKEN, bExpected) << "at " << time;
    EXPECT_EQ(buckets.Take(8, 60000), TOKEN_TAKEN); // another key has its own bucket
}

TEST(TokenBuckets, FullOnlyAfterRefillingAndZeroRateNeverRefills)
{
    CTokenBuckets<int> buckets(Limits(2, 1.0));
    EXPECT_TRUE(buckets.IsFull(1, 0));
    EXPECT_EQ(buckets.Take(1, 0), TOKEN_TAKEN);
    EXPECT_FALSE(buckets.IsFull(1, 500));
    EXPECT_TRUE(buckets.IsFull(1, 1000));

    CTokenBuckets<int> once(Limits(1, 0.0));
    EXPECT_EQ(once.Take(1, 0), TOKEN_TAKEN);
    EXPECT_EQ(once.Take(1, 1000000), TOKEN_REFUSED);
    once.Forget(1);
    EXPECT_EQ(once.Take(1, 1000000), TOKEN_TAKEN);
}

// The take that finds no token starts the block, once; during it nothing counts, and after it
// the key has its whole burst again. Other keys are not affected.
TEST(TokenBuckets, AnEmptyBucketBlocksItsKeyForAWhile)
{
    CTokenBuckets<std::string> buckets(Limits(4, 4.0 / 60.0, 60000));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(buckets.Take("10.0.0.1", 10), TOKEN_TAKEN);
    EXPECT_FALSE(buckets.IsBlocked("10.0.0.1", 10));
    EXPECT_EQ(buckets.Take("10.0.0.1", 10), TOKEN_BLOCK_STARTED);
    EXPECT_EQ(buckets.Take("10.0.0.1", 30000), TOKEN_REFUSED);
    EXPECT_TRUE(buckets.IsBlocked("10.0.0.1", 60009));
    EXPECT_FALSE(buckets.IsBlocked("10.0.0.1", 60010));
    EXPECT_FALSE(buckets.IsBlocked("10.0.0.2", 10));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(buckets.Take("10.0.0.1", 60010), TOKEN_TAKEN);
    EXPECT_EQ(buckets.Take("10.0.0.1", 60010), TOKEN_BLOCK_STARTED);

    // Actions spread wider than the rate never empty the bucket.
    for (uint64_t time = 0; time < 600000; time += 15000)
        EXPECT_EQ(buckets.Take("10.0.0.3", time), TOKEN_TAKEN) << time;
}

// A full table forgets full buckets first, then the unblocked key seen longest ago; a blocked
// key is kept while stale ones go.
TEST(TokenBuckets, EvictingTablesStayBoundedAndKeepBlockedKeys)
{
    const size_t maxKeys = 512;
    CTokenBuckets<std::string> buckets(Limits(4, 4.0 / 60.0, 60000, maxKeys));
    for (uint32_t i = 0; i < maxKeys * 3; ++i)
        buckets.Take("10." + std::to_string(i), 1000 + i);
    EXPECT_LE(buckets.GetTrackedCount(), maxKeys);
    for (int i = 0; i < 5; ++i)
        buckets.Take("locked", 50000);
    for (uint32_t i = 0; i < maxKeys; ++i)
        buckets.Take("20." + std::to_string(i), 50001 + i);
    EXPECT_LE(buckets.GetTrackedCount(), maxKeys);
    EXPECT_TRUE(buckets.IsBlocked("locked", 60000));
}

// A table that must not walk itself per take refuses new keys while it is full of buckets in
// use, and takes them again once old ones have refilled.
TEST(TokenBuckets, RefusingTablesTurnNewKeysAwayUntilOldOnesRefill)
{
    CTokenBuckets<uint32_t> buckets(Limits(20, 10.0, 0, 3, false));
    for (uint32_t key = 0; key < 3; ++key)
        EXPECT_EQ(buckets.Take(key, 5000), TOKEN_TAKEN);
    EXPECT_EQ(buckets.Take(99, 5000), TOKEN_REFUSED);
    EXPECT_EQ(buckets.Take(0, 5000), TOKEN_TAKEN); // known keys go on as before
    EXPECT_EQ(buckets.Take(99, 7000), TOKEN_TAKEN);
    EXPECT_LE(buckets.GetTrackedCount(), 3u);
}

} // namespace
