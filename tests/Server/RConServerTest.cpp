// The remote console in process: a real listener and the remote-console client on loopback,
// both polled from the test thread.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "HttpExchange.h"
#include "RConServer.h"
#include "TestFiles.h"
#include "Engine/MemoryStream.h"
#include "Engine/Password.h"
#include "Engine/VirtualFileMgr.h"
#include "Network/Packet.h"
#include "Network/WebProtocol.h"
#include "RConClient/RConClient.h"
#include "Scripting/CommandHandlers.h"

using namespace Corvane3D;

namespace {

const char* const PASSWORD = "correct horse";
const char* const NOT_RECOGNIZED = "' is not recognized as an internal or external command, operable program or batch file.";

// Writes its arguments back through the registry's logger, as built-in commands do.
class CEchoCommand : public CCommandHandler
{
public:
    void Execute(const char*, const char* szArguments, CBaseObject*) override
    {
        m_pOwner->GetLogger().Log(LOGTYPE_INFO, szArguments);
    }
};

class RConServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pContext = std::make_unique<Context>();
        m_pContext->MakeCurrent();
        m_pContext->GetFileSystem()->Mount(new CMountedPath((m_Folder.Path() + "/").c_str()));
        m_pContext->GetFileLog().SetTimestampFormat("");
        m_pContext->GetFileLog().Open("logs");
        m_Folder.Write("htdocs/page.txt", "page");

        m_Commands.SetUnhandledCommandHandler(new CUnhandledCommandHandler());
        m_Commands.AddCommandHandler(new CEchoCommand(), "echo");
        m_pServer = std::make_unique<CRConServer>(m_Commands, m_Folder / "htdocs");
        char szHash[PASSWORD_HASH_SIZE];
        size_t length = 0;
        ASSERT_TRUE(HashPassword(PASSWORD, szHash, length));
        m_pServer->SetPasswordHash(szHash);
        ASSERT_TRUE(m_pServer->Start(0, "127.0.0.1"));
        m_usPort = m_pServer->GetListenPort();
    }

    void TearDown() override
    {
        m_pServer.reset();
        m_pContext.reset();
    }

    std::string ReadLog()
    {
        m_pServer.reset();
        m_pContext.reset();
        return m_Folder.ReadText("logs/ServerLog.log");
    }

    bool PollUntil(CRConClient& client, const std::function<bool()>& condition, int seconds = 10)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline)
        {
            m_pServer->Process();
            client.Poll();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void Open(CRConClient& client)
    {
        ASSERT_TRUE(client.Open("127.0.0.1", m_usPort));
        ASSERT_TRUE(PollUntil(client, [&] { return client.GetState() == CRConClient::STATE_CONNECTED; }));
    }

    CRConClient::eLogin LogIn(CRConClient& client, const std::string& password)
    {
        client.Login(password);
        PollUntil(client, [&] { return client.GetLoginResult() != CRConClient::LOGIN_NONE; });
        return client.GetLoginResult();
    }

    std::vector<tRConLine> Run(CRConClient& client, const std::string& line, size_t expected)
    {
        client.Command(line);
        PollUntil(client, [&] { return client.GetLines().size() >= expected; });
        std::vector<tRConLine> lines(client.GetLines().begin(), client.GetLines().end());
        client.GetLines().clear();
        return lines;
    }

    CTemporaryDirectory m_Folder;
    std::unique_ptr<Context> m_pContext;
    CCommandHandlers m_Commands;
    std::unique_ptr<CRConServer> m_pServer;
    uint16_t m_usPort = 0;
};

TEST_F(RConServerTest, CommandsNeedALoginAndAnswerThroughTheRemoteLogger)
{
    CRConClient client;
    Open(client);
    std::vector<tRConLine> refused = Run(client, "/echo hi", 1);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].m_Type, LOGTYPE_ERROR);
    EXPECT_EQ(refused[0].m_Text, "Not authenticated");

    EXPECT_EQ(LogIn(client, "wrong"), CRConClient::LOGIN_REFUSED);
    EXPECT_EQ(LogIn(client, PASSWORD), CRConClient::LOGIN_ACCEPTED);

    Logger* pBefore = &m_Commands.GetLogger();
    std::vector<tRConLine> echoed = Run(client, "/echo hello there", 1);
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed[0].m_Type, LOGTYPE_INFO);
    EXPECT_EQ(echoed[0].m_Text, "hello there");
    EXPECT_EQ(&m_Commands.GetLogger(), pBefore);

    // The registry reports the unknown name; the remote console adds its own line with the slash.
    std::vector<tRConLine> unknown = Run(client, "/nosuch arg", 2);
    ASSERT_EQ(unknown.size(), 2u);
    EXPECT_EQ(unknown[0].m_Type, LOGTYPE_ERROR);
    EXPECT_EQ(unknown[0].m_Text, std::string("'nosuch") + NOT_RECOGNIZED);
    EXPECT_EQ(unknown[1].m_Type, LOGTYPE_WARN);
    EXPECT_EQ(unknown[1].m_Text, std::string("'/nosuch") + NOT_RECOGNIZED);

    EXPECT_EQ(ReadLog().find(PASSWORD), std::string::npos);
}

TEST_F(RConServerTest, WithoutAPasswordEveryLoginIsRefused)
{
    m_pServer->SetPasswordHash("");
    CRConClient client;
    Open(client);
    EXPECT_EQ(LogIn(client, ""), CRConClient::LOGIN_REFUSED);
    EXPECT_EQ(LogIn(client, PASSWORD), CRConClient::LOGIN_REFUSED);
}

// Five wrong passwords within a minute lock the address: even the right one is then refused
// without a check, on every connection from there, and the lock is logged once.
TEST_F(RConServerTest, RepeatedFailuresLockTheAddressOut)
{
    CRConClient client;
    Open(client);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(LogIn(client, "guess" + std::to_string(i)), CRConClient::LOGIN_REFUSED);
    EXPECT_EQ(LogIn(client, PASSWORD), CRConClient::LOGIN_REFUSED);
    EXPECT_EQ(m_pServer->GetPendingLogins(), 0u);

    CRConClient other;
    Open(other);
    EXPECT_EQ(LogIn(other, PASSWORD), CRConClient::LOGIN_REFUSED);
    std::string log = ReadLog();
    std::string lock = "Remote console: 5 wrong passwords from 127.0.0.1, refusing its logins for 60 seconds";
    size_t first = log.find(lock);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(lock, first + 1), std::string::npos);
}

TEST_F(RConServerTest, MalformedMessagesGetNoAnswer)
{
    CRConClient client;
    Open(client);
    EXPECT_EQ(LogIn(client, PASSWORD), CRConClient::LOGIN_ACCEPTED);
    Packet noMark(RCON_REQUEST_COMMAND);
    noMark.WriteString("/echo x", 7);
    Packet unknownType;
    unknownType.WriteUInt8(0x86);
    unknownType.WriteUInt32(PACKET_MAGIC);
    unknownType.WriteUInt32(77);
    client.SendRaw(noMark.GetData(), static_cast<size_t>(noMark.GetLength()));
    client.SendRaw(unknownType.GetData(), static_cast<size_t>(unknownType.GetLength()));
    // An unreadable command line runs as an empty one, which nothing handles.
    Packet unreadable;
    unreadable.WriteUInt8(0x86);
    unreadable.WriteUInt32(PACKET_MAGIC);
    unreadable.WriteUInt32(RCON_REQUEST_COMMAND);
    unreadable.WriteUInt8(200);
    client.SendRaw(unreadable.GetData(), static_cast<size_t>(unreadable.GetLength()));
    ASSERT_TRUE(PollUntil(client, [&] { return !client.GetLines().empty(); }));
    EXPECT_EQ(client.GetLines().front().m_Text, std::string("'") + NOT_RECOGNIZED);
    EXPECT_EQ(client.GetLines().size(), 1u);
}

TEST_F(RConServerTest, OrdinaryHttpRequestsAreServedFromTheDocumentRoot)
{
    std::thread poller([&] {
        for (int i = 0; i < 300; ++i)
        {
            m_pServer->Process();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    tHttpResponse page = HttpGet(m_usPort, "/page.txt");
    tHttpResponse probe = HttpGet(m_usPort, "/SIG");
    tHttpResponse outside = HttpGet(m_usPort, "/../logs/ServerLog.log");
    poller.join();
    EXPECT_EQ(page.m_Body, "page");
    EXPECT_EQ(probe.m_Body, "VIZE");
    EXPECT_EQ(outside.m_iStatus, 404);
}

TEST_F(RConServerTest, FailsWhenThePortIsTaken)
{
    CRConServer second(m_Commands, m_Folder.Path());
    EXPECT_FALSE(second.Start(m_usPort, "127.0.0.1"));
}

} // namespace

// Logins sent side by side from several connections are checked in parallel; checks in flight
// count against the lock-out, so the right password cannot slip in among the guesses.
TEST_F(RConServerTest, ParallelLoginsCannotBypassTheLockOut)
{
    CRConClient first;
    Open(first);
    EXPECT_EQ(LogIn(first, "guess a"), CRConClient::LOGIN_REFUSED);
    EXPECT_EQ(LogIn(first, "guess b"), CRConClient::LOGIN_REFUSED);
    CRConClient guessers[2];
    CRConClient admin;
    for (CRConClient& client : guessers)
        Open(client);
    Open(admin);
    first.Login("guess c");
    for (CRConClient& client : guessers)
        client.Login("another guess");
    admin.Login(PASSWORD);
    PollUntil(admin, [&] {
        first.Poll();
        for (CRConClient& client : guessers)
            client.Poll();
        return admin.GetLoginResult() != CRConClient::LOGIN_NONE && m_pServer->GetPendingLogins() == 0;
    });
    EXPECT_EQ(admin.GetLoginResult(), CRConClient::LOGIN_REFUSED);
    EXPECT_EQ(Run(admin, "/echo in", 1).at(0).m_Text, "Not authenticated");
}

// One address holds at most a few connections that have not logged in, so it cannot take
// every slot; a connection that logged in no longer counts.
TEST_F(RConServerTest, AnAddressHoldsOnlyAFewConnectionsWithoutALogin)
{
    std::vector<std::unique_ptr<CRConClient>> clients;
    for (size_t i = 0; i < CRConServer::MAX_UNAUTHENTICATED_PER_ADDRESS; ++i)
    {
        clients.push_back(std::make_unique<CRConClient>());
        Open(*clients.back());
    }
    CRConClient extra;
    ASSERT_TRUE(extra.Open("127.0.0.1", m_usPort));
    EXPECT_TRUE(PollUntil(extra, [&] { return extra.GetState() == CRConClient::STATE_CLOSED; }));
    EXPECT_EQ(LogIn(*clients.front(), PASSWORD), CRConClient::LOGIN_ACCEPTED);
    CRConClient later;
    Open(later);
    EXPECT_EQ(LogIn(later, PASSWORD), CRConClient::LOGIN_ACCEPTED);
}
