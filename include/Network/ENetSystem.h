// The network system over ENet: one UDP host serviced by the network thread whenever
// datagrams arrive or work is queued (and at least every 5 ms for the library's timers),
// events handed to the main thread through a swapped, bounded queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Engine/LogSummariser.h"
#include "Engine/Threads.h"
#include "Network/AddressBlocks.h"
#include "Network/NetSystem.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetPacket;
struct _ENetEvent;

namespace Corvane3D {

class CENetSystem : public CNetSystem
{
public:
    enum eState
    {
        STATE_NONE = 0,
        STATE_CONNECTING = 1,
        STATE_DISCONNECTING = 3,
        STATE_DISCONNECTED = 4,
        STATE_HOSTING = 6,
    };
    static constexpr size_t MAX_PEERS = 4095;
    // The longest the network thread waits for traffic before it services the host anyway.
    static constexpr uint32_t SERVICE_WAIT_MS = 5;
    // Room in the kernel for bursts while the network thread is busy (capped by the system's
    // net.core.rmem_max unless the process may exceed it).
    static constexpr int RECEIVE_BUFFER_SIZE = 4 << 20;
    // Service passes (of at most 256 datagrams each) before the host lock is let go once.
    static constexpr int MAX_DRAIN_PASSES = 64;
    // A connection that has not finished the transport handshake by then gives up.
    static constexpr uint32_t HALF_OPEN_TIMEOUT_MS = 3000;
    // A connection the server closed waits this long at most for its acknowledgement.
    static constexpr uint32_t CLOSING_TIMEOUT_MS = 3000;
    // Received packets waiting for the main thread, per connection and in all. Past the first
    // the connection is closed, past the second packets are dropped.
    static constexpr size_t MAX_QUEUED_PACKETS_PER_CONNECTION = 4096;
    static constexpr size_t MAX_QUEUED_BYTES_PER_CONNECTION = 4 << 20;
    static constexpr size_t MAX_QUEUED_PACKETS = 65536;
    static constexpr size_t MAX_QUEUED_BYTES = 64 << 20;
    // How long shutdown waits for clients to acknowledge their disconnection.
    static constexpr uint32_t SHUTDOWN_WAIT_MS = 500;
    // Disconnect data the clients receive when the server shuts down (what a lost connection
    // reports too).
    static constexpr uint32_t SHUTDOWN_REASON = 0;
    // No game packet comes near these; the library's defaults let one peer hold 32 MB.
    static constexpr size_t MAX_PACKET_SIZE = 1 << 20;
    static constexpr size_t MAX_WAITING_DATA = 4 << 20;
    // The network thread warns when it was busy serving the host for more than this share of
    // a window: its load shows in no frame time.
    static constexpr uint64_t LOAD_WINDOW_MS = 10000;
    static constexpr uint64_t LOAD_WARN_PERCENT = 50;
    // Connection requests that count as a flood worth giving memory back after, once none
    // waits for admission any more.
    static constexpr size_t FLOOD_CONNECTS = 1024;

    explicit CENetSystem(CNetEvents* pSink);
    ~CENetSystem() override;
    CENetSystem(const CENetSystem&) = delete;
    CENetSystem& operator=(const CENetSystem&) = delete;

    // Server mode: binds the host (empty address = every interface), installs the datagram
    // interceptor and compression, starts the network thread. False when the address does
    // not resolve or the host cannot be created.
    bool Host(const char* szBindAddress, uint16_t port) override { return Host(szBindAddress, port, MAX_PEERS); }
    bool Host(const char* szBindAddress, uint16_t port, size_t peerCount);
    // Client mode, for tools and tests.
    bool Connect(const char* szHost, uint16_t port) override;
    // An invalid connection in client mode says goodbye to the server and waits (bounded).
    void Disconnect(const tConnection& connection, uint32_t reason) override;
    void Update() override;
    bool SendPacket(const tConnection& connection, Packet* pPacket, ePacketPriority priority, uint32_t flags,
        uint8_t channel) override;
    bool SendHostPacket(Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel) override;
    bool SendEveryonePacket(Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel) override;
    bool GetIPAddress(const tConnection& connection, CIPAddress& address) override;
    uint32_t GetLastPing(const tConnection& connection) override;
    void SetBroadcastPeer(const tConnection& connection, bool bReceives) override;
    // Client mode: drops the connection without telling the server, as a crashed client would.
    void Abort();

    // Server mode, before or after Host: connections from one address that may wait for
    // admission at once (0: no limit). Further connection requests from it are dropped.
    void SetConnectingLimit(size_t perAddress) override { m_MaxConnectingPerAddress = perAddress; }
    void BlockConnects(const CIPAddress& address, uint64_t milliseconds) override;
    void WaitForEvents(uint32_t milliseconds) override;
    // The size the kernel gave the socket's receive buffer.
    int GetReceiveBufferSize() const;

    // True when a thread already runs; without one, Update services the host itself.
    bool InitNetworkThread();
    void StopNetworkThread();
    eState GetState() const { return m_State.load(); }
    // Client mode: the connection to the server once it is established, else invalid.
    tConnection GetServerConnection() const;
    uint16_t GetBoundPort() const;

private:
    // What the network thread saw, handed to the main thread with the connection's id and
    // address copied at that moment: ENet may reuse the peer slot before the main thread looks.
    struct tEvent
    {
        int m_iType;
        _ENetPeer* m_pPeer;
        uint8_t m_ucChannel;
        uint32_t m_uiData;
        _ENetPacket* m_pPacket;
        uint32_t m_uiConnectId;
        CIPAddress m_Address;
    };
    enum eCommand : uint8_t
    {
        COMMAND_SEND,
        COMMAND_DISCONNECT,
        COMMAND_BROADCAST_ON,
        COMMAND_BROADCAST_OFF,
    };
    // Work for the network thread, kept in order. Entries for one peer carry the connection id
    // the main thread knew, so nothing meant for a departed client reaches a newcomer.
    struct tPendingPacket
    {
        eCommand m_Command;
        ePacketPriority m_Priority;
        uint32_t m_uiFlags;
        uint8_t m_ucChannel;
        _ENetPeer* m_pPeer;
        uint32_t m_uiConnectId;
        uint32_t m_uiReason;
        _ENetPacket* m_pPacket;
    };
    // The main thread's view of a peer slot.
    struct tPeerState
    {
        uint32_t m_uiConnectId = 0;
        CIPAddress m_Address;
    };

    // What the network thread has queued for one connection since the main thread last took
    // the queue.
    struct tQueuedLoad
    {
        size_t m_Packets = 0;
        size_t m_Bytes = 0;
        bool m_bOverflowed = false;
    };

    static int NetworkThreadMain(CThreadCB* pThread, void* pUser);
    static int Intercept(_ENetHost* pHost, _ENetEvent* pEvent);

    // These need the host lock held.
    void SendPendingPackets();
    void DrainHost();
    void ServiceHost();
    bool QueueEvent(const struct _ENetEvent& event, size_t index);
    bool IsExcessConnect();
    // Once per service pass: shortens half-open peers' timeouts, notes new ones, and recounts
    // the slots in use and the connections waiting for admission per address, which the
    // connects let through since raised.
    void ReviewPeers();
    void EvictOldestHalfOpen();
    // The operator hears of evictions once per load window, and when the flood has passed.
    void WarnOfHalfOpenEvictions(uint64_t nowMs);
    void ReleaseFloodMemory();
    // Network thread: counts time spent serving, and warns once per window when it was high.
    void MeasureLoad(uint64_t busyUs, uint64_t nowMs);
    void DisconnectEveryone();

    void WaitForTraffic(uint32_t milliseconds);
    bool IsSocketReadable() const;
    void Wake();
    void SendNow(const tPendingPacket& pending);
    void Queue(const tPendingPacket& pending);
    bool IsCurrent(const tPendingPacket& pending) const;
    size_t PeerIndex(_ENetPeer* pPeer) const;
    // Main thread: the peer of a connection that is still the one in its slot, or null.
    _ENetPeer* FindPeer(const tConnection& connection) const;
    tConnection ConnectionOf(const tEvent& event) const;
    tEvent MakeEvent(const struct _ENetEvent& event, size_t index) const;
    uint32_t NextConnectionId();
    void Dispatch(const tEvent& event);
    void DiscardQueues();

    CNetEvents* m_pSink;
    CAddressBlocks m_BlockedAddresses;
    // Network thread only.
    uint64_t m_LoadWindowStartMs = 0;
    uint64_t m_BusyUs = 0;
    std::atomic<eState> m_State{STATE_NONE};
    bool m_bClientMode = false;
    _ENetHost* m_pHost = nullptr;
    _ENetPeer* m_pServerPeer = nullptr;
    std::unique_ptr<CThreadCB> m_pThread;

    std::mutex m_HostMutex;
    std::mutex m_PendingMutex;
    std::mutex m_EventsMutex;
    Signalable m_StopThread;
    Signalable m_EventsAvailable;
    Signalable m_PacketsPending;
    std::vector<tEvent> m_Events;
    std::vector<tPendingPacket> m_Pending;
    std::vector<tPeerState> m_PeerStates;      // main thread only
    std::vector<uint8_t> m_BroadcastPeers;      // network thread (or under the host lock)
    // The id of the connection holding each peer slot, 0 for none, and the last id given;
    // network thread (or under the host lock).
    std::vector<uint32_t> m_ConnectionIds;
    uint32_t m_uiLastConnectionId = 0;

    std::condition_variable m_EventsQueued;     // with m_EventsMutex
    std::vector<tQueuedLoad> m_QueuedLoads;     // under m_EventsMutex
    size_t m_QueuedPackets = 0;                 // under m_EventsMutex
    size_t m_QueuedBytes = 0;                   // under m_EventsMutex
    int m_WakeFd = -1;                          // raised when work is queued for the thread
    std::atomic<size_t> m_MaxConnectingPerAddress{0};
    bool m_bConnectSeen = false;                // under the host lock
    // Connections not yet admitted per address (network byte order), under the host lock: a
    // connect request looks its address up instead of walking every peer.
    std::unordered_map<uint32_t, size_t> m_WaitingPerAddress;
    // Under the host lock: peer slots in use, peers waiting for the client's acknowledgement
    // oldest first (entries that moved on since are skipped when met) with a mark per slot
    // that is in the list, how many were closed to make room since the operator was told, and
    // the connection requests let through since memory was last given back.
    struct tHalfOpen
    {
        uint32_t m_uiIndex;
        uint32_t m_uiConnectId;
    };
    size_t m_UsedPeers = 0;
    std::deque<tHalfOpen> m_HalfOpen;
    std::vector<uint8_t> m_HalfOpenNoted;
    uint64_t m_HalfOpenEvicted = 0;
    uint64_t m_HalfOpenWarnedMs = 0;
    size_t m_ConnectsSinceRelease = 0;
    CLogSummariser m_NetworkLog{1};             // under the host lock
};

} // namespace Corvane3D
