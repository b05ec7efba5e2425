// The web-connection layer with a listener and clients in one thread, both polled.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "HttpExchange.h"
#include "ServerProcess.h"
#include "Engine/Stream.h"
#include "Network/Packet.h"
#include "Network/WebConnection.h"

using namespace Corvane3D;

namespace {

// One packet as ProcessPacket received it, with the payload read out of the stream to its end.
struct tReceived
{
    WebConnectionId m_Id;
    uint32_t m_uiPacketId;
    std::string m_Payload;
};

// Serves both as the listener and as each client. It makes Connect and Listen public and records
// every callback, so tests can poll until the entries they expect appear.
class CTestEndpoint : public WebConnection
{
public:
    using WebConnection::Connect;
    using WebConnection::Listen;

    void EventHandler(WebConnectionId id, eWebEvent event, const uint8_t* pData, size_t length) override
    {
        // Frames are recorded before the base handler parses them, so m_Frames counts every frame.
        // That includes frames the base rejects and never hands to ProcessPacket.
        if (event == WEB_EVENT_FRAME)
            m_Frames.emplace_back(reinterpret_cast<const char*>(pData), length);
        WebConnection::EventHandler(id, event, pData, length);
    }
    void ProcessPacket(WebConnectionId id, uint32_t packetId, Stream* pStream) override
    {
        std::string payload;
        char c;
        // Reads one byte at a time until Read returns something other than 1, so the payload is
        // whatever the stream holds after the header.
        while (pStream->Read(&c, 1) == 1)
            payload += c;
        m_Packets.push_back({id, packetId, payload});
        // Stops the listener from inside its own callback, then samples IsRunning and the result
        // of a send straight afterwards; the stop test expects both to be false.
        if (packetId == STOP_PACKET)
        {
            StopServer();
            m_bRunningAfterStop = IsRunning();
            m_bSendAfterStop = SendPacket(nullptr);
        }
    }
    void OnPlayerConnect(WebConnectionId id) override { m_Connected.push_back(id); }
    void OnPlayerDisconnect(WebConnectionId id) override { m_Disconnected.push_back(id); }

    static constexpr uint32_t STOP_PACKET = 99;
    std::vector<std::string> m_Frames;
    std::vector<tReceived> m_Packets;
    std::vector<WebConnectionId> m_Connected;
    std::vector<WebConnectionId> m_Disconnected;
    // Both start true, so a passing check proves the stop branch ran and overwrote them.
    bool m_bRunningAfterStop = true;
    bool m_bSendAfterStop = true;
};

// Client-to-server layout: a mark byte, the magic, the packet id, then the payload. The header is
// 9 bytes, so PeerFrame(42, "payload") is 16 bytes long. The default mark and magic give a frame
// the listener accepts.
std::string PeerFrame(uint32_t packetId, const std::string& payload, uint8_t mark = 0x86, uint32_t magic = PACKET_MAGIC)
{
    Packet packet;
    packet.WriteUInt8(mark);
    packet.WriteUInt32(magic);
    packet.WriteUInt32(packetId);
    packet.Write(payload.data(), payload.size());
    return std::string(reinterpret_cast<const char*>(packet.GetData()), static_cast<size_t>(packet.GetLength()));
}

class WebConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, which GetListenPort reads back. The last
        // argument, 2, is the connection limit the refusal test exercises.
        ASSERT_TRUE(m_Listener.Listen("127.0.0.1", 0, "test", 2));
        m_usPort = m_Listener.GetListenPort();
        ASSERT_NE(m_usPort, 0);
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. A failed Connect then shows up as a poll that times out.
    std::unique_ptr<CTestEndpoint> Dial()
    {
        auto pClient = std::make_unique<CTestEndpoint>();
        EXPECT_TRUE(pClient->Connect("127.0.0.1", m_usPort, "/", "localhost", "test", "Tests/1.0"));
        return pClient;
    }

    // Polls everything until the condition holds; false after five seconds.
    bool PollUntil(const std::vector<CTestEndpoint*>& clients, const std::function<bool()>& condition)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline)
        {
            // Everything runs on this one thread, so callbacks fire only inside these
            // UpdateNetwork calls and the recorded vectors need no locking.
            m_Listener.UpdateNetwork();
            for (CTestEndpoint* pClient : clients)
                pClient->UpdateNetwork();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    CTestEndpoint m_Listener;
    uint16_t m_usPort = 0;
};

TEST_F(WebConnectionTest, FramesReachProcessPacketOnlyWithTheMarkAndTheMagic)
{
    auto pClient = Dial();
    ASSERT_TRUE(PollUntil({pClient.get()}, [&] { return !pClient->m_Connected.empty() && !m_Listener.m_Connected.empty(); }));
    // The id the client got for its single connection; Send needs it to address the server.
    WebConnectionId clientId = pClient->m_Connected[0];

    // Only the last frame is valid. The others have mark 0x00 instead of 0x86, a magic other than
    // PACKET_MAGIC, three bytes (too short for the 9-byte header), and no bytes at all.
    const std::string frames[] = {
        PeerFrame(7, "no mark", 0x00),
        PeerFrame(7, "wrong magic", 0x86, 0x12345678),
        std::string("\x86\x02\x34", 3),
        std::string(),
        PeerFrame(42, "payload"),
    };
    for (const std::string& frame : frames)
        pClient->Send(clientId, frame.data(), frame.size());
    // Waiting for all five frames makes sure the rejected ones were seen before the packet count
    // is checked.
    ASSERT_TRUE(PollUntil({pClient.get()}, [&] { return m_Listener.m_Frames.size() == 5; }));
    ASSERT_EQ(m_Listener.m_Packets.size(), 1u);
    EXPECT_EQ(m_Listener.m_Packets[0].m_uiPacketId, 42u);
    EXPECT_EQ(m_Listener.m_Packets[0].m_Payload, "payload");
    EXPECT_EQ(m_Listener.m_Packets[0].m_Id, m_Listener.m_Connected[0]);
    EXPECT_EQ(m_Listener.GetPeerAddress(m_Listener.m_Connected[0]), "127.0.0.1");

    // Server to client: the packet's bytes as built, without the mark.
    Packet answer(5);
    answer.WriteUInt8(1);
    EXPECT_TRUE(m_Listener.SendPacket(&answer));
    ASSERT_TRUE(PollUntil({pClient.get()}, [&] { return !pClient->m_Frames.empty(); }));
    // Nine bytes: the 8 header bytes of a client frame without its mark, plus the single byte
    // written into the answer.
    EXPECT_EQ(pClient->m_Frames[0], std::string(reinterpret_cast<const char*>(answer.GetData()), 9));
}

TEST_F(WebConnectionTest, LargeMessagesAreJoinedUpToTheLimit)
{
    auto pClient = Dial();
    ASSERT_TRUE(PollUntil({pClient.get()}, [&] { return !pClient->m_Connected.empty(); }));
    // The 9-byte header plus MAX_MESSAGE_SIZE - 9 payload bytes makes the frame exactly
    // MAX_MESSAGE_SIZE, the largest that still arrives as one packet.
    std::string big = PeerFrame(3, std::string(WebConnection::MAX_MESSAGE_SIZE - 9, 'x'));
    pClient->Send(pClient->m_Connected[0], big.data(), big.size());
    ASSERT_TRUE(PollUntil({pClient.get()}, [&] { return !m_Listener.m_Packets.empty(); }));
    EXPECT_EQ(m_Listener.m_Packets[0].m_Payload.size(), WebConnection::MAX_MESSAGE_SIZE - 9);

    // One byte over the limit makes the listener drop the connection instead of delivering it. The
    // client sees a disconnect, the count falls to 0, and no second packet is recorded.
    std::string tooBig = big + "y";
    pClient->Send(pClient->m_Connected[0], tooBig.data(), tooBig.size());
    EXPECT_TRUE(PollUntil({pClient.get()},
        [&] { return !pClient->m_Disconnected.empty() && m_Listener.GetConnectionCount() == 0; }));
    EXPECT_EQ(m_Listener.m_Packets.size(), 1u);
}

TEST_F(WebConnectionTest, ConnectionsBeyondTheLimitAreRefused)
{
    auto pFirst = Dial();
    auto pSecond = Dial();
    ASSERT_TRUE(PollUntil({pFirst.get(), pSecond.get()}, [&] { return m_Listener.m_Connected.size() == 2; }));
    // A third client, beyond the limit of 2, is disconnected while the listener keeps its count at
    // 2.
    auto pThird = Dial();
    EXPECT_TRUE(PollUntil({pFirst.get(), pSecond.get(), pThird.get()}, [&] { return !pThird->m_Disconnected.empty(); }));
    EXPECT_EQ(m_Listener.GetConnectionCount(), 2u);

    // Destroying the first client closes its connection; once the listener notices, the freed slot
    // lets a fourth client in.
    pFirst.reset();
    ASSERT_TRUE(PollUntil({pSecond.get()}, [&] { return m_Listener.m_Disconnected.size() == 1; }));
    auto pFourth = Dial();
    EXPECT_TRUE(PollUntil({pSecond.get(), pFourth.get()}, [&] { return !pFourth->m_Connected.empty(); }));
}

TEST_F(WebConnectionTest, StopInsideACallbackWaitsForThePollToReturn)
{
    auto pClient = Dial();
    ASSERT_TRUE(PollUntil({pClient.get()}, [&] { return !pClient->m_Connected.empty(); }));
    std::string stop = PeerFrame(CTestEndpoint::STOP_PACKET, "");
    std::string after = PeerFrame(1, "after");
    // Both frames are sent back to back so they can arrive in the same poll; only the stop frame
    // may be processed.
    pClient->Send(pClient->m_Connected[0], stop.data(), stop.size());
    pClient->Send(pClient->m_Connected[0], after.data(), after.size());
    ASSERT_TRUE(PollUntil({pClient.get()}, [&] { return !m_Listener.m_Packets.empty(); }));
    EXPECT_FALSE(m_Listener.m_bRunningAfterStop);
    EXPECT_FALSE(m_Listener.m_bSendAfterStop);
    EXPECT_FALSE(m_Listener.IsRunning());
    // Stopping calls nobody back, and nothing arrives afterwards.
    EXPECT_TRUE(PollUntil({pClient.get()}, [&] { return !pClient->m_Disconnected.empty(); }));
    // Stopping the server does not call OnPlayerDisconnect for the connection that was still open.
    EXPECT_TRUE(m_Listener.m_Disconnected.empty());
    EXPECT_EQ(m_Listener.m_Packets.size(), 1u);
    // A running listener answers HTTP with 404, as the last test shows; status 0 here shows the
    // port no longer answers after the stop.
    EXPECT_EQ(HttpGet(m_usPort, "/").m_iStatus, 0);
}

TEST_F(WebConnectionTest, AFailedConnectIsReportedAsADisconnect)
{
    // Nothing listens on this port, so the connection attempt must fail.
    uint16_t closedPort = FindFreePort();
    CTestEndpoint client;
    // Connect returns true because the attempt completes later. The failure arrives during polling
    // as OnPlayerDisconnect, with no OnPlayerConnect before it.
    ASSERT_TRUE(client.Connect("127.0.0.1", closedPort, "/", "localhost", "test", nullptr));
    EXPECT_TRUE(PollUntil({&client}, [&] { return !client.m_Disconnected.empty(); }));
    EXPECT_TRUE(client.m_Connected.empty());
}

TEST_F(WebConnectionTest, OrdinaryHttpRequestsGetNotFound)
{
    // HttpGet blocks, so the listener is polled on its own thread for about a second (500 × 2 ms).
    // Only that thread touches the listener until join.
    std::thread poller([&] {
        for (int i = 0; i < 500; ++i)
        {
            m_Listener.UpdateNetwork();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    tHttpResponse response = HttpGet(m_usPort, "/anything");
    poller.join();
    EXPECT_EQ(response.m_iStatus, 404);
}

} // namespace
