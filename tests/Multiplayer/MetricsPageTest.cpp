#include <gtest/gtest.h>

#include "Multiplayer/MetricsPage.h"

using namespace Corvane3D;

TEST(MetricsPage, OnlyListedAddressesMayRead)
{
    CMetricsPage page;
    page.SetAllowedAddresses(SplitAddressList(" 127.0.0.1, ::1 10.0.0.5,"));
    const struct
    {
        const char* m_szPeer;
        bool m_bAllowed;
    } cases[] = {
        {"127.0.0.1", true},
        {"::1", true},
        {"10.0.0.5", true},
        {"::ffff:127.0.0.1", true}, // IPv4 through an IPv6 socket
        {"127.0.0.2", false},
        {"::ffff:127.0.0.2", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(page.IsAllowed(test.m_szPeer), test.m_bAllowed) << (test.m_szPeer ? test.m_szPeer : "null");
}

TEST(MetricsPage, ReadsTheLastPublishedText)
{
    CMetricsPage page;
    EXPECT_EQ(page.Read(), "");
    page.Publish("a 1\n");
    page.Publish("a 2\n");
    EXPECT_EQ(page.Read(), "a 2\n");
}
