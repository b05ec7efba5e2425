#include "Network/ENetSystem.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>

#include "Engine/MemoryStream.h"
#include "Engine/OS.h"

namespace Corvane3D {

namespace {

// The intercept hook has no user pointer, so the hosting system is found through this.
std::atomic<CENetSystem*> g_pHostingSystem{nullptr};

void InitialiseENet()
{
    static std::once_flag once;
    std::call_once(once, [] {
        enet_initialize();
        std::atexit(enet_deinitialize);
    });
}

class CENetSocket : public CNetSocket
{
public:
    explicit CENetSocket(ENetHost* pHost) : m_pHost(pHost)
    {
        m_Sender.m_usFamily = 2;
        m_Sender.m_usPort = pHost->receivedAddress.port;
        std::memcpy(m_Sender.m_rgucAddress, &pHost->receivedAddress.host, 4);
    }

    const uint8_t* GetData(size_t& length) override
    {
        length = m_pHost->receivedDataLength;
        return m_pHost->receivedData;
    }
    const CIPAddress& GetSender() override { return m_Sender; }
    bool Send(const uint8_t* pData, size_t length) override
    {
        ENetBuffer buffer;
        buffer.data = const_cast<uint8_t*>(pData);
        buffer.dataLength = length;
        return enet_socket_send(m_pHost->socket, &m_pHost->receivedAddress, &buffer, 1) >= 0;
    }

private:
    ENetHost* m_pHost;
    CIPAddress m_Sender;
};

} // namespace

CENetSystem::CENetSystem(CNetEvents* pSink) : m_pSink(pSink)
{
    InitialiseENet();
}

CENetSystem::~CENetSystem()
{
    StopNetworkThread();
    {
        std::lock_guard<std::mutex> lock(m_HostMutex);
        if (m_pHost)
            SendPendingPackets();
    }
    if (m_bClientMode && m_pServerPeer)
        Disconnect(nullptr, 6);
    DiscardQueues();
    CENetSystem* pSelf = this;
    g_pHostingSystem.compare_exchange_strong(pSelf, nullptr);
    if (m_pHost)
    {
        enet_host_flush(m_pHost);
        for (size_t i = 0; i < m_pHost->peerCount; ++i)
            enet_peer_reset(&m_pHost->peers[i]);
        enet_host_destroy(m_pHost);
        m_pHost = nullptr;
    }
}

bool CENetSystem::Host(const char* szBindAddress, uint16_t port, size_t peerCount)
{
    if (m_pHost)
        return false;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = port;
    if (szBindAddress && szBindAddress[0] && enet_address_set_host(&address, szBindAddress) != 0)
        return false;
    m_pHost = enet_host_create(&address, peerCount, 0, 0, 0);
    if (!m_pHost)
        return false;
    enet_host_compress_with_range_coder(m_pHost);
    m_pHost->intercept = &CENetSystem::Intercept;
    g_pHostingSystem.store(this);
    m_State = STATE_HOSTING;
    InitNetworkThread();
    return true;
}

bool CENetSystem::Connect(const char* szHost, uint16_t port)
{
    if (m_pHost)
        return false;
    m_bClientMode = true;
    m_pHost = enet_host_create(nullptr, 1, 0, 0, 0);
    if (!m_pHost)
        return false;
    enet_host_compress_with_range_coder(m_pHost);
    ENetAddress address;
    address.port = port;
    if (enet_address_set_host(&address, szHost) != 0)
        return false;
    m_pServerPeer = enet_host_connect(m_pHost, &address, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0);
    if (!m_pServerPeer)
        return false;
    m_State = STATE_CONNECTING;
    InitNetworkThread();
    return true;
}

uint16_t CENetSystem::GetBoundPort() const
{
    return m_pHost ? m_pHost->address.port : 0;
}

bool CENetSystem::InitNetworkThread()
{
    if (m_pThread)
        return true;
    m_pThread = std::make_unique<CThreadCB>("NetworkThread", &CENetSystem::NetworkThreadMain, this);
    if (!m_pThread->Start())
    {
        m_pThread.reset();
        return false;
    }
    return true;
}

void CENetSystem::StopNetworkThread()
{
    if (!m_pThread)
        return;
    m_StopThread.Signal();
    m_pThread->Join();
    m_pThread.reset();
    m_StopThread.Reset();
}

int CENetSystem::NetworkThreadMain(CThreadCB*, void* pUser)
{
    CENetSystem* pSystem = static_cast<CENetSystem*>(pUser);
    while (!pSystem->m_StopThread.IsSignalled())
    {
        {
            std::lock_guard<std::mutex> lock(pSystem->m_HostMutex);
            if (pSystem->m_pHost)
            {
                pSystem->SendPendingPackets();
                pSystem->ServiceHost(true);
            }
        }
        OS::SleepMilliseconds(SERVICE_SLEEP_MS);
    }
    return 0;
}

void CENetSystem::SendPendingPackets()
{
    std::vector<tPendingPacket> pending;
    {
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        pending.swap(m_Pending);
        m_PacketsPending.Reset();
    }
    for (const tPendingPacket& packet : pending)
        SendNow(packet);
}

void CENetSystem::SendNow(const tPendingPacket& pending)
{
    if (pending.m_uiFlags & PACKET_EVERYONE)
        enet_host_broadcast(m_pHost, pending.m_ucChannel, pending.m_pPacket);
    else if (!pending.m_pPeer || enet_peer_send(pending.m_pPeer, pending.m_ucChannel, pending.m_pPacket) != 0)
    {
        // ENet takes ownership only when it accepts the packet.
        if (pending.m_pPacket->referenceCount == 0)
            enet_packet_destroy(pending.m_pPacket);
    }
}

// With bQueue the events go to the main thread's queue; otherwise they are dispatched at once.
void CENetSystem::ServiceHost(bool bQueue)
{
    ENetEvent event;
    while (enet_host_service(m_pHost, &event, 0) > 0)
    {
        if (event.type == ENET_EVENT_TYPE_CONNECT)
            event.peer->data = nullptr;
        tEvent queued{event.type, event.peer, event.channelID, event.data, event.packet};
        if (!bQueue)
        {
            Dispatch(queued);
            continue;
        }
        std::lock_guard<std::mutex> lock(m_EventsMutex);
        m_Events.push_back(queued);
        m_EventsAvailable.Signal();
    }
}

void CENetSystem::Update()
{
    if (m_EventsAvailable.IsSignalled())
    {
        std::vector<tEvent> events;
        {
            std::lock_guard<std::mutex> lock(m_EventsMutex);
            events.swap(m_Events);
            m_EventsAvailable.Reset();
        }
        for (const tEvent& event : events)
            Dispatch(event);
    }
    if (!m_pThread && m_pHost)
    {
        std::lock_guard<std::mutex> lock(m_HostMutex);
        SendPendingPackets();
        ServiceHost(false);
    }
}

void CENetSystem::Dispatch(const tEvent& event)
{
    switch (event.m_iType)
    {
    case ENET_EVENT_TYPE_CONNECT:
        event.m_pPeer->data = nullptr;
        if (m_bClientMode && event.m_pPeer == m_pServerPeer)
            m_State = STATE_HOSTING;
        if (m_pSink)
            m_pSink->ConnectEvent(event.m_pPeer);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (m_bClientMode && event.m_pPeer == m_pServerPeer)
        {
            StopNetworkThread();
            m_State = STATE_DISCONNECTED;
            m_pServerPeer = nullptr;
        }
        if (m_pSink)
            m_pSink->DisconnectEvent(event.m_pPeer, event.m_uiData);
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        if (m_pSink)
            m_pSink->PacketEvent(event.m_pPeer, event.m_pPacket->dataLength, event.m_pPacket->data);
        enet_packet_destroy(event.m_pPacket);
        break;
    default:
        break;
    }
}

bool CENetSystem::SendPacket(NetPeer* pPeer, Packet* pPacket, ePacketPriority priority, uint32_t flags,
    uint8_t channel)
{
    if (!m_pHost || !pPacket)
        return false;
    if (!pPeer && !(flags & PACKET_EVERYONE))
        return false;
    ENetPacket* pENetPacket = enet_packet_create(pPacket->GetData(), static_cast<size_t>(pPacket->GetLength()),
        flags & (PACKET_RELIABLE | PACKET_UNSEQUENCED));
    if (!pENetPacket)
        return false;
    tPendingPacket pending{priority, flags, channel, pPeer, pENetPacket};
    if (m_pThread)
    {
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        m_Pending.push_back(pending);
        m_PacketsPending.Signal();
        return true;
    }
    std::lock_guard<std::mutex> lock(m_HostMutex);
    SendNow(pending);
    return true;
}

bool CENetSystem::SendHostPacket(Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel)
{
    return SendPacket(nullptr, pPacket, priority, flags | PACKET_EVERYONE, channel);
}

bool CENetSystem::SendEveryonePacket(Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel)
{
    return SendPacket(nullptr, pPacket, priority, flags | PACKET_EVERYONE, channel);
}

void CENetSystem::Disconnect(NetPeer* pPeer, uint32_t reason)
{
    if (pPeer)
    {
        std::lock_guard<std::mutex> lock(m_HostMutex);
        enet_peer_disconnect(pPeer, reason);
        return;
    }
    if (!m_bClientMode || !m_pServerPeer || !m_pHost)
        return;
    // Client mode: flush, say goodbye and wait (bounded) for the server to acknowledge. A
    // connection that never completed has nobody to say goodbye to.
    StopNetworkThread();
    std::lock_guard<std::mutex> lock(m_HostMutex);
    SendPendingPackets();
    m_State = STATE_DISCONNECTING;
    enet_peer_disconnect(m_pServerPeer, reason);
    ENetEvent event;
    bool bDone = m_pServerPeer->state != ENET_PEER_STATE_DISCONNECTING;
    for (int i = 0; i < 4 && !bDone; ++i)
    {
        while (!bDone && enet_host_service(m_pHost, &event, 500) > 0)
        {
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                bDone = true;
        }
    }
    enet_peer_reset(m_pServerPeer);
    m_pServerPeer = nullptr;
    m_State = STATE_DISCONNECTED;
    DiscardQueues();
}

void CENetSystem::DiscardQueues()
{
    {
        std::lock_guard<std::mutex> lock(m_EventsMutex);
        for (const tEvent& event : m_Events)
        {
            if (event.m_pPacket)
                enet_packet_destroy(event.m_pPacket);
        }
        m_Events.clear();
        m_EventsAvailable.Reset();
    }
    std::lock_guard<std::mutex> lock(m_PendingMutex);
    for (const tPendingPacket& pending : m_Pending)
        enet_packet_destroy(pending.m_pPacket);
    m_Pending.clear();
    m_PacketsPending.Reset();
}

bool CENetSystem::GetIPAddress(NetPeer* pPeer, CIPAddress& address)
{
    if (!pPeer)
        return false;
    address.m_usFamily = 2;
    address.m_usPort = pPeer->address.port;
    std::memset(address.m_rgucAddress, 0, sizeof(address.m_rgucAddress));
    std::memcpy(address.m_rgucAddress, &pPeer->address.host, 4);
    return true;
}

uint32_t CENetSystem::GetLastPing(NetPeer* pPeer)
{
    if (!pPeer)
        return 0xFFFFFFFF;
    std::lock_guard<std::mutex> lock(m_HostMutex);
    return pPeer->roundTripTime;
}

// Raw datagrams starting FF FF are offered to the sink before ENet parses them.
int CENetSystem::Intercept(ENetHost* pHost, ENetEvent*)
{
    CENetSystem* pSystem = g_pHostingSystem.load();
    if (!pSystem || pSystem->m_pHost != pHost || !pSystem->m_pSink)
        return 0;
    if (pHost->receivedDataLength < 2 || pHost->receivedData[0] != 0xFF || pHost->receivedData[1] != 0xFF)
        return 0;
    CENetSocket socket(pHost);
    return pSystem->m_pSink->ReceiveDatagram(&socket) ? 1 : 0;
}

// ---- addresses and the compatibility shim ----

std::string CIPAddress::ToString() const
{
    char szText[INET6_ADDRSTRLEN] = {};
    if (m_usFamily == 2)
        inet_ntop(AF_INET, m_rgucAddress, szText, sizeof(szText));
    else
        inet_ntop(AF_INET6, m_rgucAddress, szText, sizeof(szText));
    return szText;
}

CNetCompatibilityShim::~CNetCompatibilityShim()
{
    delete m_pNetSystem;
}

void CNetCompatibilityShim::SetNetSystem(CNetSystem* pNetSystem)
{
    if (pNetSystem == m_pNetSystem)
        return;
    delete m_pNetSystem;
    m_pNetSystem = pNetSystem;
}

void CNetCompatibilityShim::ConnectEvent(NetPeer* pPeer)
{
    if (m_bClientMode)
        OnFinishConnecting();
    OnPlayerConnect(pPeer);
}

void CNetCompatibilityShim::PacketEvent(NetPeer* pPeer, size_t length, const uint8_t* pData)
{
    if (!pData || length < PACKET_HEADER_SIZE)
        return;
    CMemoryStream stream(nullptr, const_cast<uint8_t*>(pData), length, CMemoryStream::ACCESS_READ);
    uint32_t magic = 0;
    uint32_t packetId = 0;
    if (!stream.ReadUInt32(magic) || magic != PACKET_MAGIC || !stream.ReadUInt32(packetId))
        return;
    tPeerInfo peer;
    peer.m_pPeer = pPeer;
    ProcessPacket(peer, packetId, &stream);
}

bool CNetCompatibilityShim::GetPeerIP(NetPeer* pPeer, CIPAddress& address)
{
    return m_pNetSystem && m_pNetSystem->GetIPAddress(pPeer, address);
}

} // namespace Corvane3D
