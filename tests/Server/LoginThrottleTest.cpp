#include <gtest/gtest.h>

#include "LoginThrottle.h"

namespace {

// Each step: a failure at a time, whether it starts a lock, whether the address is locked after.
struct tStep
{
    uint64_t m_Time;
    bool m_bStartsLock;
    bool m_bLockedAfter;
};

void RunSteps(const std::vector<tStep>& steps, const char* szName)
{
    CLoginThrottle throttle;
    for (const tStep& step : steps)
    {
        EXPECT_EQ(throttle.RecordFailure("10.0.0.1", step.m_Time), step.m_bStartsLock) << szName << " @" << step.m_Time;
        EXPECT_EQ(throttle.IsLocked("10.0.0.1", step.m_Time), step.m_bLockedAfter) << szName << " @" << step.m_Time;
        EXPECT_FALSE(throttle.IsLocked("10.0.0.2", step.m_Time));
    }
}

TEST(LoginThrottle, LocksAfterFiveFailuresWithinAMinute)
{
    RunSteps({{0, false, false}, {1000, false, false}, {2000, false, false}, {3000, false, false},
                 {59999, true, true}, {60000, false, true}},
        "five in a minute");
    // Failures spread wider than the window never add up to five.
    RunSteps({{0, false, false}, {20000, false, false}, {40000, false, false}, {60000, false, false},
                 {80000, false, false}, {100000, false, false}},
        "spread out");
    // The lock lasts a minute from the fifth failure; failures meanwhile neither extend nor count.
    RunSteps({{0, false, false}, {0, false, false}, {0, false, false}, {0, false, false}, {10, true, true},
                 {30000, false, true}, {60009, false, true}, {60010, false, false}, {60011, false, false},
                 {60012, false, false}, {60013, false, false}, {60014, true, true}},
        "lock expires");
}

TEST(LoginThrottle, SuccessForgetsFailures)
{
    CLoginThrottle throttle;
    for (int i = 0; i < 4; ++i)
        throttle.RecordFailure("10.0.0.1", 100);
    throttle.RecordSuccess("10.0.0.1");
    EXPECT_FALSE(throttle.RecordFailure("10.0.0.1", 200));
    EXPECT_FALSE(throttle.IsLocked("10.0.0.1", 200));
}

TEST(LoginThrottle, ManyAddressesStayBounded)
{
    CLoginThrottle throttle;
    for (uint32_t i = 0; i < CLoginThrottle::MAX_ADDRESSES * 3; ++i)
        throttle.RecordFailure("10." + std::to_string(i), 1000 + i);
    EXPECT_LE(throttle.GetTrackedCount(), CLoginThrottle::MAX_ADDRESSES);
    // A locked address is kept while stale ones are evicted.
    for (int i = 0; i < 5; ++i)
        throttle.RecordFailure("locked", 50000);
    for (uint32_t i = 0; i < CLoginThrottle::MAX_ADDRESSES; ++i)
        throttle.RecordFailure("20." + std::to_string(i), 50001 + i);
    EXPECT_TRUE(throttle.IsLocked("locked", 60000));
}

} // namespace
