// End to end: the limits that keep one client or one address from flooding the server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Admission.h"
#include "ServerProcess.h"
#include "TestClient/TestClient.h"

namespace {

class FloodLimitsTest : public ::testing::Test
{
protected:
    void StartServer(const std::string& innerXml)
    {
        m_Folder.WriteConfig("<logpath></logpath>" + innerXml);
        m_pServer = std::make_unique<CServerProcess>(m_Folder, std::vector<std::string>{"-noinput"});
        ASSERT_TRUE(m_pServer->WaitForOutput("Server is now listening on port"));
    }

    std::unique_ptr<CTestClient> Join(const std::string& name)
    {
        tTestClientOptions options;
        options.m_Name = name;
        auto pClient = std::make_unique<CTestClient>(options);
        EXPECT_TRUE(pClient->Connect("127.0.0.1", m_Folder.GetPort()));
        EXPECT_TRUE(pClient->PumpUntil([&] { return pClient->IsJoinComplete(); })) << name;
        return pClient;
    }

    size_t CountOutput(const std::string& text)
    {
        std::string output = m_pServer->GetOutput();
        size_t count = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
            ++count;
        return count;
    }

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

// A burst passes; the rest is dropped, and the sender and the operator hear of it once.
TEST_F(FloodLimitsTest, ChatAndCommandsShareOnePerPlayerLimit)
{
    StartServer("<chatburst>3</chatburst><chatrate>0.1</chatrate>");
    auto pReader = Join("Reader");
    auto pSpammer = Join("Spammer");
    for (int i = 0; i < 5; ++i)
        pSpammer->SendChat("line " + std::to_string(i));
    pSpammer->SendCommand("say", "by command");
    const std::string notice = "You are sending messages too fast; some were dropped.";
    ASSERT_TRUE(pSpammer->PumpUntil([&] {
        return std::count(pSpammer->m_Chat.begin(), pSpammer->m_Chat.end(), notice) == 1;
    }));
    ASSERT_TRUE(m_pServer->WaitForOutput("CHAT: Spammer is sending too fast"));

    // The reader, another player with an allowance of their own, still gets through.
    pReader->SendChat("still here");
    ASSERT_TRUE(pSpammer->PumpUntil([&] {
        return std::count(pSpammer->m_Chat.begin(), pSpammer->m_Chat.end(), "Reader: still here") == 1;
    }));
    pReader->Pump();
    std::vector<std::string> fromSpammer;
    for (const std::string& line : pReader->m_Chat)
    {
        if (line.rfind("Spammer: ", 0) == 0)
            fromSpammer.push_back(line);
    }
    EXPECT_EQ(fromSpammer, (std::vector<std::string>{"Spammer: line 0", "Spammer: line 1", "Spammer: line 2"}));
    EXPECT_EQ(CountOutput("Spammer: line"), 3u);
    EXPECT_EQ(CountOutput("CHAT: Spammer is sending too fast"), 1u);
    EXPECT_EQ(std::count(pReader->m_Chat.begin(), pReader->m_Chat.end(), notice), 0);
}

// Refusals stay cheap, and an address refused far more often than people mistype is dropped
// unexamined for a while; the log says so once and summarises the flood of attempts.
TEST_F(FloodLimitsTest, AnAddressRefusedAgainAndAgainIsThrottled)
{
    StartServer("<maxconnectingperaddress>100</maxconnectingperaddress>");
    std::vector<std::unique_ptr<CTestClient>> refused;
    for (uint32_t i = 0; i <= CAdmission::REFUSAL_BURST; ++i)
    {
        tTestClientOptions options;
        options.m_uiProtocol = 27;
        refused.push_back(std::make_unique<CTestClient>(options));
        ASSERT_TRUE(refused.back()->Connect("127.0.0.1", m_Folder.GetPort()));
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t done = 0;
    while (done < refused.size() && std::chrono::steady_clock::now() < deadline)
    {
        done = 0;
        for (auto& pClient : refused)
        {
            pClient->Pump();
            done += pClient->IsDisconnected() ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(done, refused.size());
    for (auto& pClient : refused)
        EXPECT_EQ(pClient->GetDisconnectReason(), 2u);
    ASSERT_TRUE(m_pServer->WaitForOutput("CONNECT: 127.0.0.1 was refused more than 50 times within 10 s"));

    // A well-formed request from the throttled address is now dropped before the transport
    // answers it: the connection never opens.
    tTestClientOptions options;
    options.m_Name = "Patient";
    CTestClient blocked(options);
    ASSERT_TRUE(blocked.Connect("127.0.0.1", m_Folder.GetPort()));
    EXPECT_FALSE(blocked.PumpUntil([&] { return blocked.IsConnected(); }, std::chrono::milliseconds(1500)));
    EXPECT_FALSE(blocked.IsJoinComplete());
    EXPECT_EQ(CountOutput("is attempting to connect"), 50u);
    EXPECT_EQ(CountOutput("revoked connection [UNSUPPORTED CLIENT]"), 50u);
    EXPECT_EQ(CountOutput("was refused more than"), 1u);
}

} // namespace
