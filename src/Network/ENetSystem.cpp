#include "Network/ENetSystem.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/OS.h"

namespace Corvane3D {

namespace {

// The intercept hook has no user pointer, so the hosting system is found through this.
std::atomic<CENetSystem*> g_pHostingSystem{nullptr};

// The transport also runs in tools and tests that have no context to log to.
template <typename... Args>
void LogWarn(const char* szFormat, Args... args)
{
    if (Context* pContext = Context::Get())
        pContext->LogWarn(szFormat, args...);
}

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
    m_WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CENetSystem::~CENetSystem()
{
    StopNetworkThread();
    {
        std::lock_guard<std::mutex> lock(m_HostMutex);
        if (m_pHost)
            SendPendingPackets();
        if (m_pHost && !m_bClientMode)
            DisconnectEveryone();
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
    if (m_WakeFd >= 0)
        close(m_WakeFd);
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
    // Beyond what the library asks for: room for bursts while the thread is busy. The forced
    // variant needs a privilege; the plain one is capped by the system's limit.
    int size = RECEIVE_BUFFER_SIZE;
    if (setsockopt(m_pHost->socket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) != 0)
        enet_socket_set_option(m_pHost->socket, ENET_SOCKOPT_RCVBUF, size);
    m_PeerStates.assign(m_pHost->peerCount, tPeerState());
    m_BroadcastPeers.assign(m_pHost->peerCount, 0);
    m_ConnectionIds.assign(m_pHost->peerCount, 0);
    m_HalfOpenNoted.assign(m_pHost->peerCount, 0);
    m_QueuedLoads.assign(m_pHost->peerCount, tQueuedLoad());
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
    m_ConnectionIds.assign(m_pHost->peerCount, 0);
    m_HalfOpenNoted.assign(m_pHost->peerCount, 0);
    m_QueuedLoads.assign(m_pHost->peerCount, tQueuedLoad());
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

int CENetSystem::GetReceiveBufferSize() const
{
    int size = 0;
    socklen_t length = sizeof(size);
    if (!m_pHost || getsockopt(m_pHost->socket, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
        return 0;
    return size;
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
    Wake();
    m_pThread->Join();
    m_pThread.reset();
    m_StopThread.Reset();
}

// The thread serves the host, then waits on the socket and on the wake signal instead of
// sleeping: a datagram or a queued packet is handled at once, and an idle server wakes only
// for the library's timers.
int CENetSystem::NetworkThreadMain(CThreadCB*, void* pUser)
{
    CENetSystem* pSystem = static_cast<CENetSystem*>(pUser);
    while (!pSystem->m_StopThread.IsSignalled())
    {
        {
            std::lock_guard<std::mutex> lock(pSystem->m_HostMutex);
            if (pSystem->m_pHost)
            {
                auto started = std::chrono::steady_clock::now();
                pSystem->SendPendingPackets();
                pSystem->DrainHost();
                auto busy = std::chrono::steady_clock::now() - started;
                pSystem->MeasureLoad(
                    std::chrono::duration_cast<std::chrono::microseconds>(busy).count(), OS::GetMilliseconds());
            }
        }
        pSystem->WaitForTraffic(SERVICE_WAIT_MS);
    }
    return 0;
}

void CENetSystem::WaitForTraffic(uint32_t milliseconds)
{
    pollfd descriptors[2] = {{m_WakeFd, POLLIN, 0}, {m_pHost ? m_pHost->socket : -1, POLLIN, 0}};
    if (poll(descriptors, 2, static_cast<int>(milliseconds)) <= 0 || !(descriptors[0].revents & POLLIN))
        return;
    eventfd_t value;
    eventfd_read(m_WakeFd, &value);
}

void CENetSystem::Wake()
{
    if (m_WakeFd >= 0)
        eventfd_write(m_WakeFd, 1);
}

bool CENetSystem::IsSocketReadable() const
{
    pollfd descriptor{m_pHost->socket, POLLIN, 0};
    return poll(&descriptor, 1, 0) > 0 && (descriptor.revents & POLLIN);
}

// The library reads at most 256 datagrams per service call; serving again while the socket
// holds more keeps the port's capacity a matter of CPU instead of the wait between calls.
void CENetSystem::DrainHost()
{
    for (int pass = 0; pass < MAX_DRAIN_PASSES; ++pass)
    {
        ServiceHost();
        if (!IsSocketReadable())
            break;
    }
    ReviewPeers();
    m_NetworkLog.Flush(OS::GetMilliseconds());
}

// Floods cost the network thread, not frames: the frame report cannot show it, so it is said
// here, once per window.
void CENetSystem::MeasureLoad(uint64_t busyUs, uint64_t nowMs)
{
    m_BusyUs += busyUs;
    if (m_LoadWindowStartMs == 0)
        m_LoadWindowStartMs = nowMs;
    uint64_t elapsedMs = nowMs - m_LoadWindowStartMs;
    if (elapsedMs < LOAD_WINDOW_MS)
        return;
    uint64_t percent = m_BusyUs / 10 / elapsedMs;
    if (percent > LOAD_WARN_PERCENT)
        LogWarn("NET: the network thread was busy %llu%% of the last %llu s", static_cast<unsigned long long>(percent),
            static_cast<unsigned long long>(elapsedMs / 1000));
    m_LoadWindowStartMs = nowMs;
    m_BusyUs = 0;
}

void CENetSystem::BlockConnects(const CIPAddress& address, uint64_t milliseconds)
{
    if (address.m_usFamily != 2)
        return;
    uint32_t host = 0;
    std::memcpy(&host, address.m_rgucAddress, sizeof(host));
    m_BlockedAddresses.Block(host, OS::GetMilliseconds() + milliseconds);
}

// Someone who only sends connection requests leaves peers waiting for an acknowledgement that
// never comes; the library keeps those for up to 30 s, which lets a small burst fill every slot.
// The same walk recounts the slots in use and each address's connections that wait for
// admission (admitted clients are marked for broadcasts), and notes new half-open peers in the
// order they were seen: peers the library resets silently leave no event to count them out by.
// Nothing waits and nothing connected: nothing to walk.
void CENetSystem::ReviewPeers()
{
    if (!m_bConnectSeen && m_WaitingPerAddress.empty())
        return;
    bool bConnectSeen = m_bConnectSeen;
    m_bConnectSeen = false;
    m_WaitingPerAddress.clear();
    m_UsedPeers = 0;
    size_t waiting = 0;
    for (size_t i = 0; i < m_pHost->peerCount; ++i)
    {
        ENetPeer* pPeer = &m_pHost->peers[i];
        if (pPeer->state == ENET_PEER_STATE_DISCONNECTED)
            continue;
        ++m_UsedPeers;
        if (pPeer->state == ENET_PEER_STATE_ZOMBIE || m_BroadcastPeers[i])
            continue;
        ++m_WaitingPerAddress[pPeer->address.host];
        ++waiting;
        if (!bConnectSeen || pPeer->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT)
            continue;
        if (pPeer->timeoutMaximum != HALF_OPEN_TIMEOUT_MS)
            enet_peer_timeout(pPeer, ENET_PEER_TIMEOUT_LIMIT, HALF_OPEN_TIMEOUT_MS, HALF_OPEN_TIMEOUT_MS);
        if (!m_HalfOpenNoted[i])
        {
            m_HalfOpenNoted[i] = 1;
            m_HalfOpen.push_back(tHalfOpen{static_cast<uint32_t>(i), pPeer->connectID});
        }
    }
    if (waiting == 0 && m_ConnectsSinceRelease >= FLOOD_CONNECTS)
        ReleaseFloodMemory();
}

// Every slot is taken: the oldest connection still waiting for the client's acknowledgement
// makes room. A real client acknowledges within a round trip, so the newest request (perhaps a
// player's among a flood of half-open ones) gets a slot and a fair chance to finish.
void CENetSystem::EvictOldestHalfOpen()
{
    while (!m_HalfOpen.empty())
    {
        tHalfOpen oldest = m_HalfOpen.front();
        m_HalfOpen.pop_front();
        m_HalfOpenNoted[oldest.m_uiIndex] = 0;
        ENetPeer* pPeer = &m_pHost->peers[oldest.m_uiIndex];
        if (pPeer->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || pPeer->connectID != oldest.m_uiConnectId)
            continue;
        enet_peer_reset(pPeer);
        --m_UsedPeers;
        ++m_HalfOpenEvicted;
        uint64_t now = OS::GetMilliseconds();
        if (now - m_HalfOpenWarnedMs >= LOAD_WINDOW_MS)
            WarnOfHalfOpenEvictions(now);
        return;
    }
}

void CENetSystem::WarnOfHalfOpenEvictions(uint64_t nowMs)
{
    m_HalfOpenWarnedMs = nowMs;
    if (m_HalfOpenEvicted == 0)
        return;
    LogWarn("NET: %s connections that never finished the handshake were closed to make room for newer ones",
        GroupThousands(m_HalfOpenEvicted).c_str());
    m_HalfOpenEvicted = 0;
}

// The library allocates every connection's channels (some 20 kB), and the allocator keeps what
// a flood of connections freed: once none is left waiting, the memory goes back.
void CENetSystem::ReleaseFloodMemory()
{
    m_ConnectsSinceRelease = 0;
    decltype(m_HalfOpen)().swap(m_HalfOpen);
    std::fill(m_HalfOpenNoted.begin(), m_HalfOpenNoted.end(), 0);
    malloc_trim(0);
    WarnOfHalfOpenEvictions(OS::GetMilliseconds());
}

// A datagram for no peer yet is a connection request. Addresses being refused are dropped
// at once. One address may hold only so many connections that have not been admitted; its
// further requests are dropped here, before the library gives them a peer slot. The count
// was taken at the end of the last service pass and is raised for every request let through
// since, so a burst within one pass is bounded too.
bool CENetSystem::IsExcessConnect()
{
    size_t limit = m_MaxConnectingPerAddress.load();
    if (m_bClientMode || m_pHost->receivedDataLength < 2)
        return false;
    uint16_t header = static_cast<uint16_t>((m_pHost->receivedData[0] << 8) | m_pHost->receivedData[1]);
    uint16_t peerId = header & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    if (peerId != ENET_PROTOCOL_MAXIMUM_PEER_ID)
        return false;
    enet_uint32 host = m_pHost->receivedAddress.host;
    // An address being refused costs no handshake and no disconnect.
    if (m_BlockedAddresses.IsBlocked(host, OS::GetMilliseconds()))
        return true;
    size_t& waiting = m_WaitingPerAddress[host];
    if (limit == 0 || waiting < limit)
    {
        ++waiting;
        ++m_ConnectsSinceRelease;
        m_bConnectSeen = true;
        if (++m_UsedPeers > m_pHost->peerCount)
            EvictOldestHalfOpen();
        return false;
    }
    char szAddress[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &host, szAddress, sizeof(szAddress));
    if (m_NetworkLog.Allow("CONNECT", szAddress, OS::GetMilliseconds()))
        LogWarn("CONNECT: %s has %zu connections waiting to be admitted; further attempts are dropped",
            szAddress, waiting);
    return true;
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
    size_t index = PeerIndex(pending.m_pPeer);
    return index != SIZE_MAX && m_ConnectionIds[index] == pending.m_uiConnectId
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
        // After what was queued before it, so a last message still arrives. A peer that has
        // gone without a word would otherwise hold its slot and memory for up to 30 s.
        if (!IsCurrent(pending))
            return;
        enet_peer_disconnect_later(pending.m_pPeer, pending.m_uiReason);
        enet_peer_timeout(pending.m_pPeer, ENET_PEER_TIMEOUT_LIMIT, CLOSING_TIMEOUT_MS, CLOSING_TIMEOUT_MS);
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

CENetSystem::tEvent CENetSystem::MakeEvent(const ENetEvent& event, size_t index) const
{
    tEvent queued{event.type, event.peer, event.channelID, event.data, event.packet, 0, CIPAddress()};
    if (index != SIZE_MAX)
    {
        queued.m_uiConnectId = m_ConnectionIds[index];
        queued.m_Address.m_usFamily = 2;
        queued.m_Address.m_usPort = event.peer->address.port;
        std::memcpy(queued.m_Address.m_rgucAddress, &event.peer->address.host, 4);
    }
    return queued;
}

// Every event goes to the main thread's queue, also without a network thread: handling it
// while the host lock is held would deadlock on the first packet the handler sends.
void CENetSystem::ServiceHost()
{
    ENetEvent event;
    while (enet_host_service(m_pHost, &event, 0) > 0)
    {
        size_t index = PeerIndex(event.peer);
        if (event.type == ENET_EVENT_TYPE_CONNECT && index != SIZE_MAX)
        {
            m_ConnectionIds[index] = NextConnectionId();
            event.peer->data = nullptr;
            enet_peer_timeout(event.peer, 0, 0, 0); // the library's defaults again
        }
        if ((event.type == ENET_EVENT_TYPE_CONNECT || event.type == ENET_EVENT_TYPE_DISCONNECT) && index != SIZE_MAX)
            m_BroadcastPeers[index] = 0;
        QueueEvent(event, index);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT && index != SIZE_MAX)
            m_ConnectionIds[index] = 0;
    }
}

// The library's connect id comes from the client and repeats (one client program gets the same
// one for every connection it opens within a second): the transport numbers connections itself.
uint32_t CENetSystem::NextConnectionId()
{
    if (++m_uiLastConnectionId == 0)
        ++m_uiLastConnectionId;
    return m_uiLastConnectionId;
}

// A main thread that falls behind must not let the queue grow without bound: a connection
// that has too much waiting is closed, and past the total packets are dropped. Connections
// and disconnections always pass, so the main thread's view of who is connected stays right.
bool CENetSystem::QueueEvent(const ENetEvent& event, size_t index)
{
    enum { QUEUED, CONNECTION_OVERFLOW, TOTAL_OVERFLOW, DROPPED } verdict = QUEUED;
    {
        std::lock_guard<std::mutex> lock(m_EventsMutex);
        if (event.type == ENET_EVENT_TYPE_CONNECT && index != SIZE_MAX)
            m_QueuedLoads[index] = tQueuedLoad();
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
        {
            size_t bytes = event.packet->dataLength;
            tQueuedLoad* pLoad = index != SIZE_MAX ? &m_QueuedLoads[index] : nullptr;
            if (pLoad && (pLoad->m_bOverflowed || pLoad->m_Packets >= MAX_QUEUED_PACKETS_PER_CONNECTION
                    || pLoad->m_Bytes + bytes > MAX_QUEUED_BYTES_PER_CONNECTION))
            {
                verdict = pLoad->m_bOverflowed ? DROPPED : CONNECTION_OVERFLOW;
                pLoad->m_bOverflowed = true;
            }
            else if (m_QueuedPackets >= MAX_QUEUED_PACKETS || m_QueuedBytes + bytes > MAX_QUEUED_BYTES)
                verdict = TOTAL_OVERFLOW;
            else
            {
                ++m_QueuedPackets;
                m_QueuedBytes += bytes;
                if (pLoad)
                {
                    ++pLoad->m_Packets;
                    pLoad->m_Bytes += bytes;
                }
            }
        }
        if (verdict == QUEUED)
        {
            bool bWasEmpty = m_Events.empty();
            m_Events.push_back(MakeEvent(event, index));
            m_EventsAvailable.Signal();
            if (bWasEmpty)
                m_EventsQueued.notify_one();
            return true;
        }
    }
    enet_packet_destroy(event.packet);
    char szAddress[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &event.peer->address.host, szAddress, sizeof(szAddress));
    if (verdict == CONNECTION_OVERFLOW)
    {
        enet_peer_disconnect(event.peer, SHUTDOWN_REASON);
        LogWarn("NET: %s sent more than the server could take in; disconnected", szAddress);
    }
    else if (verdict == TOTAL_OVERFLOW && m_NetworkLog.Allow("NET", "every connection", OS::GetMilliseconds()))
        LogWarn("NET: the main thread is behind; received packets are dropped");
    return false;
}

void CENetSystem::WaitForEvents(uint32_t milliseconds)
{
    if (!m_pThread)
    {
        // Nobody else fills the queue: wait for the socket instead, Update serves it.
        pollfd descriptor{m_pHost ? m_pHost->socket : -1, POLLIN, 0};
        poll(&descriptor, 1, static_cast<int>(milliseconds));
        return;
    }
    std::unique_lock<std::mutex> lock(m_EventsMutex);
    m_EventsQueued.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !m_Events.empty(); });
}

void CENetSystem::Update()
{
    if (!m_pThread && m_pHost)
    {
        std::lock_guard<std::mutex> lock(m_HostMutex);
        SendPendingPackets();
        DrainHost();
    }
    if (!m_EventsAvailable.IsSignalled())
        return;
    std::vector<tEvent> events;
    {
        std::lock_guard<std::mutex> lock(m_EventsMutex);
        events.swap(m_Events);
        m_EventsAvailable.Reset();
        for (tQueuedLoad& load : m_QueuedLoads)
            load.m_Packets = load.m_Bytes = 0;
        m_QueuedPackets = m_QueuedBytes = 0;
    }
    for (const tEvent& event : events)
        Dispatch(event);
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
        bool bWasEmpty = false;
        {
            std::lock_guard<std::mutex> lock(m_PendingMutex);
            bWasEmpty = m_Pending.empty();
            m_Pending.push_back(pending);
            m_PacketsPending.Signal();
        }
        // One wake-up per batch: the thread takes the whole queue when it runs.
        if (bWasEmpty)
            Wake();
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
    CountSent(pENetPacket->dataLength);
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

// Clients are told the server is going instead of finding out by time-out. What was queued
// for them goes first; the wait for their acknowledgements is bounded so shutdown stays quick.
void CENetSystem::DisconnectEveryone()
{
    m_pHost->intercept = nullptr; // nobody is left to answer queries
    size_t connected = 0;
    for (size_t i = 0; i < m_pHost->peerCount; ++i)
    {
        ENetPeer* pPeer = &m_pHost->peers[i];
        if (pPeer->state != ENET_PEER_STATE_CONNECTED)
            continue;
        enet_peer_disconnect_later(pPeer, SHUTDOWN_REASON);
        ++connected;
    }
    uint64_t deadline = OS::GetMilliseconds() + SHUTDOWN_WAIT_MS;
    ENetEvent event;
    while (connected > 0)
    {
        uint64_t now = OS::GetMilliseconds();
        if (now >= deadline)
            break;
        int result = enet_host_service(m_pHost, &event, static_cast<enet_uint32>(std::min<uint64_t>(deadline - now, 10)));
        if (result < 0)
            break;
        if (result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        else if (result > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT)
            --connected;
    }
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

// Connection requests past the per-address limit are dropped, and raw datagrams starting
// FF FF are offered to the sink, before ENet parses them.
int CENetSystem::Intercept(ENetHost* pHost, ENetEvent*)
{
    CENetSystem* pSystem = g_pHostingSystem.load();
    if (!pSystem || pSystem->m_pHost != pHost)
        return 0;
    if (pSystem->IsExcessConnect())
        return 1;
    if (!pSystem->m_pSink)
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
    if (m_pNetSystem)
        m_pNetSystem->CountReceived(length);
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
