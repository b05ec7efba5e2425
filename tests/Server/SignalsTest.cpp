// End to end: how the server ends when the operator's tools send it signals, and what its log
// file holds afterwards.
#include <gtest/gtest.h>

#include <csignal>

#include "ServerProcess.h"

namespace {

const char* const LOG_CONFIG = "<logpath>.</logpath><logtimestamp></logtimestamp>";

// Service managers send SIGTERM, a closed terminal SIGHUP: both end the server as Ctrl-C does.
TEST(Signals, TerminateAndHangUpShutDownInOrder)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
    {
        CTestServerFolder folder;
        folder.WriteConfig(LOG_CONFIG);
        CServerProcess server(folder, {"-noinput"});
        ASSERT_TRUE(server.WaitForOutput("Server is now listening on port")) << signal;
        server.SendSignal(signal);
        EXPECT_EQ(server.WaitForExit(), 0) << signal;
        EXPECT_NE(server.GetOutput().find("Server shutting down..."), std::string::npos) << signal;
        std::string log = folder.ReadFile("ServerLog.log");
        EXPECT_NE(log.find("[INFO]    Server shutting down...\r\n"), std::string::npos) << signal;
        EXPECT_NE(log.find("Logging Ended"), std::string::npos) << signal;
    }
}

// Every line is in the file as soon as it is written: a kill loses nothing already logged.
TEST(Signals, KilledServerKeepsItsLog)
{
    CTestServerFolder folder;
    folder.WriteConfig(LOG_CONFIG);
    CServerProcess server(folder, {});
    ASSERT_TRUE(server.WaitForOutput("Server is now listening on port"));
    server.SendLine("say written before the kill");
    ASSERT_TRUE(server.WaitForOutput("Console: written before the kill"));
    server.SendSignal(SIGKILL);
    EXPECT_EQ(server.WaitForExit(), 128 + SIGKILL);
    std::string log = folder.ReadFile("ServerLog.log");
    EXPECT_NE(log.find("[INFO]    Server is now listening on port"), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO]    Console: written before the kill\r\n"), std::string::npos) << log;
}

} // namespace

namespace {

// The last line: a script stuck where nothing interrupts it (here a long loop under a generous
// deadline) must not make the server deaf to the service manager. A few seconds after the
// signal the process ends with status 1, naming the resource, its log written.
TEST(Signals, AStuckScriptDoesNotKeepTheServerFromEnding)
{
    CTestServerFolder folder;
    folder.WriteFile("resources/stuck/meta.xml", "<meta><script src='s.lua' type='server' language='lua'/></meta>");
    folder.WriteFile("resources/stuck/s.lua", "print('stuck: looping') while true do end");
    folder.WriteConfig(std::string(LOG_CONFIG) +
        "<scripttimeout>600000</scripttimeout><resources><resource src='stuck'/></resources>");
    CServerProcess server(folder, {"-noinput"});
    ASSERT_TRUE(server.WaitForOutput("stuck: looping"));
    server.SendSignal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(std::chrono::seconds(15)), 1);
    const char* const szLine = "Shutdown: the script of resource 'stuck' does not return; ending the server without "
                               "an orderly shutdown";
    EXPECT_NE(server.GetOutput().find(szLine), std::string::npos) << server.GetOutput();
    EXPECT_NE(folder.ReadFile("ServerLog.log").find(szLine), std::string::npos);
}

} // namespace
