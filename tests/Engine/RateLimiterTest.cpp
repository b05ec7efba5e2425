#include <gtest/gtest.h>

#include "Engine/RateLimiter.h"

using namespace Corvane3D;

namespace {

// Steps of one limiter with a burst of 3 and 2 actions a second: (time, expected result).
TEST(RateLimiter, BurstThenSteadyRate)
{
    CRateLimiter limiter(3, 2.0);
    const std::pair<uint64_t, bool> steps[] = {
        {1000, true}, {1000, true}, {1000, true}, {1000, false}, // the burst, then nothing
        {1499, false}, {1500, true}, {1500, false},              // one back every 500 ms
        {1400, false},                                           // a clock going back gives nothing
        {2000, true}, {2500, true}, {3000, true}, {3000, false},
        {60000, true}, {60000, true}, {60000, true}, {60000, false}, // a long pause refills the burst only
    };
    for (const auto& [time, bExpected] : steps)
        EXPECT_EQ(limiter.Take(time), bExpected) << "at " << time;
}

TEST(RateLimiter, FullOnlyAfterRefillingAndZeroRateNeverRefills)
{
    CRateLimiter limiter(2, 1.0);
    EXPECT_TRUE(limiter.IsFull(0));
    EXPECT_TRUE(limiter.Take(0));
    EXPECT_FALSE(limiter.IsFull(500));
    EXPECT_TRUE(limiter.IsFull(1000));

    CRateLimiter once(1, 0.0);
    EXPECT_TRUE(once.Take(0));
    EXPECT_FALSE(once.Take(1000000));
}

} // namespace
