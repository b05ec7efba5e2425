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
        Disconnect(tConnection(), DISCONNECT_QUIT);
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
    m_pHost->maximumPacketSize = MAX_PACKET_SIZE;
    m_pHost->maximumWaitingData = MAX_WAITING_DATA;
    m_pHost->intercept = &CENetSystem::Intercept;
    m_PeerStates.assign(m_pHost->peerCount, tPeerState());
    m_BroadcastPeers.assign(m_pHost->peerCount, 0);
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
    m_PeerStates.assign(m_pHost->peerCount, tPeerState());
    m_BroadcastPeers.assign(m_pHost->peerCount, 0);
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

size_t CENetSystem::PeerIndex(ENetPeer* pPeer) const
{
    if (!m_pHost || !pPeer || pPeer < m_pHost->peers || pPeer >= m_pHost->peers + m_pHost->peerCount)
        return SIZE_MAX;
    return static_cast<size_t>(pPeer - m_pHost->peers);
}

ENetPeer* CENetSystem::FindPeer(const tConnection& connection) const
{
    if (!m_pHost || !connection.IsValid() || connection.m_uiSlot >= m_PeerStates.size())
        return nullptr;
    uint32_t connectId = m_PeerStates[connection.m_uiSlot].m_uiConnectId;
    if (connectId == 0 || connectId != connection.m_uiConnectId)
        return nullptr;
    return &m_pHost->peers[connection.m_uiSlot];
}

// The main thread's record of the slot, not the event's copy: ENet has already cleared the
// connection id of a peer whose disconnect event it reports.
tConnection CENetSystem::ConnectionOf(const tEvent& event) const
{
    size_t index = PeerIndex(event.m_pPeer);
    if (index == SIZE_MAX)
        return tConnection();
    return tConnection{static_cast<uint32_t>(index), m_PeerStates[index].m_uiConnectId};
}

tConnection CENetSystem::GetServerConnection() const
{
    size_t index = PeerIndex(m_pServerPeer);
    if (index == SIZE_MAX || m_PeerStates[index].m_uiConnectId == 0)
        return tConnection();
    return tConnection{static_cast<uint32_t>(index), m_PeerStates[index].m_uiConnectId};
}

bool CENetSystem::IsCurrent(const tPendingPacket& pending) const
{
    return pending.m_pPeer && pending.m_pPeer->connectID == pending.m_uiConnectId
        && pending.m_pPeer->state == ENET_PEER_STATE_CONNECTED;
}

// Runs with the host lock held.
void CENetSystem::SendNow(const tPendingPacket& pending)
{
    size_t index = PeerIndex(pending.m_pPeer);
    switch (pending.m_Command)
    {
    case COMMAND_BROADCAST_ON:
    case COMMAND_BROADCAST_OFF:
        if (index != SIZE_MAX && IsCurrent(pending))
            m_BroadcastPeers[index] = pending.m_Command == COMMAND_BROADCAST_ON;
        return;
    case COMMAND_DISCONNECT:
        // After what was queued before it, so a last message still arrives.
        if (IsCurrent(pending))
            enet_peer_disconnect_later(pending.m_pPeer, pending.m_uiReason);
        return;
    case COMMAND_SEND:
        break;
    }
    ENetPacket* pPacket = pending.m_pPacket;
    if (pending.m_uiFlags & PACKET_EVERYONE)
    {
        if (m_bClientMode)
        {
            enet_host_broadcast(m_pHost, pending.m_ucChannel, pPacket);
            return;
        }
        for (size_t i = 0; i < m_pHost->peerCount; ++i)
        {
            ENetPeer* pPeer = &m_pHost->peers[i];
            if (m_BroadcastPeers[i] && pPeer->state == ENET_PEER_STATE_CONNECTED)
                enet_peer_send(pPeer, pending.m_ucChannel, pPacket);
        }
    }
    else if (IsCurrent(pending))
        enet_peer_send(pending.m_pPeer, pending.m_ucChannel, pPacket);
    // ENet holds a reference for every peer that took the packet.
    if (pPacket->referenceCount == 0)
        enet_packet_destroy(pPacket);
}

CENetSystem::tEvent CENetSystem::MakeEvent(const ENetEvent& event) const
{
    tEvent queued{event.type, event.peer, event.channelID, event.data, event.packet, 0, CIPAddress()};
    if (event.peer)
    {
        queued.m_uiConnectId = event.peer->connectID;
        queued.m_Address.m_usFamily = 2;
        queued.m_Address.m_usPort = event.peer->address.port;
        std::memcpy(queued.m_Address.m_rgucAddress, &event.peer->address.host, 4);
    }
    return queued;
}

// With bQueue the events go to the main thread's queue; otherwise they are dispatched at once.
void CENetSystem::ServiceHost(bool bQueue)
{
    ENetEvent event;
    while (enet_host_service(m_pHost, &event, 0) > 0)
    {
        size_t index = PeerIndex(event.peer);
        if (event.type == ENET_EVENT_TYPE_CONNECT)
            event.peer->data = nullptr;
        if ((event.type == ENET_EVENT_TYPE_CONNECT || event.type == ENET_EVENT_TYPE_DISCONNECT) && index != SIZE_MAX)
            m_BroadcastPeers[index] = 0;
        tEvent queued = MakeEvent(event);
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
    size_t index = PeerIndex(event.m_pPeer);
    switch (event.m_iType)
    {
    case ENET_EVENT_TYPE_CONNECT:
        if (index != SIZE_MAX)
            m_PeerStates[index] = tPeerState{event.m_uiConnectId, event.m_Address};
        if (m_bClientMode && event.m_pPeer == m_pServerPeer)
            m_State = STATE_HOSTING;
        if (m_pSink)
            m_pSink->ConnectEvent(ConnectionOf(event));
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (m_bClientMode && event.m_pPeer == m_pServerPeer)
        {
            StopNetworkThread();
            m_State = STATE_DISCONNECTED;
            m_pServerPeer = nullptr;
        }
        if (m_pSink)
            m_pSink->DisconnectEvent(ConnectionOf(event), event.m_uiData);
        if (index != SIZE_MAX)
            m_PeerStates[index] = tPeerState();
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        if (m_pSink)
            m_pSink->PacketEvent(ConnectionOf(event), event.m_pPacket->dataLength, event.m_pPacket->data);
        enet_packet_destroy(event.m_pPacket);
        break;
    default:
        break;
    }
}

void CENetSystem::Queue(const tPendingPacket& pending)
{
    if (m_pThread)
    {
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        m_Pending.push_back(pending);
        m_PacketsPending.Signal();
        return;
    }
    std::lock_guard<std::mutex> lock(m_HostMutex);
    SendPendingPackets();
    SendNow(pending);
}

bool CENetSystem::SendPacket(const tConnection& connection, Packet* pPacket, ePacketPriority priority,
    uint32_t flags, uint8_t channel)
{
    if (!m_pHost || !pPacket)
        return false;
    bool bEveryone = (flags & PACKET_EVERYONE) != 0;
    ENetPeer* pPeer = bEveryone ? nullptr : FindPeer(connection);
    if (!bEveryone && !pPeer)
        return false;
    ENetPacket* pENetPacket = enet_packet_create(pPacket->GetData(), static_cast<size_t>(pPacket->GetLength()),
        flags & (PACKET_RELIABLE | PACKET_UNSEQUENCED));
    if (!pENetPacket)
        return false;
    uint32_t connectId = bEveryone ? 0 : connection.m_uiConnectId;
    Queue(tPendingPacket{COMMAND_SEND, priority, flags, channel, pPeer, connectId, 0, pENetPacket});
    return true;
}

void CENetSystem::SetBroadcastPeer(const tConnection& connection, bool bReceives)
{
    ENetPeer* pPeer = FindPeer(connection);
    if (!pPeer)
        return;
    eCommand command = bReceives ? COMMAND_BROADCAST_ON : COMMAND_BROADCAST_OFF;
    Queue(tPendingPacket{command, PRIORITY_LOW, 0, 0, pPeer, connection.m_uiConnectId, 0, nullptr});
}

bool CENetSystem::SendHostPacket(Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel)
{
    return SendPacket(tConnection(), pPacket, priority, flags | PACKET_EVERYONE, channel);
}

bool CENetSystem::SendEveryonePacket(Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel)
{
    return SendPacket(tConnection(), pPacket, priority, flags | PACKET_EVERYONE, channel);
}

void CENetSystem::Disconnect(const tConnection& connection, uint32_t reason)
{
    if (connection.IsValid())
    {
        ENetPeer* pPeer = FindPeer(connection);
        if (!pPeer)
            return;
        Queue(tPendingPacket{COMMAND_DISCONNECT, PRIORITY_LOW, 0, 0, pPeer, connection.m_uiConnectId, reason, nullptr});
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
    {
        if (pending.m_pPacket)
            enet_packet_destroy(pending.m_pPacket);
    }
    m_Pending.clear();
    m_PacketsPending.Reset();
}

bool CENetSystem::GetIPAddress(const tConnection& connection, CIPAddress& address)
{
    if (!FindPeer(connection))
        return false;
    address = m_PeerStates[connection.m_uiSlot].m_Address;
    return true;
}

void CENetSystem::Abort()
{
    StopNetworkThread();
    {
        std::lock_guard<std::mutex> lock(m_HostMutex);
        if (m_pServerPeer)
            enet_peer_reset(m_pServerPeer);
    }
    m_pServerPeer = nullptr;
    m_State = STATE_DISCONNECTED;
    DiscardQueues();
}

uint32_t CENetSystem::GetLastPing(const tConnection& connection)
{
    ENetPeer* pPeer = FindPeer(connection);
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

void CNetCompatibilityShim::ConnectEvent(const tConnection& connection)
{
    if (m_bClientMode)
        OnFinishConnecting();
    OnPlayerConnect(connection);
}

void CNetCompatibilityShim::PacketEvent(const tConnection& connection, size_t length, const uint8_t* pData)
{
    if (!pData || length < PACKET_HEADER_SIZE)
        return;
    CMemoryStream stream(nullptr, const_cast<uint8_t*>(pData), length, CMemoryStream::ACCESS_READ);
    uint32_t magic = 0;
    uint32_t packetId = 0;
    if (!stream.ReadUInt32(magic) || magic != PACKET_MAGIC || !stream.ReadUInt32(packetId))
        return;
    tPeerInfo peer;
    peer.m_Connection = connection;
    ProcessPacket(peer, packetId, &stream);
}

bool CNetCompatibilityShim::GetPeerIP(const tConnection& connection, CIPAddress& address)
{
    return m_pNetSystem && m_pNetSystem->GetIPAddress(connection, address);
}

} // namespace Corvane3D
