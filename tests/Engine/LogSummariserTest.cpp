#include <gtest/gtest.h>

#include "LogCapture.h"
#include "Engine/LogSummariser.h"

using namespace Corvane3D;

namespace {

TEST(LogSummariser, BurstPassesThenTheRestIsCountedOncePerWindow)
{
    CLogCapture log;
    CLogSummariser summariser(50, 10000);
    int allowed = 0;
    for (int i = 0; i < 1284; ++i)
        allowed += summariser.Allow("CONNECT", "1.2.3.4", 1000 + i) ? 1 : 0;
    EXPECT_EQ(allowed, 50);
    // Other addresses and other kinds have windows of their own.
    EXPECT_TRUE(summariser.Allow("CONNECT", "5.6.7.8", 2000));
    EXPECT_TRUE(summariser.Allow("QUIT", "1.2.3.4", 2000));

    summariser.Flush(10999);
    EXPECT_EQ(log.Count("more from"), 0u);
    summariser.Flush(11000);
    EXPECT_EQ(log.Count("more from"), 1u);
    EXPECT_EQ(log.Count("[WARN]    CONNECT: \xE2\x80\xA6 and 1,234 more from 1.2.3.4 in the last 10 s\r\n"), 1u);

    // A new window lets lines through again; a window without held-back lines says nothing.
    EXPECT_TRUE(summariser.Allow("CONNECT", "1.2.3.4", 11001));
    summariser.Flush(30000);
    EXPECT_EQ(log.Count("more from"), 1u);
}

TEST(LogSummariser, SummaryAlsoComesWhenTheNextLineStartsANewWindow)
{
    CLogCapture log;
    CLogSummariser summariser(1, 1000);
    EXPECT_TRUE(summariser.Allow("JOIN", "9.9.9.9", 0));
    EXPECT_FALSE(summariser.Allow("JOIN", "9.9.9.9", 10));
    EXPECT_TRUE(summariser.Allow("JOIN", "9.9.9.9", 1000));
    EXPECT_EQ(log.Count("JOIN: \xE2\x80\xA6 and 1 more from 9.9.9.9 in the last 1 s"), 1u);
}

TEST(LogSummariser, ManyAddressesShareOneEntryPastTheLimit)
{
    CLogCapture log;
    CLogSummariser summariser(1, 10000, CLogSummariser::MAX_ENTRIES * 2);
    for (size_t i = 0; i < CLogSummariser::MAX_ENTRIES; ++i)
        summariser.Allow("CONNECT", "10.0." + std::to_string(i), 0);
    EXPECT_TRUE(summariser.Allow("CONNECT", "192.168.0.1", 0));
    EXPECT_FALSE(summariser.Allow("CONNECT", "192.168.0.2", 0));
    summariser.Flush(10000);
    EXPECT_EQ(log.Count("CONNECT: \xE2\x80\xA6 and 1 more from other addresses"), 1u);
}

TEST(LogSummariser, FloodFromManyAddressesIsSummarisedAcrossThemAll)
{
    CLogCapture log;
    CLogSummariser summariser(50, 10000, 100);
    int allowed = 0;
    // 250 addresses, each well within its own burst.
    for (int i = 0; i < 250 * 10; ++i)
        allowed += summariser.Allow("CONNECT", "10.1.0." + std::to_string(i % 250), 1000 + i) ? 1 : 0;
    EXPECT_EQ(allowed, 100);
    // Another kind is not held back by this one.
    EXPECT_TRUE(summariser.Allow("QUIT", "10.1.0.1", 5000));

    summariser.Flush(11000);
    EXPECT_EQ(log.Count("[WARN]    CONNECT: \xE2\x80\xA6 and 2,400 more from 250 addresses in the last 10 s\r\n"), 1u);
    EXPECT_EQ(log.Count("more from"), 1u);
    EXPECT_TRUE(summariser.Allow("CONNECT", "10.1.0.1", 11001));
}

TEST(LogSummariser, GroupsThousands)
{
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {100000, "100,000"}};
    for (const auto& [value, szText] : cases)
        EXPECT_EQ(GroupThousands(value), szText);
}

} // namespace
