#include <gtest/gtest.h>

#include "CommandLine.h"

namespace {

TEST(CommandLine, OptionsOverridesAndOddValues)
{
    const char* const argv[] = {"./Server", "-PORT", "abc", "-httpport", "8080", "-maxplayers", "500", "-noinput",
        "-bindip", "127.0.0.1", "stray", "-config"};
    tCommandLine options = ParseCommandLine(12, argv);
    EXPECT_TRUE(options.m_bPortGiven);
    EXPECT_EQ(options.m_usPort, 0);
    EXPECT_EQ(options.m_usHTTPPort, 8080);
    EXPECT_EQ(options.m_iMaxPlayers, 500);
    EXPECT_TRUE(options.m_bNoInput);
    EXPECT_FALSE(options.m_bDumpDoc);
    EXPECT_STREQ(options.m_szBindIP, "127.0.0.1");
    EXPECT_FALSE(options.m_bRConPortGiven);
    EXPECT_EQ(options.m_ConfigFile, "server.xml"); // -config as the last element is ignored

    // A value option takes the next element whatever it looks like.
    const char* const argv2[] = {"./Server", "-config", "-noinput", "-dumpdoc"};
    tCommandLine second = ParseCommandLine(4, argv2);
    EXPECT_EQ(second.m_ConfigFile, "-noinput");
    EXPECT_FALSE(second.m_bNoInput);
    EXPECT_TRUE(second.m_bDumpDoc);
}

} // namespace
