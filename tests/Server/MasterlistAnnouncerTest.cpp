// The listing announcer against a fake listing service on loopback.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "FakeListingService.h"
#include "MasterlistAnnouncer.h"
#include "ServerProcess.h"
#include "TestFiles.h"
#include "Engine/Context.h"
#include "Engine/VirtualFileMgr.h"
#include "Network/WebProtocol.h"

using namespace Corvane3D;

namespace {

TEST(ListingAddress, Parses)
{
    struct tCase
    {
        const char* szText;
        bool bValid;
        const char* szHost;
        uint16_t port;
        const char* szPath;
    };
    const tCase cases[] = {
        {"serverlist.example.org", true, "serverlist.example.org", 80, "/"},
        {"127.0.0.1:4000", true, "127.0.0.1", 4000, "/"},
        {"ws://list.example.org:81/announce", true, "list.example.org", 81, "/announce"},
        {"host:0", false, "", 0, ""},
        {"host:65536", false, "", 0, ""},
        {"host:abc", false, "", 0, ""},
        {"host:", false, "", 0, ""},
        {"", false, "", 0, ""},
        {":80", false, "", 0, ""},
    };
    for (const tCase& test : cases)
    {
        std::string host;
        std::string path;
        uint16_t port = 0;
        ASSERT_EQ(ParseListingAddress(test.szText, host, port, path), test.bValid) << test.szText;
        if (!test.bValid)
            continue;
        EXPECT_EQ(host, test.szHost);
        EXPECT_EQ(port, test.port);
        EXPECT_EQ(path, test.szPath);
    }
}

void DescribeTestServer(tListingInfo& info)
{
    info.m_bPassword = false;
    info.m_bConsole = true;
    info.m_Game = "gta:sa";
    info.m_usPort = 22003;
    info.m_uiMaxPlayers = 200;
    info.m_uiPlayerCount = 1;
    info.m_Clients = {{0, "Alice", "gta:sa"}, {255, "Console", "gta:sa"}};
    info.m_ServerName = "Test server";
    info.m_GameMode = "Racing";
    info.m_rguiMinClientVersion[0] = 1;
    info.m_rguiMinClientVersion[1] = 2;
    info.m_rguiMinClientVersion[2] = 300;
}

class MasterlistAnnouncerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pContext = std::make_unique<Context>();
        m_pContext->MakeCurrent();
        m_pContext->GetFileSystem()->Mount(new CMountedPath((m_Folder.Path() + "/").c_str()));
        m_pContext->GetFileLog().SetTimestampFormat("");
        m_pContext->GetFileLog().Open("logs");
        m_pAnnouncer = std::make_unique<CMasterlistAnnouncer>(&DescribeTestServer);
        m_pAnnouncer->SetListingHost(("127.0.0.1:" + std::to_string(m_Service.GetPort())).c_str());
        m_pAnnouncer->SetUserAgent("Tests/1.0");
    }

    void TearDown() override
    {
        m_pAnnouncer.reset();
        m_pContext.reset();
    }

    std::string ReadLog()
    {
        m_pAnnouncer.reset();
        m_pContext.reset();
        return m_Folder.ReadText("logs/ServerLog.log");
    }

    // Steps with the given frame delta until the condition holds; false after the time-out.
    bool StepUntil(const std::function<bool()>& condition, double delta = 0.01,
        std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline)
        {
            m_pAnnouncer->Process(delta);
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Until connected and the service holds the given number of messages.
    bool Connect(size_t messages = 1)
    {
        return StepUntil([&] {
            return m_pAnnouncer->GetState() == CMasterlistAnnouncer::STATE_CONNECTED
                && m_Service.GetMessages().size() >= messages;
        });
    }

    CTemporaryDirectory m_Folder;
    std::unique_ptr<Context> m_pContext;
    CFakeListingService m_Service;
    std::unique_ptr<CMasterlistAnnouncer> m_pAnnouncer;
};

TEST_F(MasterlistAnnouncerTest, AnnouncesTheServerOnConnecting)
{
    ASSERT_TRUE(Connect());
    EXPECT_EQ(m_Service.GetLastUserAgent(), "Tests/1.0");
    std::string message = m_Service.GetMessages()[0];
    size_t at = 0;
    uint32_t value = 0;
    std::string text;
    ASSERT_TRUE(ReadListingCompact(message, at, value));
    EXPECT_EQ(value, LISTING_SERVER_INFO);
    ASSERT_GE(message.size(), at + 2);
    EXPECT_EQ(static_cast<uint8_t>(message[at]), 0x0D);
    EXPECT_EQ(message[at + 1], 1);
    at += 2;
    ASSERT_TRUE(ReadListingString(message, at, text));
    EXPECT_EQ(text, "gta:sa");
    for (uint32_t expected : {28u, 22003u, 200u, 1u})
    {
        ASSERT_TRUE(ReadListingCompact(message, at, value));
        EXPECT_EQ(value, expected);
    }
    const std::pair<uint32_t, const char*> clients[] = {{0, "Alice"}, {255, "Console"}};
    for (const auto& client : clients)
    {
        ASSERT_TRUE(ReadListingCompact(message, at, value));
        EXPECT_EQ(value, client.first);
        ASSERT_TRUE(ReadListingString(message, at, text));
        EXPECT_EQ(text, client.second);
        ASSERT_TRUE(ReadListingString(message, at, text));
        EXPECT_EQ(text, "gta:sa");
    }
    for (const char* szExpected : {"Test server", "Racing"})
    {
        ASSERT_TRUE(ReadListingString(message, at, text));
        EXPECT_EQ(text, szExpected);
    }
    for (uint32_t expected : {1u, 2u, 300u})
    {
        ASSERT_TRUE(ReadListingCompact(message, at, value));
        EXPECT_EQ(value, expected);
    }
    EXPECT_EQ(at, message.size());
    std::string log = ReadLog();
    EXPECT_LT(log.find("Connecting to the server listing..."), log.find("Connected to the server listing"));
}

TEST_F(MasterlistAnnouncerTest, SendsNotifications)
{
    // Before the connection exists nothing is sent: the first message carries the state.
    m_pAnnouncer->NotifyClientLeft(9);
    ASSERT_TRUE(Connect());
    m_pAnnouncer->NotifyClientJoined(3, "Bob", "gta:vc");
    m_pAnnouncer->NotifyClientLeft(3);
    m_pAnnouncer->NotifyGameMode("Deathmatch");
    m_pAnnouncer->NotifyServerName(std::string(300, 'n').c_str());
    ASSERT_TRUE(StepUntil([&] { return m_Service.GetMessages().size() >= 5; }));
    std::vector<std::string> messages = m_Service.GetMessages();
    ASSERT_EQ(messages.size(), 5u);
    const std::string expected[] = {
        std::string("\x01\x03\x03" "Bob\x06gta:vc", 13),
        std::string("\x02\x03", 2),
        std::string("\x03\x0A" "Deathmatch", 12),
        std::string("\x04\xAC\x02", 3) + std::string(300, 'n'),
    };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(messages[i + 1], expected[i]) << i;
}

TEST_F(MasterlistAnnouncerTest, LogsWhatTheServiceSaysAtItsLevel)
{
    ASSERT_TRUE(Connect());
    auto logMessage = [](uint8_t level, const std::string& text) {
        return std::string(1, '\x05') + std::string(1, static_cast<char>(level))
            + std::string(1, static_cast<char>(text.size())) + text;
    };
    m_Service.SendToAll(logMessage(4, "listing says\nforged line"));
    m_Service.SendToAll(logMessage(9, "bad level"));
    m_Service.SendToAll(std::string("\x05\x03\x7F", 3));
    m_Service.SendToAll(std::string("\x07", 1));
    m_Service.SendToAll(logMessage(3, "last"));
    StepUntil([&] { return false; }, 0.01, std::chrono::milliseconds(500));
    std::string log = ReadLog();
    EXPECT_NE(log.find("[WARN]    listing says?forged line"), std::string::npos) << log;
    EXPECT_EQ(log.find("bad level"), std::string::npos);
    EXPECT_NE(log.find("last"), std::string::npos);
}

// A lost connection is reported once and retried five seconds (of frame time) later.
TEST_F(MasterlistAnnouncerTest, ReconnectsAfterTheServiceDropsIt)
{
    ASSERT_TRUE(Connect());
    m_Service.DropAll();
    ASSERT_TRUE(StepUntil([&] { return m_pAnnouncer->GetState() == CMasterlistAnnouncer::STATE_CLOSED; }));
    m_pAnnouncer->Process(0.0);
    EXPECT_EQ(m_pAnnouncer->GetState(), CMasterlistAnnouncer::STATE_IDLE);
    EXPECT_FLOAT_EQ(m_pAnnouncer->GetCountdown(), 5.0f);
    m_pAnnouncer->Process(4.9);
    EXPECT_EQ(m_pAnnouncer->GetState(), CMasterlistAnnouncer::STATE_IDLE);
    m_pAnnouncer->Process(0.2);
    m_pAnnouncer->Process(0.0);
    EXPECT_EQ(m_pAnnouncer->GetState(), CMasterlistAnnouncer::STATE_CONNECTING);
    ASSERT_TRUE(Connect(2));
    EXPECT_EQ(m_Service.GetConnectionsAccepted(), 2);
    std::string log = ReadLog();
    EXPECT_NE(log.find("Disconnected from server listing"), std::string::npos);
}

TEST_F(MasterlistAnnouncerTest, FailuresAreRetriedWithTheirDelays)
{
    struct tCase
    {
        std::string m_Host;
        const char* szMessage;
        float fCountdown;
    };
    const tCase cases[] = {
        {"127.0.0.1:" + std::to_string(FindFreePort()), "Failed to connect to the server listing", 5.0f},
        {"127.0.0.1:notaport", "Failed connecting to the server listing!", 30.0f},
    };
    for (const tCase& test : cases)
    {
        m_pAnnouncer = std::make_unique<CMasterlistAnnouncer>(&DescribeTestServer);
        m_pAnnouncer->SetListingHost(test.m_Host.c_str());
        ASSERT_TRUE(StepUntil([&] { return m_pAnnouncer->GetState() == CMasterlistAnnouncer::STATE_IDLE
                                           && m_pAnnouncer->GetCountdown() > 0.0f; },
            0.0))
            << test.m_Host;
        EXPECT_FLOAT_EQ(m_pAnnouncer->GetCountdown(), test.fCountdown) << test.m_Host;
    }
    std::string log = ReadLog();
    for (const tCase& test : cases)
        EXPECT_NE(log.find(test.szMessage), std::string::npos) << test.szMessage;
}

// A host name is looked up off the main thread, then connected to.
TEST_F(MasterlistAnnouncerTest, ConnectsToANamedHost)
{
    m_pAnnouncer->SetListingHost(("localhost:" + std::to_string(m_Service.GetPort())).c_str());
    EXPECT_TRUE(Connect());
}

} // namespace
