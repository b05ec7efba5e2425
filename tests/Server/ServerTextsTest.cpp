// Changing the server name and game mode at run time, in process.
#include <gtest/gtest.h>

#include <cstring>

#include "InProcessServer.h"
#include "Network/Protocol.h"

using namespace Corvane3D;

namespace {

TEST(ServerTexts, ChangesAreCutAndSentToEveryone)
{
    struct tCase
    {
        uint32_t m_uiPacket;
        void (CBaseServer::*m_pSet)(const char*);
        const char* (*m_pGet)(const tServerSettings&);
    };
    const tCase cases[] = {
        {PACKET_SERVER_NAME, &CBaseServer::SetServerName,
            [](const tServerSettings& settings) -> const char* { return settings.m_szServerName; }},
        {PACKET_GAME_MODE, &CBaseServer::SetGameMode,
            [](const tServerSettings& settings) -> const char* { return settings.m_szGameMode; }},
    };
    for (const tCase& test : cases)
    {
        CInProcessServer server(8);
        server.PlugWebServices();
        (server.*test.m_pSet)(std::string(100, 'x').c_str());
        EXPECT_EQ(std::string(test.m_pGet(server.GetSettings())), std::string(63, 'x'));
        ASSERT_FALSE(server.m_pFake->m_Sent.empty());
        const CFakeNetSystem::tSent& sent = server.m_pFake->m_Sent.back();
        EXPECT_EQ(sent.m_uiId, test.m_uiPacket);
        EXPECT_FALSE(sent.m_Connection.IsValid());
        // Header, compact length 63, the text.
        ASSERT_EQ(sent.m_Bytes.size(), 8u + 1u + 63u);
        EXPECT_EQ(sent.m_Bytes[8], 63);
        // With the listing plugged but not connected the change is still made.
        EXPECT_NE(server.GetListing(), nullptr);
        EXPECT_EQ(server.GetRConServer(), nullptr);
    }
}

} // namespace
