// The configuration reader, in process: settings, lists and the game's built-in data.
#include <gtest/gtest.h>

#include <memory>

#include "GTAServer.h"
#include "ServerConfiguration.h"
#include "Engine/BuiltinArchive.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/VirtualFileMgr.h"

using namespace Corvane3D;

namespace {

class ConfigurationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Context.MakeCurrent();
        if (CTARArchive* pArchive = OpenBuiltinArchive())
            m_Context.GetFileSystem()->Mount(pArchive);
    }

    bool Read(CGTAServer& server, const std::string& xml)
    {
        std::unique_ptr<CElementChunk> pRoot(CElementChunk::LoadXml(xml.data(), xml.size()));
        EXPECT_NE(pRoot, nullptr) << xml;
        return pRoot && server.ReadConfiguration(CServerConfiguration(pRoot.get()));
    }

    Context m_Context;
};

const CDefineHandlers::tDefine* FindDefine(CDefineHandlers& defines, const std::string& name)
{
    for (const CDefineHandlers::tDefine& define : defines)
    {
        if (define.m_Name == name)
            return &define;
    }
    return nullptr;
}

TEST_F(ConfigurationTest, SanAndreasRegistersItsHeaderAndLoadsColours)
{
    CGTAServer server;
    ASSERT_TRUE(Read(server, "<server><GAME>GTA:SA</GAME></server>"));
    EXPECT_EQ(server.GetSettings().m_iGame, 3);
    struct tCase
    {
        const char* szName;
        int32_t iValue;
    } cases[] = {{"MODELVEHICLE_CAR_INFERNUS", 411}, {"MODELVEHICLE_CAR_LANDSTAL", 400}, {"GAME_GTA_SA", 3},
        {"SERVER_VERSION_MINOR", 5}};
    for (const tCase& test : cases)
    {
        const CDefineHandlers::tDefine* pDefine = FindDefine(server.GetDefines(), test.szName);
        ASSERT_NE(pDefine, nullptr) << test.szName;
        EXPECT_EQ(pDefine->GetSigned(), test.iValue) << test.szName;
    }
}

TEST_F(ConfigurationTest, GamesWithoutColourTablesCannotStart)
{
    for (const char* szGame : {"bully", "gta:nothing", "gta:iii_typo"})
    {
        CGTAServer server;
        EXPECT_FALSE(Read(server, std::string("<server><game>") + szGame + "</game></server>")) << szGame;
    }
    CGTAServer iii;
    EXPECT_TRUE(Read(iii, "<server><game>gta:iii</game></server>"));
    EXPECT_DOUBLE_EQ(iii.GetMinuteDuration(), 1.0);
    CGTAServer iv;
    EXPECT_TRUE(Read(iv, "<server><game>gta:iv</game></server>"));
    EXPECT_DOUBLE_EQ(iv.GetMinuteDuration(), 2.0);
}

TEST_F(ConfigurationTest, DefaultsListsAndOddValues)
{
    CGTAServer server;
    ASSERT_TRUE(Read(server, R"(<anything>
        <game>gta:sa</game>
        <port></port>
        <port>1234</port>
        <syncmethod>REPLAY</syncmethod>
        <syncpacketpriority>urgent</syncpacketpriority>
        <serverbrowser>TRUE</serverbrowser>
        <minclientversion>1.2</minclientversion>
        <servername>)" + std::string(100, 's') + R"(</servername>
        <resources>
            <other src="ignored"/>
            <resource src="first"/>
            <something src="second"/>
            <resource/>
        </resources>
        <cvar name="Gravity" value="1"/>
        <cvar name="gravity" value="2"/>
        <cvar value="3"/>
        <rule name="website" value="example.org"/>
    </anything>)"));
    const tServerSettings& settings = server.GetSettings();
    EXPECT_EQ(settings.m_usPort, 22000); // the first, empty, element counts as absent
    EXPECT_EQ(settings.m_SyncMethod, SYNC_METHOD_REPLAY);
    EXPECT_EQ(settings.m_ucSyncPacketPriority, 3);
    EXPECT_FALSE(settings.m_bServerBrowser);
    EXPECT_EQ(settings.m_rgiMinClientVersion[0], 1);
    EXPECT_EQ(settings.m_rgiMinClientVersion[1], 2);
    EXPECT_EQ(settings.m_rgiMinClientVersion[2], 0);
    EXPECT_EQ(std::string(settings.m_szServerName).size(), 63u);
    EXPECT_EQ(server.GetStartupResources(), (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(server.GetCVars().GetCount(), 1u);
    EXPECT_STREQ(server.GetCVars().Get("GRAVITY"), "2");
    EXPECT_STREQ(server.GetCVars().begin()->GetName(), "Gravity");
    EXPECT_STREQ(server.GetRule("website"), "example.org");
    EXPECT_EQ(server.GetRule("WEBSITE"), nullptr);
}

// The flood limits: defaults, given values, and nonsense that keeps the default.
TEST_F(ConfigurationTest, FloodLimits)
{
    struct tCase
    {
        const char* szXml;
        int32_t iConnecting;
        uint32_t uiBurst;
        double dRate;
    } cases[] = {
        {"", 32, 20, 5.0},
        {"<maxconnectingperaddress>200</maxconnectingperaddress><chatburst>3</chatburst><chatrate>0.5</chatrate>", 200,
            3, 0.5},
        {"<maxconnectingperaddress>0</maxconnectingperaddress><chatburst>-1</chatburst><chatrate>0</chatrate>", 32, 20,
            5.0},
        {"<chatrate>fast</chatrate>", 32, 20, 5.0},
    };
    for (const tCase& test : cases)
    {
        CGTAServer server;
        ASSERT_TRUE(Read(server, std::string("<server><game>gta:sa</game>") + test.szXml + "</server>")) << test.szXml;
        const tServerSettings& settings = server.GetSettings();
        EXPECT_EQ(settings.m_iMaxConnectingPerAddress, test.iConnecting) << test.szXml;
        EXPECT_EQ(settings.m_ChatLimits.m_uiBurst, test.uiBurst) << test.szXml;
        EXPECT_DOUBLE_EQ(settings.m_ChatLimits.m_dRatePerSecond, test.dRate) << test.szXml;
    }
}

} // namespace
