// Admission in process, through a network system without sockets: what the end-to-end tests
// cannot reach from outside (bans) and exact bookkeeping of slots and packets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "InProcessServer.h"
#include "TestClient/TestClient.h"
#include "Engine/Context.h"
#include "Engine/Password.h"
#include "Engine/OS.h"

using namespace Corvane3D;

namespace {

std::vector<uint8_t> ConnectRequest(const char* szName, uint32_t protocol = PROTOCOL_VERSION, const char* szPassword = "")
{
    tTestClientOptions options;
    options.m_Name = szName;
    options.m_uiProtocol = protocol;
    options.m_Password = szPassword;
    return FramePacket(PACKET_CONNECT, BuildConnectPayload(options));
}

std::vector<uint8_t> Framed(uint32_t id, std::vector<uint8_t> payload = {})
{
    return FramePacket(id, payload);
}

class AdmissionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OS::Initialise();
        m_Context.MakeCurrent();
    }
    void Send(uint32_t peer, const std::vector<uint8_t>& bytes) { m_Server.Receive(peer, bytes); }

    Context m_Context;
    CInProcessServer m_Server{4};
};

TEST_F(AdmissionTest, BansRefuseBeforeAnyOtherCheckAndExpire)
{
    m_Server.GetBans().Ban("127.0.0.1", 0, OS::GetMilliseconds());
    Send(0, ConnectRequest("Banned", 27)); // wrong protocol too: the ban is checked first
    ASSERT_EQ(m_Server.m_pFake->m_Disconnects.size(), 1u);
    EXPECT_EQ(m_Server.m_pFake->m_Disconnects[0].second, DISCONNECT_BANNED);
    EXPECT_EQ(m_Server.GetPlayerCount(), 0);

    m_Server.GetBans().Ban("127.0.0.1", 1, OS::GetMilliseconds());
    OS::SleepMilliseconds(5);
    Send(1, ConnectRequest("Welcome"));
    EXPECT_EQ(m_Server.m_pFake->m_Disconnects.size(), 1u);
    EXPECT_EQ(m_Server.GetPlayerCount(), 1);
    EXPECT_FALSE(m_Server.GetBans().IsBanned("127.0.0.1", OS::GetMilliseconds()));
}

TEST_F(AdmissionTest, SecondRequestAndStrangersChangeNothing)
{
    Send(0, ConnectRequest("Alice"));
    size_t sent = m_Server.m_pFake->m_Sent.size();
    Send(0, ConnectRequest("Alice again"));
    Send(5, Framed(PACKET_JOINED));          // never asked to join
    Send(5, Framed(PACKET_CHAT, {1, 0, 0, 0, 'x'}));
    EXPECT_EQ(m_Server.m_pFake->m_Sent.size(), sent);
    EXPECT_EQ(m_Server.GetPlayerCount(), 1);
    EXPECT_STREQ(m_Server.GetMachines().Get(0)->m_szName, "Alice");
    EXPECT_EQ(m_Server.GetMachines().Get(1), nullptr);
}

TEST_F(AdmissionTest, LeavingFreesTheSlotWhateverTheReason)
{
    Send(0, ConnectRequest("Alice"));
    Send(1, ConnectRequest("Bob"));
    Send(1, Framed(PACKET_JOINED));
    m_Server.m_pFake->m_Sent.clear();
    // Reason 12 from a joined client still frees its slot.
    Send(1, Framed(PACKET_QUIT, {12, 0, 0, 0}));
    EXPECT_EQ(m_Server.GetMachines().Get(1), nullptr);
    EXPECT_EQ(m_Server.GetPlayerCount(), 1);
    ASSERT_FALSE(m_Server.m_pFake->m_Sent.empty());
    const CFakeNetSystem::tSent& removed = m_Server.m_pFake->m_Sent.back();
    EXPECT_EQ(removed.m_uiId, PACKET_CLIENT_REMOVED);
    EXPECT_FALSE(removed.m_Connection.IsValid());
    EXPECT_EQ(removed.m_Bytes, (std::vector<uint8_t>{0x02, 0x34, 0x52, 0x54, 22, 0, 0, 0, 1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(m_Server.m_pFake->m_Disconnects.back().second, 12u);

    // The transport's own disconnect event for the peer that already left does nothing more.
    m_Server.DisconnectEvent(CFakeNetSystem::MakeConnection(1), 12);
    EXPECT_EQ(m_Server.GetPlayerCount(), 1);
    m_Server.DisconnectEvent(CFakeNetSystem::MakeConnection(0), 0);
    EXPECT_EQ(m_Server.GetPlayerCount(), 0);
    EXPECT_NE(m_Server.GetMachines().Get(255), nullptr); // the console stays
}

TEST_F(AdmissionTest, ClientTableCountsTheConsoleAndTheNewcomer)
{
    Send(0, ConnectRequest("Alice"));
    const CFakeNetSystem::tSent* pTable = nullptr;
    for (const CFakeNetSystem::tSent& sent : m_Server.m_pFake->m_Sent)
    {
        if (sent.m_uiId == PACKET_CLIENT_TABLE)
            pTable = &sent;
    }
    ASSERT_NE(pTable, nullptr);
    EXPECT_EQ(pTable->m_Connection, CFakeNetSystem::MakeConnection(0));
    ASSERT_GE(pTable->m_Bytes.size(), 12u);
    EXPECT_EQ(pTable->m_Bytes[8], 2);  // two occupied slots
    EXPECT_EQ(pTable->m_Bytes[10], 4); // the player limit
    EXPECT_EQ(pTable->m_Bytes[12], 0); // slot 0 first, the console after it
}

class PasswordAdmissionTest : public AdmissionTest
{
protected:
    void SetUp() override
    {
        AdmissionTest::SetUp();
        tServerSettings settings;
        settings.m_iGame = 3;
        settings.m_iMaxPlayers = 4;
        ASSERT_TRUE(HashPassword("secret", settings.m_szPasswordHash, settings.m_PasswordLength));
        settings.m_PasswordLength = 6;
        m_Server.UseSettings(settings);
    }
    // Runs frames until `count` connections were closed or five seconds passed.
    void FramesUntilDisconnects(size_t count)
    {
        for (int i = 0; i < 500 && m_Server.m_pFake->m_Disconnects.size() < count; ++i)
        {
            m_Server.ProcessFrame();
            OS::SleepMilliseconds(10);
        }
        ASSERT_EQ(m_Server.m_pFake->m_Disconnects.size(), count);
    }
};

// Past its budget of wrong passwords an address is told so at once: no check is queued.
TEST_F(PasswordAdmissionTest, AddressPastItsWrongPasswordBudgetIsRefusedWithoutACheck)
{
    for (uint32_t peer = 0; peer < CAdmission::WRONG_PASSWORD_BUDGET; ++peer)
    {
        m_Server.ConnectEvent(CFakeNetSystem::MakeConnection(peer));
        Send(peer, ConnectRequest(("Guess" + std::to_string(peer)).c_str(), PROTOCOL_VERSION, "guess"));
        ASSERT_NO_FATAL_FAILURE(FramesUntilDisconnects(peer + 1));
        EXPECT_EQ(m_Server.m_pFake->m_Disconnects.back().second, DISCONNECT_WRONG_PASSWORD);
    }
    m_Server.ConnectEvent(CFakeNetSystem::MakeConnection(7));
    Send(7, ConnectRequest("Right", PROTOCOL_VERSION, "secret"));
    ASSERT_EQ(m_Server.m_pFake->m_Disconnects.size(), CAdmission::WRONG_PASSWORD_BUDGET + 1);
    EXPECT_EQ(m_Server.m_pFake->m_Disconnects.back().first, CFakeNetSystem::MakeConnection(7));
    EXPECT_EQ(m_Server.m_pFake->m_Disconnects.back().second, DISCONNECT_WRONG_PASSWORD);
    EXPECT_EQ(m_Server.GetPlayerCount(), 0);
}

// A script may change the password while a join request's password is checked: the verdict
// on the old one admits nobody, and with no password left everyone passes.
TEST_F(PasswordAdmissionTest, PasswordChangedDuringTheCheckDecidesTheRequest)
{
    struct tCase
    {
        const char* m_szGiven;
        const char* m_szNewPassword;
        bool m_bAdmitted;
    };
    const tCase cases[] = {
        {"secret", "", true},
        {"wrong", "", true},
        {"secret", "other", false},
    };
    uint32_t peer = 0;
    for (const tCase& c : cases)
    {
        ASSERT_TRUE(m_Server.SetPassword("secret"));
        m_Server.ConnectEvent(CFakeNetSystem::MakeConnection(peer));
        Send(peer, ConnectRequest(("Joiner" + std::to_string(peer)).c_str(), PROTOCOL_VERSION, c.m_szGiven));
        ASSERT_TRUE(m_Server.SetPassword(c.m_szNewPassword));
        size_t disconnects = m_Server.m_pFake->m_Disconnects.size();
        int32_t players = m_Server.GetPlayerCount();
        for (int i = 0; i < 500 && m_Server.GetPlayerCount() == players
             && m_Server.m_pFake->m_Disconnects.size() == disconnects; ++i)
        {
            m_Server.ProcessFrame();
            OS::SleepMilliseconds(10);
        }
        EXPECT_EQ(m_Server.GetPlayerCount(), players + (c.m_bAdmitted ? 1 : 0)) << c.m_szGiven << " " << c.m_szNewPassword;
        if (!c.m_bAdmitted)
        {
            ASSERT_EQ(m_Server.m_pFake->m_Disconnects.size(), disconnects + 1);
            EXPECT_EQ(m_Server.m_pFake->m_Disconnects.back().second, DISCONNECT_WRONG_PASSWORD);
        }
        ++peer;
    }
}

// Checks from addresses that gave a wrong password wait behind the others' checks; an address
// whose player got in is not one of them, so a second player behind the same router goes ahead.
TEST_F(PasswordAdmissionTest, RightPasswordGoesAheadOfAddressesThatGaveWrongOnes)
{
    auto ask = [&](uint32_t peer, uint32_t host, const char* szName, const char* szPassword) {
        m_Server.m_pFake->m_Addresses[peer] = host;
        m_Server.ConnectEvent(CFakeNetSystem::MakeConnection(peer));
        Send(peer, ConnectRequest(szName, PROTOCOL_VERSION, szPassword));
    };
    auto framesUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i)
        {
            m_Server.ProcessFrame();
            OS::SleepMilliseconds(10);
        }
        return done();
    };
    ask(0, 0x7F000001, "First", "secret");
    ASSERT_TRUE(framesUntil([&] { return m_Server.GetPlayerCount() == 1; }));
    const uint32_t guessers = 6;
    for (uint32_t i = 0; i < guessers; ++i)
        ask(10 + i, 0x7F000100 + i, ("Guess" + std::to_string(i)).c_str(), "guess");
    ASSERT_TRUE(framesUntil([&] { return m_Server.m_pFake->m_Disconnects.size() == guessers; }));

    for (uint32_t i = 0; i < guessers; ++i)
        ask(20 + i, 0x7F000100 + i, ("Again" + std::to_string(i)).c_str(), "guess");
    ask(1, 0x7F000001, "Second", "secret");
    ASSERT_TRUE(framesUntil([&] { return m_Server.GetPlayerCount() == 2; }));
    // At most the check already running when it asked came first.
    EXPECT_LE(m_Server.m_pFake->m_Disconnects.size(), guessers + 1);
    ASSERT_TRUE(framesUntil([&] { return m_Server.m_pFake->m_Disconnects.size() == 2 * guessers; }));
    EXPECT_EQ(m_Server.m_pFake->m_Disconnects.back().second, DISCONNECT_WRONG_PASSWORD);
}

// Requests dropped because their address has all the checks it may have waiting count as
// refusals: an address that keeps coming back is throttled instead of being dropped for ever.
TEST_F(PasswordAdmissionTest, AnAddressDroppedAgainAndAgainIsThrottled)
{
    const uint32_t checking = static_cast<uint32_t>(CAdmission::MAX_CHECKS_PER_ADDRESS);
    for (uint32_t peer = 0; peer < checking + CAdmission::REFUSAL_BURST + 1; ++peer)
    {
        m_Server.ConnectEvent(CFakeNetSystem::MakeConnection(peer));
        Send(peer, ConnectRequest(("Guess" + std::to_string(peer)).c_str(), PROTOCOL_VERSION, "guess"));
    }
    auto& disconnects = m_Server.m_pFake->m_Disconnects;
    ASSERT_EQ(disconnects.size(), CAdmission::REFUSAL_BURST + 1);
    EXPECT_EQ(disconnects.back().second, CAdmission::THROTTLED_REASON);

    // The next connection from it is closed before it may ask.
    m_Server.ConnectEvent(CFakeNetSystem::MakeConnection(100));
    ASSERT_EQ(disconnects.size(), CAdmission::REFUSAL_BURST + 2);
    EXPECT_EQ(disconnects.back().first, CFakeNetSystem::MakeConnection(100));
}

// When too many connections wait to join, the one that connected first makes room, unless its
// password is being checked.
TEST_F(PasswordAdmissionTest, OldestSilentConnectionMakesRoomForTheNewest)
{
    m_Server.ConnectEvent(CFakeNetSystem::MakeConnection(0));
    Send(0, ConnectRequest("Checking", PROTOCOL_VERSION, "secret"));
    for (uint32_t peer = 1; peer < CAdmission::MAX_UNJOINED; ++peer)
        m_Server.ConnectEvent(CFakeNetSystem::MakeConnection(peer));
    EXPECT_TRUE(m_Server.m_pFake->m_Disconnects.empty());

    m_Server.ConnectEvent(CFakeNetSystem::MakeConnection(5000));
    m_Server.ConnectEvent(CFakeNetSystem::MakeConnection(5001));
    ASSERT_EQ(m_Server.m_pFake->m_Disconnects.size(), 2u);
    EXPECT_EQ(m_Server.m_pFake->m_Disconnects[0].first, CFakeNetSystem::MakeConnection(1));
    EXPECT_EQ(m_Server.m_pFake->m_Disconnects[1].first, CFakeNetSystem::MakeConnection(2));

    // The connection being checked still joins.
    for (int i = 0; i < 500 && m_Server.GetPlayerCount() == 0; ++i)
    {
        m_Server.ProcessFrame();
        OS::SleepMilliseconds(10);
    }
    EXPECT_EQ(m_Server.GetPlayerCount(), 1);
}

} // namespace
