#include <gtest/gtest.h>

#include "LogCapture.h"
#include "SlowFrameReporter.h"

namespace {

TEST(SlowFrameReporter, WarnsAtOnceThenAtMostEveryTenSecondsWithTheLongest)
{
    CLogCapture log;
    CSlowFrameReporter reporter;
    reporter.OnFrame(100, 500); // not over the threshold
    EXPECT_EQ(log.Count("Slow frame"), 0u);
    reporter.OnFrame(150, 1000);
    EXPECT_EQ(log.Count("[WARN]    Slow frame: 150 ms (the longest of 1 frames over 100 ms"), 1u);

    reporter.OnFrame(300, 2000);
    reporter.OnFrame(200, 3000);
    reporter.OnFrame(5, 10999);
    EXPECT_EQ(log.Count("Slow frame"), 1u);
    // The held-back frames are reported once the interval is over, even by a quick frame.
    reporter.OnFrame(5, 11000);
    EXPECT_EQ(log.Count("Slow frame: 300 ms (the longest of 2 frames"), 1u);
    reporter.OnFrame(5, 30000);
    EXPECT_EQ(log.Count("Slow frame"), 2u);
}

} // namespace
