// The transport on loopback: a hosting system and client-mode systems in one process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Engine/Stream.h"
#include "Network/ENetSystem.h"
#include "ServerProcess.h"
#include "TestClient/TestClient.h"

using namespace Corvane3D;

namespace {

struct tReceived
{
    tConnection m_Connection;
    uint32_t m_uiId;
    std::vector<uint8_t> m_Payload;
};

class CRecordingSink : public CNetCompatibilityShim
{
public:
    void ProcessPacket(const tPeerInfo& peer, uint32_t packetId, Stream* pStream) override
    {
        std::vector<uint8_t> payload(static_cast<size_t>(pStream->GetLength() - pStream->Tell()));
        if (!payload.empty())
            pStream->Read(payload.data(), payload.size());
        m_Packets.push_back({peer.m_Connection, packetId, payload});
        if (m_bEcho)
        {
            Packet echo(packetId);
            GetNetSystem()->SendPacket(peer.m_Connection, &echo, PRIORITY_LOW, PACKET_RELIABLE, 0);
        }
    }
    bool OnPlayerConnect(const tConnection& connection) override
    {
        m_Connected.push_back(connection);
        if (m_bBroadcastOnConnect)
            GetNetSystem()->SetBroadcastPeer(connection, true);
        return true;
    }
    void OnPlayerDisconnect(const tConnection&, uint32_t reason) override { m_Disconnects.push_back(reason); }
    bool ReceiveDatagram(CNetSocket* pSocket) override
    {
        ++m_iDatagrams;
        return m_bConsumeDatagrams;
    }

    std::vector<tReceived> m_Packets;
    std::vector<tConnection> m_Connected;
    std::vector<uint32_t> m_Disconnects;
    std::atomic<int> m_iDatagrams{0};
    bool m_bConsumeDatagrams = true;
    bool m_bBroadcastOnConnect = true;
    bool m_bEcho = false;
};

// Pumps every system until the condition holds or two seconds pass.
template <typename Condition>
bool PumpUntil(std::vector<CENetSystem*> systems, Condition condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (CENetSystem* pSystem : systems)
            pSystem->Update();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

class ENetSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_usPort = FindFreePort();
        m_pServer = new CENetSystem(&m_ServerSink);
        m_ServerSink.SetNetSystem(m_pServer);
        ASSERT_TRUE(m_pServer->Host("127.0.0.1", m_usPort));
    }

    // Connects a client-mode system and waits until both sides saw the connection.
    CENetSystem* ConnectClient(CRecordingSink& sink)
    {
        auto* pClient = new CENetSystem(&sink);
        sink.SetNetSystem(pClient);
        size_t before = m_ServerSink.m_Connected.size();
        EXPECT_TRUE(pClient->Connect("127.0.0.1", m_usPort));
        EXPECT_TRUE(PumpUntil({m_pServer, pClient}, [&] {
            return m_ServerSink.m_Connected.size() > before && !sink.m_Connected.empty();
        }));
        return pClient;
    }

    void SendRaw(const std::vector<uint8_t>& bytes)
    {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_usPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        close(fd);
    }

    uint16_t m_usPort = 0;
    CRecordingSink m_ServerSink;
    CENetSystem* m_pServer = nullptr;
};

TEST_F(ENetSystemTest, HeaderChecksAndPayloadDelivery)
{
    CRecordingSink clientSink;
    CENetSystem* pClient = ConnectClient(clientSink);

    Packet empty(5);
    Packet wrongMagic;
    wrongMagic.WriteUInt32(0x55523402);
    wrongMagic.WriteUInt32(5);
    Packet tooShort;
    tooShort.WriteUInt32(PACKET_MAGIC);
    Packet withPayload(77);
    withPayload.WriteUInt32(0xDEADBEEF);
    for (Packet* pPacket : {&empty, &wrongMagic, &tooShort, &withPayload})
        ASSERT_TRUE(pClient->SendPacket(pClient->GetServerConnection(), pPacket, PRIORITY_LOW, PACKET_RELIABLE, 3));

    ASSERT_TRUE(PumpUntil({m_pServer, pClient}, [&] { return m_ServerSink.m_Packets.size() >= 2; }));
    ASSERT_EQ(m_ServerSink.m_Packets.size(), 2u);
    EXPECT_EQ(m_ServerSink.m_Packets[0].m_uiId, 5u);
    EXPECT_TRUE(m_ServerSink.m_Packets[0].m_Payload.empty());
    EXPECT_EQ(m_ServerSink.m_Packets[1].m_uiId, 77u);
    EXPECT_EQ(m_ServerSink.m_Packets[1].m_Payload, (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_EQ(m_ServerSink.m_Packets[1].m_Connection, m_ServerSink.m_Connected[0]);
}

TEST_F(ENetSystemTest, EveryoneFlagReachesEveryPeer)
{
    CRecordingSink sinkA, sinkB;
    CENetSystem* pA = ConnectClient(sinkA);
    CENetSystem* pB = ConnectClient(sinkB);
    Packet packet(9);
    packet.WriteUInt8(42);
    ASSERT_TRUE(m_pServer->SendPacket(tConnection(), &packet, PRIORITY_LOW, PACKET_RELIABLE | PACKET_EVERYONE, 8));
    ASSERT_TRUE(PumpUntil({m_pServer, pA, pB}, [&] { return !sinkA.m_Packets.empty() && !sinkB.m_Packets.empty(); }));
    EXPECT_EQ(sinkA.m_Packets[0].m_uiId, 9u);
    EXPECT_EQ(sinkB.m_Packets[0].m_Payload, std::vector<uint8_t>{42});
    // A packet for one peer without a peer goes nowhere.
    EXPECT_FALSE(m_pServer->SendPacket(tConnection(), &packet, PRIORITY_LOW, PACKET_RELIABLE, 0));
}

TEST_F(ENetSystemTest, BroadcastsSkipUnmarkedPeersAndDisconnectsFollowQueuedPackets)
{
    CRecordingSink markedSink, unmarkedSink;
    CENetSystem* pMarked = ConnectClient(markedSink);
    m_ServerSink.m_bBroadcastOnConnect = false;
    CENetSystem* pUnmarked = ConnectClient(unmarkedSink);
    Packet packet(12);
    m_pServer->SendEveryonePacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, 8);
    ASSERT_TRUE(PumpUntil({m_pServer, pMarked, pUnmarked}, [&] { return !markedSink.m_Packets.empty(); }));
    PumpUntil({m_pServer, pMarked, pUnmarked}, [] { return false; });
    EXPECT_TRUE(unmarkedSink.m_Packets.empty());

    // A last message and then the disconnect: the message still arrives first.
    Packet last(13);
    ASSERT_TRUE(m_pServer->SendPacket(m_ServerSink.m_Connected[0], &last, PRIORITY_LOW, PACKET_RELIABLE, 0));
    m_pServer->Disconnect(m_ServerSink.m_Connected[0], 13);
    ASSERT_TRUE(PumpUntil({m_pServer, pMarked}, [&] { return !markedSink.m_Disconnects.empty(); }));
    ASSERT_EQ(markedSink.m_Packets.size(), 2u);
    EXPECT_EQ(markedSink.m_Packets[1].m_uiId, 13u);
    EXPECT_EQ(markedSink.m_Disconnects[0], 13u);
}

TEST_F(ENetSystemTest, RawQueryDatagramsAreOfferedAndConsumed)
{
    SendRaw({0xFF, 0xFF, 'O', 'G', 'P', 0, 1, 1, 0});
    SendRaw({0xFF});
    SendRaw({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09});
    ASSERT_TRUE(PumpUntil({m_pServer}, [&] { return m_ServerSink.m_iDatagrams.load() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_pServer->Update();
    EXPECT_EQ(m_ServerSink.m_iDatagrams.load(), 1);
    EXPECT_TRUE(m_ServerSink.m_Connected.empty());
    EXPECT_TRUE(m_ServerSink.m_Packets.empty());
}

TEST_F(ENetSystemTest, PingOfNoPeerAndDisconnectReason)
{
    EXPECT_EQ(m_pServer->GetLastPing(tConnection()), 0xFFFFFFFFu);
    CRecordingSink clientSink;
    CENetSystem* pClient = ConnectClient(clientSink);
    CIPAddress address;
    ASSERT_TRUE(m_pServer->GetIPAddress(m_ServerSink.m_Connected[0], address));
    EXPECT_EQ(address.ToString(), "127.0.0.1");
    m_pServer->Disconnect(m_ServerSink.m_Connected[0], 3);
    ASSERT_TRUE(PumpUntil({m_pServer, pClient}, [&] { return !clientSink.m_Disconnects.empty(); }));
    EXPECT_EQ(clientSink.m_Disconnects[0], 3u);
    EXPECT_EQ(pClient->GetState(), CENetSystem::STATE_DISCONNECTED);
}

TEST_F(ENetSystemTest, PacketsQueuedBeforeShutdownAreSentThenEveryoneIsDisconnected)
{
    CRecordingSink clientSink;
    CENetSystem* pClient = ConnectClient(clientSink);
    for (uint32_t id = 100; id < 110; ++id)
    {
        Packet packet(id);
        m_pServer->SendEveryonePacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, 0);
    }
    m_ServerSink.SetNetSystem(nullptr); // destroys the hosting system at once
    m_pServer = nullptr;
    ASSERT_TRUE(PumpUntil({pClient}, [&] { return clientSink.m_Packets.size() >= 10; }));
    EXPECT_EQ(clientSink.m_Packets.front().m_uiId, 100u);
    EXPECT_EQ(clientSink.m_Packets.back().m_uiId, 109u);
    ASSERT_TRUE(PumpUntil({pClient}, [&] { return !clientSink.m_Disconnects.empty(); }));
    EXPECT_EQ(clientSink.m_Disconnects[0], CENetSystem::SHUTDOWN_REASON);
    EXPECT_EQ(clientSink.m_Packets.size(), 10u);
}

// Without a network thread Update serves the host itself, and a handler that answers at once
// (which takes the host lock again) must not deadlock.
TEST_F(ENetSystemTest, WithoutNetworkThreadUpdateServesTheHost)
{
    m_pServer->StopNetworkThread();
    m_ServerSink.m_bEcho = true;
    CRecordingSink clientSink;
    CENetSystem* pClient = ConnectClient(clientSink);
    Packet packet(21);
    ASSERT_TRUE(pClient->SendPacket(pClient->GetServerConnection(), &packet, PRIORITY_LOW, PACKET_RELIABLE, 0));
    ASSERT_TRUE(PumpUntil({m_pServer, pClient}, [&] { return !clientSink.m_Packets.empty(); }));
    EXPECT_EQ(clientSink.m_Packets[0].m_uiId, 21u);
}

// A raw client whose connect id is chosen, as a client program that opens connections in quick
// succession gets the same one again.
struct tRawClient
{
    ENetHost* m_pHost = nullptr;
    ENetPeer* m_pPeer = nullptr;
    std::vector<uint32_t> m_Disconnects;

    tRawClient(uint16_t port, uint32_t connectId)
    {
        m_pHost = enet_host_create(nullptr, 1, 0, 0, 0);
        enet_host_compress_with_range_coder(m_pHost);
        m_pHost->randomSeed = connectId - 1;
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = port;
        m_pPeer = enet_host_connect(m_pHost, &address, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0);
    }
    ~tRawClient() { enet_host_destroy(m_pHost); }
    // Services the host for up to `milliseconds`; true once the peer is connected.
    bool Service(uint32_t milliseconds)
    {
        ENetEvent event;
        while (enet_host_service(m_pHost, &event, milliseconds) > 0)
        {
            if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                m_Disconnects.push_back(event.data);
            else if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
        return m_pPeer->state == ENET_PEER_STATE_CONNECTED;
    }
};

// A client that comes back with the connect id it had before takes the slot its last
// connection left, before the main thread heard of that departure: what the main thread still
// sends to the departed connection must not reach the newcomer.
TEST_F(ENetSystemTest, ANewcomerWithARepeatedConnectIdIsNotTheConnectionThatLeft)
{
    tConnection departed;
    {
        tRawClient first(m_usPort, 0x1234);
        ASSERT_TRUE(PumpUntil({m_pServer}, [&] { return first.Service(0) && !m_ServerSink.m_Connected.empty(); }));
        departed = m_ServerSink.m_Connected[0];
        enet_peer_disconnect(first.m_pPeer, 6);
        for (int i = 0; i < 100 && first.m_Disconnects.empty(); ++i)
            first.Service(10);
        ASSERT_EQ(first.m_Disconnects.size(), 1u);
    }
    tRawClient second(m_usPort, 0x1234);
    for (int i = 0; i < 200 && !second.Service(10); ++i)
    {
    }
    ASSERT_EQ(second.m_pPeer->state, ENET_PEER_STATE_CONNECTED);

    m_pServer->Disconnect(departed, 6);
    second.Service(300);
    EXPECT_TRUE(second.m_Disconnects.empty());
    m_pServer->Update();
    ASSERT_EQ(m_ServerSink.m_Connected.size(), 2u);
    EXPECT_EQ(m_ServerSink.m_Connected[1].m_uiSlot, departed.m_uiSlot);
    EXPECT_NE(m_ServerSink.m_Connected[1], departed);
}

// One address may have only so many connections waiting for admission; admitted ones do not
// count, so a request that was dropped gets in once one of the others was admitted.
TEST_F(ENetSystemTest, ConnectionsWaitingPerAddressAreLimited)
{
    m_pServer->SetConnectingLimit(2);
    m_ServerSink.m_bBroadcastOnConnect = false;
    CRecordingSink sinkA, sinkB, sinkC;
    ConnectClient(sinkA);
    ConnectClient(sinkB);
    auto* pThird = new CENetSystem(&sinkC);
    sinkC.SetNetSystem(pThird);
    ASSERT_TRUE(pThird->Connect("127.0.0.1", m_usPort));
    EXPECT_FALSE(PumpUntil({m_pServer, pThird}, [&] { return !sinkC.m_Connected.empty(); }));
    m_pServer->SetBroadcastPeer(m_ServerSink.m_Connected[0], true);
    // The client counts itself connected a round trip before the server does.
    EXPECT_TRUE(PumpUntil({m_pServer, pThird},
        [&] { return !sinkC.m_Connected.empty() && m_ServerSink.m_Connected.size() == 3; }));
}

// Connection requests that are never acknowledged fill every slot; the oldest of them makes
// room for the newest request, so a player still gets in while they wait for their time-out.
TEST_F(ENetSystemTest, HalfOpenConnectionsMakeRoomForANewcomer)
{
    m_ServerSink.SetNetSystem(nullptr);
    m_pServer = new CENetSystem(&m_ServerSink);
    m_ServerSink.SetNetSystem(m_pServer);
    ASSERT_TRUE(m_pServer->Host("127.0.0.1", m_usPort, 4));
    for (uint16_t i = 0; i < 8; ++i)
        SendRaw(TransportConnectDatagram(0x5000 + i, i));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    CRecordingSink clientSink;
    ConnectClient(clientSink);
    EXPECT_EQ(m_ServerSink.m_Connected.size(), 1u);
}

// A main thread that stops taking events does not let one connection queue without bound:
// past its share the connection is closed, and what was queued stays bounded.
TEST_F(ENetSystemTest, ReceivedQueueIsBoundedPerConnection)
{
    CRecordingSink clientSink;
    CENetSystem* pClient = ConnectClient(clientSink);
    const size_t sent = CENetSystem::MAX_QUEUED_PACKETS_PER_CONNECTION + 500;
    for (size_t i = 0; i < sent; ++i)
    {
        Packet packet(40);
        pClient->SendPacket(pClient->GetServerConnection(), &packet, PRIORITY_LOW, PACKET_RELIABLE, 0);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (clientSink.m_Disconnects.empty() && std::chrono::steady_clock::now() < deadline)
    {
        pClient->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(clientSink.m_Disconnects.empty());
    m_pServer->Update();
    EXPECT_EQ(m_ServerSink.m_Packets.size(), CENetSystem::MAX_QUEUED_PACKETS_PER_CONNECTION);
}

TEST(ENetSystem, UnresolvableBindAddressFails)
{
    CRecordingSink sink;
    CENetSystem system(&sink);
    EXPECT_FALSE(system.Host("no.such.host.invalid", FindFreePort()));
    Packet packet(1);
    EXPECT_FALSE(system.SendEveryonePacket(&packet, PRIORITY_LOW, 0, 0));
}

} // namespace
