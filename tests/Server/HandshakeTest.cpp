// End to end: admission, the join sequence and leaving, with the real binary and test clients.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ServerProcess.h"
#include "TestClient/TestClient.h"

using namespace Corvane3D;

namespace {

class HandshakeTest : public ::testing::Test
{
protected:
    void StartServer(const std::string& innerXml = "")
    {
        m_Folder.WriteConfig("<logpath></logpath><servername>Handshake</servername><gamemode>Tests</gamemode>"
                             "<httpport>8123</httpport><cvar name=\"gravity\" value=\"0.008\"/>"
            + innerXml);
        m_pServer = std::make_unique<CServerProcess>(m_Folder, std::vector<std::string>{"-noinput"});
        ASSERT_TRUE(m_pServer->WaitForOutput("Server is now listening on port"));
    }

    std::unique_ptr<CTestClient> Connect(tTestClientOptions options)
    {
        auto pClient = std::make_unique<CTestClient>(options);
        EXPECT_TRUE(pClient->Connect("127.0.0.1", m_Folder.GetPort()));
        return pClient;
    }

    std::unique_ptr<CTestClient> Join(const std::string& name)
    {
        tTestClientOptions options;
        options.m_Name = name;
        auto pClient = Connect(options);
        EXPECT_TRUE(pClient->PumpUntil([&] { return pClient->IsJoinComplete(); })) << name;
        return pClient;
    }

    // Refused clients get disconnected with a reason code.
    uint32_t RefusalCode(const tTestClientOptions& options)
    {
        auto pClient = Connect(options);
        EXPECT_TRUE(pClient->PumpUntil([&] { return pClient->IsDisconnected() || pClient->IsJoinComplete(); }));
        return pClient->IsDisconnected() ? pClient->GetDisconnectReason() : 0;
    }

    std::string Output() { return StripColours(m_pServer->GetOutput()); }

    void TearDown() override
    {
        if (!m_pServer)
            return;
        m_pServer->Interrupt();
        EXPECT_EQ(m_pServer->WaitForExit(), 0);
    }

    CTestServerFolder m_Folder;
    std::unique_ptr<CServerProcess> m_pServer;
};

TEST_F(HandshakeTest, JoinSequenceAndContents)
{
    StartServer();
    auto pClient = Join("Alice");
    std::vector<uint32_t> ids;
    for (const tReceivedPacket& packet : pClient->m_Packets)
        ids.push_back(packet.m_uiId);
    EXPECT_EQ(ids, (std::vector<uint32_t>{PACKET_CONSOLE_VARIABLES, PACKET_CLIENT_INFO, PACKET_GAME_MODE,
                       PACKET_SERVER_NAME, PACKET_CLIENT_TABLE, PACKET_RESOURCES,
                       // the game's world: minute duration, clock, weather, timer (no bridge outside GTA III)
                       130, 103, 104, 109, PACKET_PLAYER, PACKET_JOIN_COMPLETE}));
    EXPECT_EQ(pClient->GetIndex(), 0);
    EXPECT_EQ(pClient->m_usHTTPPort, 8123);
    EXPECT_EQ(pClient->m_HTTPAddress, "");
    EXPECT_EQ(pClient->m_usSyncInterval, 30);
    EXPECT_EQ(pClient->m_ucSyncMethod, 1);
    EXPECT_EQ(pClient->m_GameMode, "Tests");
    EXPECT_EQ(pClient->m_ServerName, "Handshake");
    EXPECT_EQ(pClient->m_CVars, (std::vector<std::pair<std::string, std::string>>{{"gravity", "0.008"}}));
    EXPECT_EQ(pClient->m_usPlayerLimit, 32);
    EXPECT_EQ(pClient->m_uiResourceCount, 0u);
    ASSERT_EQ(pClient->m_Clients.size(), 2u);
    const tClientRecord& console = pClient->m_Clients.at(255);
    EXPECT_EQ(console.m_Name, "Console");
    EXPECT_EQ(console.m_ucFlags, 3);
    EXPECT_EQ(console.m_ucGame, 3);
    EXPECT_EQ(console.m_ucGameVersion, 0);
    EXPECT_EQ(pClient->m_Clients.at(0).m_Name, "Alice");
    EXPECT_EQ(pClient->m_Clients.at(0).m_iPlayerId, -1);
    EXPECT_TRUE(m_pServer->WaitForOutput("CONNECT: 127.0.0.1 is attempting to connect"));
    EXPECT_TRUE(m_pServer->WaitForOutput("JOIN: Alice has joined the game"));
}

TEST_F(HandshakeTest, OthersLearnOfNewcomerAndLeaver)
{
    StartServer();
    auto pAlice = Join("Alice");
    auto pBob = Join("Bob");
    EXPECT_EQ(pBob->GetIndex(), 1);
    ASSERT_TRUE(pAlice->PumpUntil([&] { return pAlice->m_Clients.count(1) == 1; }));
    EXPECT_EQ(pAlice->m_Clients.at(1).m_Name, "Bob");
    EXPECT_EQ(pBob->m_Clients.size(), 3u);

    pBob->SendQuit(); // no reason given: reported as 6
    ASSERT_TRUE(pAlice->PumpUntil([&] { return pAlice->m_Clients.count(1) == 0; }));
    EXPECT_TRUE(m_pServer->WaitForOutput("QUIT: Bob has left the server (reason 6)"));

    // The freed slot is reused by the next client.
    auto pCarol = Join("Carol");
    EXPECT_EQ(pCarol->GetIndex(), 1);
}

TEST_F(HandshakeTest, RefusalCodesAndMessages)
{
    StartServer("<password>secret</password><minclientversion>1.0.0.1</minclientversion>");
    struct tCase
    {
        const char* szDescription;
        std::function<void(tTestClientOptions&)> modify;
        uint32_t m_uiCode;
        const char* szMessage;
    };
    const tCase cases[] = {
        {"protocol", [](auto& o) { o.m_uiProtocol = 27; },
            DISCONNECT_UNSUPPORTED_CLIENT, "CONNECT: 127.0.0.1 (27) revoked connection [UNSUPPORTED CLIENT]"},
        {"version", [](auto& o) { o.m_rguiVersion[3] = 0; },
            DISCONNECT_UNSUPPORTED_CLIENT, "CONNECT: 127.0.0.1 revoked connection [UNSUPPORTED CLIENT]"},
        {"password", [](auto& o) { o.m_Password = "wrong"; },
            DISCONNECT_WRONG_PASSWORD, "CONNECT: 127.0.0.1 revoked connection [WRONG PASSWORD]"},
        {"empty password", [](auto& o) { o.m_Password = ""; }, DISCONNECT_WRONG_PASSWORD, "[WRONG PASSWORD]"},
        {"long name", [](auto& o) { o.m_Name = std::string(32, 'n'); },
            DISCONNECT_INVALID_NICKNAME, "revoked connection [INVALID NICKNAME]"},
        {"NUL name", [](auto& o) { o.m_Name = std::string("\0abc", 4); },
            DISCONNECT_INVALID_NICKNAME, "[INVALID NICKNAME]"},
        {"control name", [](auto& o) { o.m_Name = "evil\nCONNECT"; },
            DISCONNECT_INVALID_NICKNAME, "[INVALID NICKNAME]"},
        {"bad UTF-8", [](auto& o) { o.m_Name = "bad\xC3"; }, DISCONNECT_INVALID_NICKNAME, "[INVALID NICKNAME]"},
        {"game", [](auto& o) { o.m_ucGame = 2; o.m_Name = "ViceFan"; },
            DISCONNECT_WRONG_GAME, "CONNECT: ViceFan revoked connection [WRONG GAME]"},
        {"console name", [](auto& o) { o.m_Name = "console"; },
            DISCONNECT_NICKNAME_IN_USE, "CONNECT: console revoked connection [NICKNAME IN USE]"},
        // Checks run in order: a wrong protocol wins over a wrong password and a bad name.
        {"order", [](auto& o) { o.m_uiProtocol = 1; o.m_Password = "x"; o.m_Name = ""; },
            DISCONNECT_UNSUPPORTED_CLIENT, "(1) revoked"},
    };
    for (const tCase& test : cases)
    {
        tTestClientOptions options;
        options.m_Password = "secret";
        options.m_rguiVersion[3] = 1;
        test.modify(options);
        EXPECT_EQ(RefusalCode(options), test.m_uiCode) << test.szDescription;
        EXPECT_TRUE(m_pServer->WaitForOutput(test.szMessage, std::chrono::seconds(5))) << test.szDescription;
    }
    // A refused peer leaves no trace: the next client still gets slot 0.
    tTestClientOptions good;
    good.m_Password = "secret";
    good.m_rguiVersion[2] = 1; // 1.0.1.0 is above 1.0.0.1
    good.m_Name = std::string(31, 'a');
    auto pClient = Connect(good);
    ASSERT_TRUE(pClient->PumpUntil([&] { return pClient->IsJoinComplete(); }));
    EXPECT_EQ(pClient->GetIndex(), 0);
    EXPECT_EQ(Output().find("QUIT:"), std::string::npos);
}

TEST_F(HandshakeTest, DuplicateNamesAndServerFull)
{
    StartServer("<maxplayers>2</maxplayers>");
    auto pAlice = Join("Alice");
    tTestClientOptions duplicate;
    duplicate.m_Name = "ALICE";
    EXPECT_EQ(RefusalCode(duplicate), DISCONNECT_NICKNAME_IN_USE);
    auto pBob = Join("Bob");
    tTestClientOptions third;
    third.m_Name = "Carol";
    EXPECT_EQ(RefusalCode(third), DISCONNECT_SERVER_FULL);
    EXPECT_TRUE(m_pServer->WaitForOutput("CONNECT: Carol revoked connection [SERVER FULL]"));
}

TEST_F(HandshakeTest, MalformedPacketsChangeNothing)
{
    StartServer();
    auto pAlice = Join("Alice");
    size_t before = pAlice->m_Packets.size();
    // A second connect request, chat of bad lengths, truncated packets and unknown ids.
    pAlice->SendConnectRequest();
    pAlice->SendRaw(PACKET_CHAT, {0, 0, 0, 0});
    pAlice->SendRaw(PACKET_CHAT, {0x88, 0x13, 0, 0, 'x'}); // claims 5000 bytes
    pAlice->SendRaw(PACKET_CHAT, {5, 0, 0, 0, 'h', 'i'});   // claims 5, has 2
    pAlice->SendRaw(PACKET_CHAT, {1, 0, 0, 0, 0});          // first byte NUL
    pAlice->SendRaw(PACKET_COMMAND, {0, 0, 0, 0, 0, 0, 0, 0});
    pAlice->SendRaw(PACKET_SYNC, {2, 0, 3, 0});             // record size below 8
    pAlice->SendRaw(PACKET_SYNC, {1, 0, 0xFF, 0xFF});        // record larger than the packet
    pAlice->SendRaw(99, {1, 2, 3});
    pAlice->SendRaw(PACKET_ACCEPT_ELEMENTS, {});
    pAlice->SendChat("still fine");
    ASSERT_TRUE(pAlice->PumpUntil([&] { return !pAlice->m_Chat.empty(); }));
    EXPECT_EQ(pAlice->m_Chat, std::vector<std::string>{"Alice: still fine"});
    for (size_t i = before; i < pAlice->m_Packets.size(); ++i)
        EXPECT_EQ(pAlice->m_Packets[i].m_uiId, PACKET_CHAT);
    EXPECT_FALSE(pAlice->IsDisconnected());
    EXPECT_EQ(Output().find("Alice: \n"), std::string::npos);

    // Packets from a peer that never asked to join are ignored.
    tTestClientOptions silent;
    silent.m_Name = "Silent";
    silent.m_bAutoConnectRequest = false;
    auto pSilent = std::make_unique<CTestClient>(silent);
    ASSERT_TRUE(pSilent->Connect("127.0.0.1", m_Folder.GetPort()));
    ASSERT_TRUE(pSilent->PumpUntil([&] { return pSilent->IsConnected(); }));
    pSilent->SendChat("nobody hears this");
    pSilent->SendRaw(PACKET_JOINED, {});
    pAlice->SendChat("only for players");
    pAlice->PumpUntil([&] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(Output().find("nobody hears this"), std::string::npos);
    EXPECT_EQ(Output().find("JOIN: Silent"), std::string::npos);
    // A connection that never asked to join hears nothing meant for players.
    pSilent->PumpUntil([&] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(pSilent->m_Packets.empty());
}

// Requests queued behind a refusal are not looked at: one line, one password check.
TEST_F(HandshakeTest, RepeatedRequestsAfterARefusalAreDropped)
{
    StartServer("<password>secret</password>");
    tTestClientOptions options;
    options.m_Name = "Guesser";
    options.m_Password = "guess";
    auto pClient = Connect(options);
    ASSERT_TRUE(pClient->PumpUntil([&] { return pClient->IsConnected(); }));
    for (int i = 0; i < 40; ++i)
        pClient->SendConnectRequest();
    ASSERT_TRUE(pClient->PumpUntil([&] { return pClient->IsDisconnected(); }));
    EXPECT_EQ(pClient->GetDisconnectReason(), DISCONNECT_WRONG_PASSWORD);
    tTestClientOptions good;
    good.m_Password = "secret";
    auto pGood = Connect(good);
    ASSERT_TRUE(pGood->PumpUntil([&] { return pGood->IsJoinComplete(); }));
    std::string output = Output();
    size_t first = output.find("[WRONG PASSWORD]");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(output.find("[WRONG PASSWORD]", first + 1), std::string::npos);
}

TEST_F(HandshakeTest, ConsoleSayReachesPlayers)
{
    m_Folder.WriteConfig("<logpath></logpath>");
    m_pServer = std::make_unique<CServerProcess>(m_Folder, std::vector<std::string>{});
    ASSERT_TRUE(m_pServer->WaitForOutput("Server is now listening on port"));
    auto pAlice = Join("Alice");
    m_pServer->SendLine("say hello players");
    ASSERT_TRUE(pAlice->PumpUntil([&] { return !pAlice->m_Chat.empty(); }));
    EXPECT_EQ(pAlice->m_Chat[0], "Console: hello players");
    // Control characters in chat are shown as '?' in the log but reach players unchanged.
    pAlice->SendChat("two\nlines");
    ASSERT_TRUE(pAlice->PumpUntil([&] { return pAlice->m_Chat.size() == 2; }));
    EXPECT_EQ(pAlice->m_Chat[1], "Alice: two\nlines");
    EXPECT_TRUE(m_pServer->WaitForOutput("Alice: two?lines"));
    // One final line feed ends the logged line; only a second one shows.
    pAlice->SendChat("ends here\n");
    pAlice->SendChat("ends twice\n\n");
    EXPECT_TRUE(m_pServer->WaitForOutput("Alice: ends twice?"));
    std::string output = m_pServer->GetOutput();
    EXPECT_NE(output.find("Alice: ends here"), std::string::npos);
    EXPECT_EQ(output.find("Alice: ends here?"), std::string::npos);
    EXPECT_EQ(output.find("Alice: ends twice??"), std::string::npos);
}

TEST_F(HandshakeTest, CommandsFromPlayers)
{
    StartServer();
    auto pAlice = Join("Alice");
    // Console-only commands are refused to a player, and unknown ones are not reported.
    pAlice->SendCommand("quit", "");
    pAlice->SendCommand("nosuchthing", "1 2");
    pAlice->SendChat("after the commands");
    ASSERT_TRUE(pAlice->PumpUntil([&] { return !pAlice->m_Chat.empty(); }));
    EXPECT_EQ(Output().find("is not recognized"), std::string::npos);
    EXPECT_EQ(Output().find("Server shutting down"), std::string::npos);
}

TEST_F(HandshakeTest, RapidConnectDisconnectCyclesLeaveTheServerHealthy)
{
    StartServer("<maxplayers>4</maxplayers>");
    for (int cycle = 0; cycle < 200; ++cycle)
    {
        tTestClientOptions options;
        options.m_Name = "Cycler";
        auto pClient = Connect(options);
        if (cycle % 2 == 0)
        {
            ASSERT_TRUE(pClient->PumpUntil([&] { return pClient->IsJoinComplete(); })) << cycle;
            pClient->SendQuit(true, DISCONNECT_QUIT);
            pClient->Pump();
        }
        pClient->Close();
    }
    // Every slot came back: four players can still join, in slots 0 to 3.
    std::vector<std::unique_ptr<CTestClient>> clients;
    for (int i = 0; i < 4; ++i)
    {
        clients.push_back(Join("Final" + std::to_string(i)));
        EXPECT_EQ(clients.back()->GetIndex(), i);
    }
}

} // namespace
