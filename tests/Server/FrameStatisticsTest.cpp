#include <gtest/gtest.h>

#include "FrameStatistics.h"

// Each bound counts every frame at or below it; the +Inf bucket is the count.
TEST(FrameStatistics, HistogramIsCumulativeAtTheBounds)
{
    CFrameStatistics frames;
    for (uint64_t microseconds : {400u, 500u, 501u, 3000u, 2000000u})
        frames.Add(microseconds, 1000);
    auto counts = frames.GetCumulativeCounts();
    EXPECT_EQ(counts[0], 2u); // 0.0005 s holds 400 and exactly 500
    EXPECT_EQ(counts[1], 3u); // 0.001 s
    EXPECT_EQ(counts[3], 4u); // 0.005 s
    EXPECT_EQ(counts.back(), 4u); // 2 s lies above the last bound
    EXPECT_EQ(frames.GetCount(), 5u);
    EXPECT_DOUBLE_EQ(frames.GetSumSeconds(), 2.004401);
}

TEST(FrameStatistics, QuantilesCoverOnlyTheLastMinute)
{
    CFrameStatistics frames;
    frames.Add(900000, 0); // long ago by the time of the question
    for (uint64_t i = 1; i <= 100; ++i)
        frames.Add(i * 1000, 70000);
    const struct
    {
        double m_dQuantile;
        double m_dExpectedMs;
    } cases[] = {{0.5, 51.0}, {0.99, 100.0}, {0.0, 1.0}, {1.0, 100.0}};
    for (const auto& test : cases)
        EXPECT_DOUBLE_EQ(frames.GetRecentQuantileMs(test.m_dQuantile, 70500), test.m_dExpectedMs) << test.m_dQuantile;
    EXPECT_DOUBLE_EQ(frames.GetRecentQuantileMs(0.5, 200000), 0.0);
}
