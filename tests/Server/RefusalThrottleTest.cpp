#include <gtest/gtest.h>

#include "RefusalThrottle.h"

namespace {

TEST(RefusalThrottle, BlocksAfterTheBurstForAWhileAndOnlyThatAddress)
{
    CRefusalThrottle throttle;
    for (uint32_t i = 0; i < CRefusalThrottle::BURST; ++i)
        EXPECT_FALSE(throttle.OnRefusal("10.0.0.1", 1000 + i));
    EXPECT_FALSE(throttle.IsBlocked("10.0.0.1", 2000));
    EXPECT_TRUE(throttle.OnRefusal("10.0.0.1", 2000));
    EXPECT_TRUE(throttle.IsBlocked("10.0.0.1", 2000));
    EXPECT_FALSE(throttle.IsBlocked("10.0.0.2", 2000));
    EXPECT_TRUE(throttle.IsBlocked("10.0.0.1", 2000 + CRefusalThrottle::BLOCK_MS - 1));
    EXPECT_FALSE(throttle.IsBlocked("10.0.0.1", 2000 + CRefusalThrottle::BLOCK_MS));
}

TEST(RefusalThrottle, RefusalsSpreadOverWindowsNeverBlock)
{
    CRefusalThrottle throttle;
    uint64_t now = 0;
    for (int window = 0; window < 5; ++window)
    {
        for (uint32_t i = 0; i < CRefusalThrottle::BURST; ++i)
            EXPECT_FALSE(throttle.OnRefusal("10.0.0.1", now + i));
        now += CRefusalThrottle::WINDOW_MS;
    }
    EXPECT_FALSE(throttle.IsBlocked("10.0.0.1", now));
}

TEST(RefusalThrottle, ForgetsOldAddressesWhenFull)
{
    CRefusalThrottle throttle;
    for (size_t i = 0; i < CRefusalThrottle::MAX_ADDRESSES; ++i)
        throttle.OnRefusal("old" + std::to_string(i), 0);
    for (uint32_t i = 0; i <= CRefusalThrottle::BURST; ++i)
        throttle.OnRefusal("new", CRefusalThrottle::WINDOW_MS + i);
    EXPECT_TRUE(throttle.IsBlocked("new", CRefusalThrottle::WINDOW_MS + 100));
}

} // namespace
