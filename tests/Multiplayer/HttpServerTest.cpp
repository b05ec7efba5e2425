// The resource HTTP server against plain sockets: files, the probe, refusals and misbehaving
// clients.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "HttpExchange.h"
#include "TestFiles.h"
#include "Multiplayer/ClientFileCatalog.h"
#include "Multiplayer/HttpFiles.h"
#include "Multiplayer/HttpServer.h"

using namespace Corvane3D;
namespace fs = std::filesystem;

namespace {

// A document root with a file, a folder and links inside and out, plus a secret beside it.
class CWebRoot
{
public:
    CWebRoot()
    {
        m_Base.Write("secret.txt", "outside");
        m_Base.Write("htdocs/index.txt", "hello");
        m_Base.Write("htdocs/resources/race/0a1b", "client file");
        fs::create_symlink(m_Base / "secret.txt", m_Base / "htdocs/out");
        fs::create_symlink(m_Base / "htdocs/index.txt", m_Base / "htdocs/in");
        fs::create_directory_symlink(m_Base.Path(), m_Base / "htdocs/up");
    }
    std::string Root() const { return m_Base / "htdocs"; }
    void WriteFile(const std::string& relative, const std::string& content) const
    {
        m_Base.Write("htdocs/" + relative, content);
    }

private:
    CTemporaryDirectory m_Base;
};

TEST(HttpFiles, ResolvesOnlyPlainFilesBelowTheRoot)
{
    CWebRoot root;
    struct tCase
    {
        const char* szUri;
        eHttpFileResult expected;
    };
    const tCase cases[] = {
        {"/index.txt", HTTP_FILE_OK},
        {"/resources/race/0a1b", HTTP_FILE_OK},
        {"/in", HTTP_FILE_OK},
        {"/", HTTP_FILE_FORBIDDEN},
        {"/resources", HTTP_FILE_FORBIDDEN},
        {"/resources/race/", HTTP_FILE_FORBIDDEN},
        {"/missing", HTTP_FILE_NOT_FOUND},
        {"/../secret.txt", HTTP_FILE_NOT_FOUND},
        {"/resources/..", HTTP_FILE_NOT_FOUND},
        {"/out", HTTP_FILE_NOT_FOUND},
        {"/up/secret.txt", HTTP_FILE_NOT_FOUND},
        {"index.txt", HTTP_FILE_NOT_FOUND},
        {"/index.txt\n", HTTP_FILE_NOT_FOUND},
    };
    for (const tCase& test : cases)
    {
        std::string file;
        EXPECT_EQ(ResolveHttpPath(root.Root(), test.szUri, file), test.expected) << test.szUri;
    }
    std::string longPath(8000, 'a');
    std::string file;
    EXPECT_EQ(ResolveHttpPath(root.Root(), ("/" + longPath).c_str(), file), HTTP_FILE_NOT_FOUND);
    EXPECT_EQ(ResolveHttpPath(root.Root() + "/nothere", "/index.txt", file), HTTP_FILE_NOT_FOUND);
}

class HttpServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tHttpServerLimits limits;
        limits.m_uiTimeoutSeconds = 2;
        limits.m_iKeepAliveSeconds = 2;
        limits.m_Transfer.m_uiGraceSeconds = 2;
        limits.m_Transfer.m_uiMinBytesPerSecond = 16 * 1024 * 1024;
        ASSERT_TRUE(m_Server.Start("127.0.0.1", 0, m_Root.Root(), limits));
        m_usPort = m_Server.GetPort();
        ASSERT_NE(m_usPort, 0);
    }

    CWebRoot m_Root;
    CHttpServer m_Server;
    uint16_t m_usPort = 0;
};

TEST_F(HttpServerTest, ServesFilesAndAnswersTheProbe)
{
    tHttpResponse file = HttpGet(m_usPort, "/resources/race/0a1b");
    EXPECT_EQ(file.m_iStatus, 200);
    EXPECT_EQ(file.m_Body, "client file");

    for (const char* szProbe : {"/sig", "/SIG", "/Sig"})
    {
        bool bClosed = false;
        // Keep-alive asked for: the probe closes anyway.
        tHttpResponse probe = ParseHttpResponse(HttpExchange(m_usPort,
            std::string("GET ") + szProbe + " HTTP/1.1\r\nHost: x\r\n\r\n", std::chrono::seconds(5), &bClosed));
        EXPECT_EQ(probe.m_iStatus, 200) << szProbe;
        EXPECT_EQ(probe.m_Body, "VIZE");
        EXPECT_NE(probe.m_Headers.find("text/html"), std::string::npos) << probe.m_Headers;
        EXPECT_TRUE(bClosed);
    }
}

TEST_F(HttpServerTest, RefusesDirectoriesAndEverythingOutsideTheRoot)
{
    struct tCase
    {
        const char* szPath;
        int status;
    };
    const tCase cases[] = {
        {"/", 403},
        {"/resources/", 403},
        {"/missing", 404},
        {"/../secret.txt", 404},
        {"/%2e%2e/secret.txt", 404},
        {"/resources/%2E%2E/%2e%2e/secret.txt", 404},
        {"/out", 404},
        {"/up/secret.txt", 404},
        {"//etc/passwd", 404},
    };
    for (const tCase& test : cases)
    {
        tHttpResponse response = HttpGet(m_usPort, test.szPath);
        EXPECT_EQ(response.m_iStatus, test.status) << test.szPath;
        EXPECT_EQ(response.m_Body.find("outside"), std::string::npos) << test.szPath;
    }
    tHttpResponse post = ParseHttpResponse(HttpExchange(m_usPort,
        "POST /index.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    EXPECT_NE(post.m_iStatus, 200);
}

TEST_F(HttpServerTest, SurvivesOversizedAndGarbageRequests)
{
    const std::string requests[] = {
        "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /index.txt HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(100000, 'b') + "\r\n\r\n",
        std::string(5000, '\x01'),
        "GET http://example.org/etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n",
        "\r\n\r\n\r\n",
    };
    for (const std::string& request : requests)
    {
        std::string answer = HttpExchange(m_usPort, request, std::chrono::seconds(5));
        EXPECT_EQ(answer.find("outside"), std::string::npos);
        EXPECT_EQ(answer.find("root:"), std::string::npos);
    }
    EXPECT_EQ(HttpGet(m_usPort, "/index.txt").m_Body, "hello");
}

// A client that never finishes its request is closed; others are served meanwhile.
TEST_F(HttpServerTest, ClosesSlowAndIdleConnectionsWhileServingOthers)
{
    int idle = ConnectLoopback(m_usPort);
    int slow = ConnectLoopback(m_usPort);
    ASSERT_GE(idle, 0);
    ASSERT_GE(slow, 0);
    const char szPart[] = "GET /index.txt HTTP/1.1\r\nHost: x\r\n";
    ASSERT_GT(send(slow, szPart, sizeof(szPart) - 1, MSG_NOSIGNAL), 0);

    EXPECT_EQ(HttpGet(m_usPort, "/index.txt").m_Body, "hello");
    EXPECT_TRUE(WaitForClose(idle, std::chrono::seconds(15)));
    EXPECT_TRUE(WaitForClose(slow, std::chrono::seconds(15)));
    close(idle);
    close(slow);
}

// A reader that stops reading mid-download is closed once its time allowance (here 2 s plus
// 2 s for the size) is spent; others are served meanwhile.
TEST_F(HttpServerTest, ClosesReadersThatStopReading)
{
    const size_t size = 32 * 1024 * 1024;
    m_Root.WriteFile("big.bin", std::string(size, 'b'));
    int reader = ConnectLoopback(m_usPort);
    ASSERT_GE(reader, 0);
    int small = 4096;
    setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    const char szRequest[] = "GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_GT(send(reader, szRequest, sizeof(szRequest) - 1, MSG_NOSIGNAL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(HttpGet(m_usPort, "/index.txt").m_Body, "hello");
    std::this_thread::sleep_for(std::chrono::seconds(6));
    size_t received = 0;
    char buffer[65536];
    for (;;)
    {
        ssize_t length = recv(reader, buffer, sizeof(buffer), 0);
        if (length <= 0)
            break;
        received += static_cast<size_t>(length);
    }
    EXPECT_LT(received, size);
    close(reader);
}

TEST_F(HttpServerTest, StopsAndStartsAgain)
{
    m_Server.StopServer();
    EXPECT_FALSE(m_Server.IsRunning());
    EXPECT_EQ(HttpGet(m_usPort, "/index.txt").m_iStatus, 0);
    ASSERT_TRUE(m_Server.Start("127.0.0.1", m_usPort, m_Root.Root()));
    EXPECT_EQ(HttpGet(m_usPort, "/index.txt").m_Body, "hello");
}

// With a catalog, "/resources/" answers only what the current snapshot lists; swapping the
// snapshot while downloads run changes the answer for the next request.
TEST(HttpServer, AnswersClientFilesFromTheCurrentSnapshotOnly)
{
    CWebRoot root;
    root.WriteFile("resources/race/server.lua", "server code");
    auto pCatalog = std::make_shared<CClientFileCatalog>();
    CHttpServer server;
    server.SetClientFiles(pCatalog);
    ASSERT_TRUE(server.Start("127.0.0.1", 0, root.Root()));
    uint16_t port = server.GetPort();

    EXPECT_EQ(HttpGet(port, "/resources/race/0a1b").m_iStatus, 404);
    auto pSnapshot = std::make_shared<CClientFileSnapshot>();
    pSnapshot->Add("race", "0a1b");
    pCatalog->Publish(pSnapshot);
    tHttpResponse file = HttpGet(port, "/resources/race/0a1b");
    EXPECT_EQ(file.m_Body, "client file");
    EXPECT_NE(file.m_Headers.find("Cache-Control: no-cache"), std::string::npos) << file.m_Headers;
    for (const char* szPath : {"/resources/race/server.lua", "/RESOURCES/race/0a1b", "/resources/race/0A1B"})
        EXPECT_EQ(HttpGet(port, szPath).m_iStatus, 404) << szPath;
    // Outside "/resources/" the folder is served as before, without the header.
    tHttpResponse index = HttpGet(port, "/index.txt");
    EXPECT_EQ(index.m_Body, "hello");
    EXPECT_EQ(index.m_Headers.find("no-cache"), std::string::npos);

    pCatalog->Publish(std::make_shared<CClientFileSnapshot>());
    EXPECT_EQ(HttpGet(port, "/resources/race/0a1b").m_iStatus, 404);

    // Snapshots swapped while requests are served: each answer is the file or a refusal.
    std::atomic<bool> bStop{false};
    std::thread publisher([&] {
        for (int i = 0; !bStop.load(); ++i)
            pCatalog->Publish(i % 2 ? pSnapshot : std::make_shared<CClientFileSnapshot>());
    });
    for (int i = 0; i < 40; ++i)
    {
        tHttpResponse answer = HttpGet(port, "/resources/race/0a1b");
        EXPECT_TRUE(answer.m_iStatus == 404 || answer.m_Body == "client file") << answer.m_iStatus;
    }
    bStop.store(true);
    publisher.join();
}

TEST(HttpServer, FailsWhenThePortIsTaken)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t size = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);

    CTemporaryDirectory root;
    CHttpServer server;
    EXPECT_FALSE(server.Start("127.0.0.1", ntohs(address.sin_port), root.Path()));
    EXPECT_FALSE(server.IsRunning());
    close(listener);
}

} // namespace
