// End to end: query datagrams to the real server on its game port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ServerProcess.h"
#include "TestClient/TestClient.h"

namespace {

// Sends one datagram and waits up to the time-out for one answer; empty when none came.
std::vector<uint8_t> Ask(uint16_t port, const std::vector<uint8_t>& request, int timeoutMs = 1000)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    pollfd descriptor{fd, POLLIN, 0};
    std::vector<uint8_t> answer;
    if (poll(&descriptor, 1, timeoutMs) == 1)
    {
        answer.resize(65536);
        ssize_t length = recv(fd, answer.data(), answer.size(), 0);
        answer.resize(length > 0 ? static_cast<size_t>(length) : 0);
    }
    close(fd);
    return answer;
}

TEST(QueryEndToEnd, AnswersFromTheLiveSnapshot)
{
    CTestServerFolder folder;
    folder.WriteConfig("<logpath></logpath><servername>Query Test</servername><gamemode>Race</gamemode>"
                       "<maxplayers>12</maxplayers><rule name=\"weather\" value=\"sunny\"/>");
    CServerProcess server(folder, {"-noinput"});
    ASSERT_TRUE(server.WaitForOutput("Server is now listening on port"));

    tTestClientOptions options;
    options.m_Name = "Racer";
    CTestClient client(options);
    ASSERT_TRUE(client.Connect("127.0.0.1", folder.GetPort()));
    ASSERT_TRUE(client.PumpUntil([&] { return client.IsJoinComplete(); }));

    const std::vector<uint8_t> request{0xFF, 0xFF, 'O', 'G', 'P', 0, 1, 1, 0x0F, 0x7F, 0x00, 0x03};
    std::vector<uint8_t> answer;
    // The snapshot is rewritten every frame; give the join a moment to show.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        client.Pump();
        answer = Ask(folder.GetPort(), request);
        if (answer.size() > 40 && std::string(answer.begin(), answer.end()).find("Racer") != std::string::npos)
            break;
        usleep(50000);
    }
    std::string text(answer.begin(), answer.end());
    ASSERT_GE(answer.size(), 10u);
    EXPECT_EQ(answer[7], 0x81);
    EXPECT_EQ(answer[8], 3); // San Andreas
    EXPECT_NE(text.find("Tarvic"), std::string::npos);
    EXPECT_NE(text.find("Query Test"), std::string::npos);
    EXPECT_NE(text.find("Race"), std::string::npos);
    EXPECT_NE(text.find("Racer"), std::string::npos);
    EXPECT_NE(text.find("weather"), std::string::npos);
    EXPECT_NE(text.find("1.5.8"), std::string::npos); // the Version rule

    // Wrong shapes get no answer and do not disturb the game.
    EXPECT_TRUE(Ask(folder.GetPort(), {0xFF, 0xFF, 'O', 'G', 'P', 0, 2, 1, 0}, 300).empty());
    EXPECT_TRUE(Ask(folder.GetPort(), {0xFF, 0xFF, 'O', 'G', 'P', 0, 1, 1, 0x01}, 300).empty());
    EXPECT_TRUE(Ask(folder.GetPort(), {0xFF, 0xFF}, 300).empty());
    client.SendChat("still connected");
    ASSERT_TRUE(client.PumpUntil([&] { return !client.m_Chat.empty(); }));

    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(QueryEndToEnd, PortInUseFailsToStart)
{
    CTestServerFolder folder;
    folder.WriteConfig("<logpath></logpath>");
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(folder.GetPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    CServerProcess server(folder, {}, eStdin::CLOSED);
    EXPECT_EQ(server.WaitForExit(), 1);
    EXPECT_NE(server.GetOutput().find("Failed to start the server!"), std::string::npos);
    close(fd);

    CTestServerFolder other;
    other.WriteConfig("<logpath></logpath><bindip>no.such.host.invalid</bindip>");
    CServerProcess unresolvable(other, {}, eStdin::CLOSED);
    EXPECT_EQ(unresolvable.WaitForExit(), 1);
    EXPECT_NE(unresolvable.GetOutput().find("Failed to start the server!"), std::string::npos);
}

} // namespace
