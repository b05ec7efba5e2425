// End to end: the real server binary's HTTP server, remote console and listing announcer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "FakeListingService.h"
#include "HttpExchange.h"
#include "ServerProcess.h"
#include "TestFiles.h"
#include "Network/WebProtocol.h"
#include "RConClient/RConClient.h"
#include "TestClient/TestClient.h"

namespace {

const char* const RCON_PASSWORD = "s3cret-rcon";

// A listening TCP socket on a loopback port, to make that port unavailable.
class CPortBlocker
{
public:
    CPortBlocker()
    {
        m_Socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_Socket, 1);
        socklen_t size = sizeof(address);
        getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &size);
        m_usPort = ntohs(address.sin_port);
    }
    ~CPortBlocker() { close(m_Socket); }
    uint16_t GetPort() const { return m_usPort; }

private:
    int m_Socket = -1;
    uint16_t m_usPort = 0;
};

bool PollUntil(CRConClient& client, const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline)
    {
        client.Poll();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Connects and logs in; the login answer.
CRConClient::eLogin LogIn(CRConClient& client, uint16_t port, const std::string& password)
{
    if (client.GetState() != CRConClient::STATE_CONNECTED)
    {
        client.Open("127.0.0.1", port);
        PollUntil(client, [&] { return client.GetState() != CRConClient::STATE_CONNECTING; });
    }
    client.Login(password);
    PollUntil(client, [&] { return client.GetLoginResult() != CRConClient::LOGIN_NONE; });
    return client.GetLoginResult();
}

// The server is started from another folder: files are still served from htdocs beside it.
TEST(WebEndpointsEndToEnd, HttpServerServesPublishedFilesFromBesideTheProgram)
{
    CTestServerFolder folder;
    CTemporaryDirectory elsewhere;
    // SHA-256 of "a.bin", the published name of the resource's client file.
    const std::string published = "/resources/race/4FEF9CFFEC13BAAA0B8BAB5AE61005C5EE8BDB7880B255D60C27E8B7B45202BA";
    elsewhere.Write("htdocs" + published, "wrong folder");
    uint16_t httpPort = FindFreePort();
    folder.WriteConfig("<logpath></logpath><httpserver>true</httpserver><httpport>" + std::to_string(httpPort)
        + "</httpport><resources><resource src='race'/></resources>");
    folder.WriteFile("resources/race/meta.xml", "<meta><file src='a.bin' type='client'/></meta>");
    folder.WriteFile("resources/race/a.bin", std::string(100000, 'c'));
    CServerProcess server(folder, {"-noinput", "-config", (folder.GetPath() / "server.xml").string()}, eStdin::PIPE,
        elsewhere.Path());
    ASSERT_TRUE(server.WaitForOutput("Resources loaded")) << server.GetOutput();

    tHttpResponse file = HttpGet(httpPort, published);
    EXPECT_EQ(file.m_iStatus, 200);
    EXPECT_EQ(file.m_Body, std::string(100000, 'c'));
    tHttpResponse probe = HttpGet(httpPort, "/SIG");
    EXPECT_EQ(probe.m_iStatus, 200);
    EXPECT_EQ(probe.m_Body, "VIZE");
    for (const char* szPath : {"/../server.xml", "/%2e%2e/server.xml", "/resources/../../server.xml"})
        EXPECT_EQ(HttpGet(httpPort, szPath).m_iStatus, 404) << szPath;
    EXPECT_EQ(HttpGet(httpPort, "/resources/").m_iStatus, 404);
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(WebEndpointsEndToEnd, EndpointsThatCannotBindStopStartUp)
{
    CPortBlocker blocker;
    const std::pair<std::string, const char*> cases[] = {
        {"<httpserver>true</httpserver><httpport>" + std::to_string(blocker.GetPort()) + "</httpport>",
            "Failed to start the HTTP server!"},
        {"<rcon>true</rcon><rconport>" + std::to_string(blocker.GetPort()) + "</rconport>",
            "Failed to start the RCon server!"},
    };
    for (const auto& test : cases)
    {
        CTestServerFolder folder;
        folder.WriteConfig("<logpath></logpath>" + test.first);
        CServerProcess server(folder, {}, eStdin::CLOSED);
        EXPECT_EQ(server.WaitForExit(), 1) << test.second;
        EXPECT_NE(server.GetOutput().find(test.second), std::string::npos) << server.GetOutput();
    }
}

class RemoteConsoleEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_usRConPort = FindFreePort();
        m_Folder.WriteConfig(std::string("<logpath>.</logpath><rcon>true</rcon><rconpassword>") + RCON_PASSWORD
            + "</rconpassword><rconport>" + std::to_string(m_usRConPort) + "</rconport>");
        m_pServer = std::make_unique<CServerProcess>(m_Folder, std::vector<std::string>{"-noinput"});
        ASSERT_TRUE(m_pServer->WaitForOutput("Resources loaded")) << m_pServer->GetOutput();
    }

    CTestServerFolder m_Folder;
    uint16_t m_usRConPort = 0;
    std::unique_ptr<CServerProcess> m_pServer;
};

TEST_F(RemoteConsoleEndToEnd, LogsInRunsCommandsAndQuits)
{
    CRConClient client;
    EXPECT_EQ(LogIn(client, m_usRConPort, "not it"), CRConClient::LOGIN_REFUSED);
    EXPECT_EQ(LogIn(client, m_usRConPort, RCON_PASSWORD), CRConClient::LOGIN_ACCEPTED);

    client.Command("/nosuch argument");
    ASSERT_TRUE(PollUntil(client, [&] { return client.GetLines().size() >= 2; }));
    EXPECT_EQ(client.GetLines()[0].m_Text,
        "'nosuch' is not recognized as an internal or external command, operable program or batch file.");
    EXPECT_EQ(client.GetLines()[1].m_Type, Corvane3D::LOGTYPE_WARN);
    EXPECT_EQ(client.GetLines()[1].m_Text,
        "'/nosuch' is not recognized as an internal or external command, operable program or batch file.");

    // The client is polled while the server works, so that its lines go out.
    client.Command("hello from afar");
    EXPECT_TRUE(PollUntil(client, [&] { return m_pServer->GetOutput().find("Console: hello from afar") != std::string::npos; }));
    client.Command("/quit");
    EXPECT_TRUE(PollUntil(client, [&] { return client.GetState() == CRConClient::STATE_CLOSED; }));
    EXPECT_EQ(m_pServer->WaitForExit(), 0);
    std::string output = m_pServer->GetOutput() + m_Folder.ReadFile("ServerLog.log");
    EXPECT_NE(output.find("Remote console: 127.0.0.1 logged in"), std::string::npos) << output;
    EXPECT_EQ(output.find(RCON_PASSWORD), std::string::npos);
    EXPECT_EQ(output.find("not it"), std::string::npos);
}

TEST_F(RemoteConsoleEndToEnd, LocksOutAnAddressThatKeepsGuessing)
{
    CRConClient client;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(LogIn(client, m_usRConPort, "guess " + std::to_string(i)), CRConClient::LOGIN_REFUSED);
    EXPECT_EQ(LogIn(client, m_usRConPort, RCON_PASSWORD), CRConClient::LOGIN_REFUSED);
    CRConClient second;
    EXPECT_EQ(LogIn(second, m_usRConPort, RCON_PASSWORD), CRConClient::LOGIN_REFUSED);
    second.Command("/quit");
    EXPECT_TRUE(PollUntil(second, [&] { return !second.GetLines().empty(); }));
    EXPECT_EQ(second.GetLines()[0].m_Text, "Not authenticated");

    std::string lock = "Remote console: 5 wrong passwords from 127.0.0.1, refusing its logins for 60 seconds";
    EXPECT_TRUE(m_pServer->WaitForOutput(lock));
    m_pServer->Interrupt();
    EXPECT_EQ(m_pServer->WaitForExit(), 0);
    std::string output = StripColours(m_pServer->GetOutput());
    EXPECT_EQ(output.find(lock), output.rfind(lock));
}

// Garbage and connection floods leave the console usable.
TEST_F(RemoteConsoleEndToEnd, SurvivesGarbageAndConnectionFloods)
{
    std::vector<int> sockets;
    for (int i = 0; i < 60; ++i)
        sockets.push_back(ConnectLoopback(m_usRConPort));
    for (int fd : sockets)
    {
        std::string garbage(3000, static_cast<char>(0x86));
        send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL);
    }
    std::vector<std::unique_ptr<CRConClient>> floods;
    for (int i = 0; i < 40; ++i)
    {
        floods.push_back(std::make_unique<CRConClient>());
        floods.back()->Open("127.0.0.1", m_usRConPort);
    }
    for (int round = 0; round < 200; ++round)
    {
        for (auto& pFlood : floods)
        {
            pFlood->Poll();
            pFlood->SendRaw("\x86garbage", 8);
            pFlood->Command("/say x");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int fd : sockets)
        close(fd);
    floods.clear();

    CRConClient client;
    EXPECT_EQ(LogIn(client, m_usRConPort, RCON_PASSWORD), CRConClient::LOGIN_ACCEPTED);
    EXPECT_EQ(HttpGet(m_usRConPort, "/sig").m_Body, "VIZE");
    m_pServer->Interrupt();
    EXPECT_EQ(m_pServer->WaitForExit(), 0);
}

TEST_F(RemoteConsoleEndToEnd, CommandLineClientRunsOneCommand)
{
    std::string command = std::string(RCONCLIENT_BINARY) + " --port " + std::to_string(m_usRConPort) + " --password "
        + RCON_PASSWORD + " --command '/nosuch' 2>&1";
    FILE* pPipe = popen(command.c_str(), "r");
    ASSERT_NE(pPipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pPipe))
        output += buffer;
    EXPECT_EQ(pclose(pPipe), 0) << output;
    EXPECT_NE(output.find("warning: '/nosuch' is not recognized"), std::string::npos) << output;
    m_pServer->Interrupt();
    EXPECT_EQ(m_pServer->WaitForExit(), 0);
}

TEST(WebEndpointsEndToEnd, AnnouncesJoinsAndLeavesAndReconnectsToTheListing)
{
    CFakeListingService service;
    CTestServerFolder folder;
    folder.WriteConfig("<logpath></logpath><serverbrowser>true</serverbrowser><serverlistingurl>127.0.0.1:"
        + std::to_string(service.GetPort()) + "</serverlistingurl><servername>Listed</servername>");
    CServerProcess server(folder, {"-noinput"});
    ASSERT_TRUE(service.WaitForMessages(1)) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("Connected to the server listing"));
    EXPECT_NE(service.GetLastUserAgent().find("TarvicServer/"), std::string::npos);
    std::string info = service.GetMessages()[0];
    EXPECT_EQ(info[0], Corvane3D::LISTING_SERVER_INFO);
    EXPECT_EQ(static_cast<uint8_t>(info[1]), 0x0D);
    EXPECT_NE(info.find("Listed"), std::string::npos);
    EXPECT_NE(info.find("Console"), std::string::npos);

    tTestClientOptions options;
    options.m_Name = "Lister";
    CTestClient client(options);
    ASSERT_TRUE(client.Connect("127.0.0.1", folder.GetPort()));
    ASSERT_TRUE(client.PumpUntil([&] { return client.IsJoinComplete(); }));
    ASSERT_TRUE(service.WaitForMessages(2));
    std::string joined = service.GetMessages()[1];
    EXPECT_EQ(joined, std::string("\x01\x00\x06Lister\x06gta:sa", 16));
    client.SendQuit(true);
    client.PumpUntil([&] { return client.IsDisconnected(); }, std::chrono::seconds(2));
    ASSERT_TRUE(service.WaitForMessages(3));
    EXPECT_EQ(service.GetMessages()[2], std::string("\x02\x00", 2));

    service.DropAll();
    EXPECT_TRUE(server.WaitForOutput("Disconnected from server listing"));
    EXPECT_TRUE(service.WaitForConnections(2, std::chrono::seconds(15)));
    EXPECT_TRUE(service.WaitForMessages(4));
    EXPECT_EQ(service.GetMessages()[3][0], Corvane3D::LISTING_SERVER_INFO);
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}

} // namespace
