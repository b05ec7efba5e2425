#include <gtest/gtest.h>

#include "FrameTimer.h"

namespace {

TEST(FrameTimer, StallIsCappedAndStepsAccumulate)
{
    const uint64_t frequency = 1000000000ull;
    CFrameTimer timer;
    timer.Initialise(frequency, 0);

    const FrameTimeInfo& stalled = timer.Advance(frequency / 2); // a 0.5 s frame
    EXPECT_DOUBLE_EQ(stalled.m_dDelta, 0.0625);
    EXPECT_EQ(stalled.m_uiSteps, 3u); // 0.0625 / (1/60) = 3.75
    EXPECT_NEAR(timer.GetAccumulator(), 0.0625 - 3.0 / 60.0, 1e-12);

    // Three quarters of a step are carried over: half a step more makes one whole step.
    const FrameTimeInfo& next = timer.Advance(frequency / 2 + frequency / 120);
    EXPECT_EQ(next.m_uiSteps, 1u);
    EXPECT_NEAR(next.m_dDelta, 1.0 / 120.0, 1e-9);
    EXPECT_NEAR(timer.GetAccumulator(), 0.25 / 60.0, 1e-9);

    // A counter that goes backwards counts as no time.
    EXPECT_EQ(timer.Advance(0).m_dDelta, 0.0);
}

} // namespace
