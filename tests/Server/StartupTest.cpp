// End to end: the real server binary in a temporary server folder.
#include <gtest/gtest.h>

#include "ServerProcess.h"

namespace {

const char* const QUIET_CONFIG = "<logpath></logpath>";

TEST(Startup, MissingConfigurationFailsWithoutWaitingForAKey)
{
    CTestServerFolder folder;
    CServerProcess server(folder, {});
    EXPECT_EQ(server.WaitForExit(), 1);
    std::string output = StripColours(server.GetOutput());
    EXPECT_NE(output.find("I can't start because server.xml doesn't exist..."), std::string::npos) << output;
    EXPECT_NE(output.find("Press any key to continue ..."), std::string::npos) << output;
    EXPECT_EQ(output.find("Server is starting..."), std::string::npos);
}

TEST(Startup, MalformedConfigurationFailsToParse)
{
    CTestServerFolder folder;
    folder.WriteFile("server.xml", "<server><port>22000</server>");
    CServerProcess server(folder, {}, eStdin::CLOSED);
    EXPECT_EQ(server.WaitForExit(), 1);
    EXPECT_NE(server.GetOutput().find("I can't start because server.xml failed to parse..."), std::string::npos);
}

// The messages name server.xml whatever file was chosen; -config as the last argument is ignored.
TEST(Startup, ConfigOption)
{
    CTestServerFolder folder;
    folder.WriteConfig(QUIET_CONFIG, "other.xml");
    {
        CServerProcess server(folder, {"-config", "missing.xml"});
        EXPECT_EQ(server.WaitForExit(), 1);
        EXPECT_NE(server.GetOutput().find("because server.xml doesn't exist"), std::string::npos);
    }
    {
        CServerProcess server(folder, {"-config"});
        EXPECT_EQ(server.WaitForExit(), 1);
    }
    {
        CServerProcess server(folder, {"-CONFIG", "other.xml"});
        ASSERT_TRUE(server.WaitForOutput("Server is starting..."));
        server.SendLine("quit");
        EXPECT_EQ(server.WaitForExit(), 0);
    }
}

// Overrides are applied after the file was validated, without its range checks.
TEST(Startup, CommandLineOverridesTheFile)
{
    CTestServerFolder folder;
    folder.WriteConfig("<logpath></logpath><maxplayers>10</maxplayers>");
    uint16_t port = FindFreePort();
    CServerProcess server(folder, {"-maxplayers", "500", "-port", std::to_string(port), "-noinput"});
    ASSERT_TRUE(server.WaitForOutput("Server is now listening on port " + std::to_string(port) + " max players 500..."))
        << server.GetOutput();
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(Startup, InvalidSettingsFail)
{
    struct tCase
    {
        const char* szXml;
        const char* szMessage;
    };
    const tCase cases[] = {
        {"<MaxPlayers>200</MaxPlayers>", "The max players should not be set to anything more than 127!"},
        {"<maxplayers>-1</maxplayers>", "The max players should not be set to anything more than 127!"},
        {"<maxplayers>0</maxplayers>", "The max players should at least be 1!"},
        {"<maxplayers>abc</maxplayers>", "The max players should at least be 1!"},
        {"<rcon>true</rcon><httpport>5000</httpport><rconport>5000</rconport>",
            "The rconport and httpport cannot match!"},
        {"<game>bully</game>", "Failed to load vehicle colours!"},
        {"<game>gta:unknown</game>", "Failed to load vehicle colours!"},
    };
    for (const tCase& test : cases)
    {
        CTestServerFolder folder;
        folder.WriteConfig(test.szXml);
        CServerProcess server(folder, {}, eStdin::CLOSED);
        EXPECT_EQ(server.WaitForExit(), 1) << test.szXml;
        EXPECT_NE(server.GetOutput().find(test.szMessage), std::string::npos) << test.szXml;
    }
}

// Problems that only log and go on with defaults or skip the entry.
TEST(Startup, WarningsThatDoNotStopStartup)
{
    CTestServerFolder folder;
    folder.WriteConfig("<logpath></logpath><syncmethod>sometimes</syncmethod><syncpacketpriority>urgent</syncpacketpriority>"
                       "<cvar value=\"1\"/><cvar name=\"lonely\"/><rule value=\"2\"/><rule name=\"alone\"/>");
    CServerProcess server(folder, {"-noinput"});
    ASSERT_TRUE(server.WaitForOutput("Server is starting..."));
    for (const char* szMessage : {"Invalid syncmethod specified, using interval!", "Invalid syncpriority specified, using low!",
             "CVar in config without name attribute!", "CVar lonely in config without value attribute!",
             "Rule in config without name attribute!", "Rule alone in config without value attribute!"})
        EXPECT_NE(server.GetOutput().find(szMessage), std::string::npos) << szMessage;
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}

// Files in the program's folder hide built-in files of the same path.
TEST(Startup, ProgramFolderOverridesBuiltinFiles)
{
    CTestServerFolder folder;
    folder.WriteConfig("<logpath></logpath>");
    folder.WriteFile("vehiclecolours_sa.conf", "not a colour line\n");
    CServerProcess server(folder, {"-noinput"});
    ASSERT_TRUE(server.WaitForOutput("Server is starting..."));
    EXPECT_NE(server.GetOutput().find("bad syntax 'not a colour line'"), std::string::npos) << server.GetOutput();
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(Startup, QuitAndExitEndTheLoopCleanly)
{
    for (const char* szCommand : {"quit", "exit", "QUIT"})
    {
        CTestServerFolder folder;
        folder.WriteConfig(QUIET_CONFIG);
        CServerProcess server(folder, {});
        ASSERT_TRUE(server.WaitForOutput("Server is starting..."));
        server.SendLine(szCommand);
        EXPECT_EQ(server.WaitForExit(), 0) << szCommand;
        EXPECT_NE(server.GetOutput().find("Server shutting down..."), std::string::npos);
    }
}

TEST(Startup, InterruptShutsDownOnceAndExitsZero)
{
    CTestServerFolder folder;
    folder.WriteConfig(QUIET_CONFIG);
    CServerProcess server(folder, {"-noinput"});
    ASSERT_TRUE(server.WaitForOutput("Server is starting..."));
    server.Interrupt();
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
    std::string output = server.GetOutput();
    size_t first = output.find("Server shutting down...");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(output.find("Server shutting down...", first + 1), std::string::npos);
}

TEST(Startup, ConsoleLines)
{
    CTestServerFolder folder;
    folder.WriteConfig(QUIET_CONFIG);
    CServerProcess server(folder, {});
    ASSERT_TRUE(server.WaitForOutput("Server is starting..."));
    server.SendLine(std::string(300, 'x'));
    server.SendLine("");
    server.SendLine("nosuchcommand with args");
    ASSERT_TRUE(server.WaitForOutput(
        "'nosuchcommand' is not recognized as an internal or external command, operable program or batch file."));
    server.SendLine("say hello there");
    ASSERT_TRUE(server.WaitForOutput("Console: hello there"));
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);
    // The over-long line was dropped without a message.
    EXPECT_EQ(server.GetOutput().find("xxxxxxxx"), std::string::npos);
}

// Lines of commandline.txt use the slash form; a last line without a line feed is not run.
TEST(Startup, CommandLineFile)
{
    CTestServerFolder folder;
    folder.WriteConfig(QUIET_CONFIG);
    folder.WriteFile("commandline.txt", "hello from the file\r\n/unknowncmd 1\n/quit");
    CServerProcess server(folder, {});
    ASSERT_TRUE(server.WaitForOutput("Console: hello from the file"));
    ASSERT_TRUE(server.WaitForOutput("'unknowncmd' is not recognized"));
    // The unterminated /quit did not run, so the server is still up.
    EXPECT_EQ(server.WaitForExit(std::chrono::milliseconds(300)), -1);
}

TEST(Startup, CommandLineFileCanQuit)
{
    CTestServerFolder folder;
    folder.WriteConfig(QUIET_CONFIG);
    folder.WriteFile("commandline.txt", "/quit\n");
    CServerProcess server(folder, {"-noinput"});
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(Startup, LogFileBannerAndLineFormat)
{
    CTestServerFolder folder;
    folder.WriteConfig("<logpath>logs</logpath>");
    {
        CServerProcess server(folder, {});
        ASSERT_TRUE(server.WaitForOutput("Server is starting..."));
        server.SendLine("say first run");
        ASSERT_TRUE(server.WaitForOutput("Console: first run"));
        server.SendLine("quit");
        ASSERT_EQ(server.WaitForExit(), 0);
    }
    std::string log = folder.ReadFile("logs/ServerLog.log");
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.substr(0, 3), "\xEF\xBB\xBF");
    const std::string rule(60, '-');
    EXPECT_NE(log.find("> " + rule + "\r\n"), std::string::npos);
    EXPECT_NE(log.find("> --------------------- Logging Started ----------------------\r\n"), std::string::npos);
    EXPECT_NE(log.find("> Corvane 1.2.0\r\n"), std::string::npos);
    EXPECT_NE(log.find("> Platform: Linux "), std::string::npos);
    EXPECT_NE(log.find("> [INFO]    Server is starting...\r\n"), std::string::npos);
    EXPECT_NE(log.find("> [INFO]    Console: first run\r\n"), std::string::npos);
    EXPECT_NE(log.find("> ---------------------- Logging Ended -----------------------\r\n"), std::string::npos);
    // Every line carries a timestamp in angle brackets and ends with CR LF.
    std::string body = log.substr(3);
    size_t start = 0;
    while (start < body.size())
    {
        size_t end = body.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(body[start], '<') << body.substr(start, end - start);
        EXPECT_EQ(body.substr(start, end - start).find('\n'), std::string::npos);
        start = end + 2;
    }

    // A second run appends, without a second byte-order mark; no timestamps when the format is empty.
    folder.WriteConfig("<logpath>logs</logpath><logtimestamp></logtimestamp>");
    {
        CServerProcess server(folder, {"-noinput"});
        ASSERT_TRUE(server.WaitForOutput("Server is starting..."));
        server.Interrupt();
        ASSERT_EQ(server.WaitForExit(), 0);
    }
    std::string appended = folder.ReadFile("logs/ServerLog.log");
    ASSERT_GT(appended.size(), log.size());
    EXPECT_EQ(appended.compare(0, log.size(), log), 0);
    std::string second = appended.substr(log.size());
    EXPECT_EQ(second.find("\xEF\xBB\xBF"), std::string::npos);
    EXPECT_EQ(second.substr(0, 62), rule + "\r\n");
    EXPECT_NE(second.find("\r\n[INFO]    Server is starting...\r\n"), std::string::npos);
}

TEST(Startup, ConsoleOutputIsColouredByLevel)
{
    CTestServerFolder folder;
    folder.WriteConfig(QUIET_CONFIG);
    CServerProcess server(folder, {});
    ASSERT_TRUE(server.WaitForOutput("Server is starting..."));
    server.SendLine("bogus");
    ASSERT_TRUE(server.WaitForOutput("'bogus' is not recognized"));
    server.SendLine("quit");
    ASSERT_EQ(server.WaitForExit(), 0);
    std::string output = server.GetOutput();
    EXPECT_NE(output.find("\x1b[32;1mServer is starting...\x1b[0;0m\n"), std::string::npos);
    EXPECT_NE(output.find("\x1b[31;1m'bogus' is not recognized"), std::string::npos);
}

TEST(Startup, StartupResourcesSummary)
{
    CTestServerFolder folder;
    folder.WriteConfig("<logpath></logpath><resources><resource src=\"alpha\"/><resource src=\"beta\"/></resources>");
    CServerProcess server(folder, {"-noinput"});
    ASSERT_TRUE(server.WaitForOutput("0/2 Resources loaded, 2 failed"));
    EXPECT_NE(server.GetOutput().find("Error loading resource alpha: resource not found!"), std::string::npos);
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}

} // namespace
