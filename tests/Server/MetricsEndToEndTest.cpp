// End to end: the metrics page and the status view of the real server binary, with a joined
// client and a resource that burns time in a timer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "HttpExchange.h"
#include "ServerProcess.h"
#include "TestClient/TestClient.h"

namespace {

// The value of the sample whose name and labels are exactly these, if the page has it.
std::optional<double> FindSample(const std::string& page, const std::string& sample)
{
    std::istringstream lines(page);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.compare(0, sample.size(), sample) == 0 && line.size() > sample.size() && line[sample.size()] == ' ')
            return std::stod(line.substr(sample.size() + 1));
    }
    return std::nullopt;
}

// GET /metrics from a chosen loopback source address; the status code, 0 when none came.
int GetMetricsStatusFrom(const char* szSource, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, szSource, &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0
        || connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
    {
        close(fd);
        return 0;
    }
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    ssize_t received;
    while ((received = recv(fd, buffer, sizeof(buffer), 0)) > 0)
        answer.append(buffer, static_cast<size_t>(received));
    close(fd);
    return ParseHttpResponse(answer).m_iStatus;
}

class MetricsEndToEnd : public ::testing::Test
{
protected:
    void WriteLuaResource(const std::string& name, const std::string& script)
    {
        m_Folder.WriteFile("resources/" + name + "/meta.xml",
            "<meta><script src='main.lua' type='server' language='lua'/></meta>");
        m_Folder.WriteFile("resources/" + name + "/main.lua", script);
    }

    // Pumps the client while the page is read every 100 ms until the check holds.
    bool ReadUntil(CTestClient& client, const std::function<bool(const std::string&)>& check, std::string& page)
    {
        auto nextRead = std::chrono::steady_clock::now();
        return client.PumpUntil(
            [&] {
                if (std::chrono::steady_clock::now() < nextRead)
                    return false;
                nextRead = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                tHttpResponse response = HttpGet(m_usHttpPort, "/metrics");
                page = response.m_Body;
                return response.m_iStatus == 200 && check(page);
            },
            std::chrono::seconds(15));
    }

    CTestServerFolder m_Folder;
    uint16_t m_usHttpPort = FindFreePort();
};

} // namespace

TEST_F(MetricsEndToEnd, PageAndStatusShowPlayersFramesAndTheBusyResource)
{
    WriteLuaResource("burner", R"(
setInterval(function()
    local x = 0
    for i = 1, 400000 do x = x + i end
end, 20)
)");
    WriteLuaResource("quiet", "setInterval(function() end, 20)\n");
    m_Folder.WriteConfig("<logpath></logpath><httpserver>true</httpserver><httpport>" + std::to_string(m_usHttpPort)
        + "</httpport><metrics>true</metrics><resources><resource src='quiet'/><resource src='burner'/></resources>");
    CServerProcess server(m_Folder, {});
    ASSERT_TRUE(server.WaitForOutput("2/2 Resources loaded")) << server.GetOutput();

    tTestClientOptions options;
    options.m_Name = "Watcher";
    CTestClient client(options);
    ASSERT_TRUE(client.Connect("127.0.0.1", m_Folder.GetPort()));
    ASSERT_TRUE(client.PumpUntil([&] { return client.IsJoinComplete(); }));

    const std::string burnerTotal = "server_script_seconds_total{resource=\"burner\"}";
    const std::string frames = "server_frame_body_seconds_count";
    std::string page;
    ASSERT_TRUE(ReadUntil(client, [&](const std::string& text) {
        return FindSample(text, "server_players{state=\"joined\"}") == 1.0 && FindSample(text, burnerTotal);
    }, page)) << page;
    double firstFrames = FindSample(page, frames).value_or(0);
    double firstBurner = FindSample(page, burnerTotal).value_or(0);
    EXPECT_GT(firstFrames, 0);
    EXPECT_GT(firstBurner, 0);
    EXPECT_TRUE(FindSample(page, "server_frame_body_seconds_bucket{le=\"+Inf\"}")) << page;
    EXPECT_EQ(FindSample(page, "server_resources_running"), 2.0) << page;
    EXPECT_NE(page.find("# TYPE server_elements gauge"), std::string::npos) << page;
    EXPECT_GT(FindSample(page, "process_resident_memory_bytes").value_or(0), 0) << page;
    EXPECT_GT(FindSample(page, "server_packets_total{direction=\"in\"}").value_or(0), 0) << page;
    ASSERT_TRUE(ReadUntil(client, [&](const std::string& text) {
        return FindSample(text, frames).value_or(0) > firstFrames && FindSample(text, burnerTotal).value_or(0) > firstBurner;
    }, page)) << page;

    // The busiest resource heads the table, right under its header.
    server.SendLine("serverstatus");
    ASSERT_TRUE(server.WaitForOutput("script ms/s")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("frame body over the last minute: median")) << server.GetOutput();
    client.PumpUntil([&] { return StripColours(server.GetOutput()).find("\nburner ") != std::string::npos; },
        std::chrono::seconds(5));
    std::string output = StripColours(server.GetOutput());
    size_t header = output.find("script ms/s");
    ASSERT_NE(header, std::string::npos);
    size_t firstRow = output.find('\n', header) + 1;
    EXPECT_NE(output.find("burner", firstRow), std::string::npos) << output;
    EXPECT_LT(output.find("burner", firstRow), output.find('\n', firstRow)) << output;

    // Only the listed addresses (loopback's 127.0.0.1 and ::1 by default) may read the page.
    EXPECT_EQ(GetMetricsStatusFrom("127.0.0.1", m_usHttpPort), 200);
    EXPECT_EQ(GetMetricsStatusFrom("127.0.0.2", m_usHttpPort), 403);

    client.Close();
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);
}

// Off by default: the path is then just a missing file.
TEST_F(MetricsEndToEnd, PageIsOffByDefault)
{
    m_Folder.WriteConfig("<logpath></logpath><httpserver>true</httpserver><httpport>" + std::to_string(m_usHttpPort)
        + "</httpport>");
    CServerProcess server(m_Folder, {"-noinput"});
    ASSERT_TRUE(server.WaitForOutput("Resources loaded")) << server.GetOutput();
    EXPECT_EQ(HttpGet(m_usHttpPort, "/metrics").m_iStatus, 404);
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}
