// End to end: the client file check never holds a join, with or without reference files listed,
// and a server that lists them says once that they are not checked.
#include <gtest/gtest.h>

#include <string>

#include "FileCheck.h"
#include "ServerProcess.h"
#include "TestClient/TestClient.h"

namespace {

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct tFileCheckCase
{
    const char* m_szName;
    const char* m_szConfig;
    size_t m_Warnings;
};

TEST(FileCheckEndToEnd, ClientsJoinAtOnceAndListedReferencesAreReportedOnce)
{
    const tFileCheckCase cases[] = {
        {"no container", "", 0},
        {"an empty container", "<anticheat></anticheat>", 0},
        {"listed files", "<anticheat><file>data/gta.dat</file><file>data/handling.cfg</file></anticheat>", 1},
    };
    for (const tFileCheckCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        CTestServerFolder folder;
        folder.WriteConfig(std::string("<logpath></logpath>") + c.m_szConfig);
        CServerProcess server(folder, {});
        ASSERT_TRUE(server.WaitForOutput("Server is now listening on port")) << server.GetOutput();
        for (const char* szName : {"One", "Two"})
        {
            tTestClientOptions options;
            options.m_Name = szName;
            CTestClient client(options);
            ASSERT_TRUE(client.Connect("127.0.0.1", folder.GetPort()));
            // Joined and sent the world: the game layer took the client as checked.
            EXPECT_TRUE(client.PumpUntil([&] { return client.IsJoinComplete() && client.m_World.m_uiTimerCount > 0; }));
            client.Close();
        }
        server.SendLine("quit");
        EXPECT_EQ(server.WaitForExit(), 0);
        EXPECT_EQ(Count(StripColours(server.GetOutput()), CFileCheck::WARNING), c.m_Warnings) << server.GetOutput();
    }
}

} // namespace
