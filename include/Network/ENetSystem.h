// The network system over ENet: one UDP host serviced by the network thread every 5 ms,
// events handed to the main thread through a swapped queue.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/Threads.h"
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
    static constexpr uint32_t SERVICE_SLEEP_MS = 5;
    // No game packet comes near these; the library's defaults let one peer hold 32 MB.
    static constexpr size_t MAX_PACKET_SIZE = 1 << 20;
    static constexpr size_t MAX_WAITING_DATA = 4 << 20;

    explicit CENetSystem(CNetEvents* pSink);
    ~CENetSystem() override;
    CENetSystem(const CENetSystem&) = delete;
    CENetSystem& operator=(const CENetSystem&) = delete;

    // Server mode: binds the host (empty address = every interface), installs the datagram
    // interceptor and compression, starts the network thread. False when the address does
    // not resolve or the host cannot be created.
    bool Host(const char* szBindAddress, uint16_t port, size_t peerCount = MAX_PEERS);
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

    static int NetworkThreadMain(CThreadCB* pThread, void* pUser);
    static int Intercept(_ENetHost* pHost, _ENetEvent* pEvent);

    // Both need the host lock held.
    void SendPendingPackets();
    void ServiceHost(bool bQueue);
    void SendNow(const tPendingPacket& pending);
    void Queue(const tPendingPacket& pending);
    bool IsCurrent(const tPendingPacket& pending) const;
    size_t PeerIndex(_ENetPeer* pPeer) const;
    // Main thread: the peer of a connection that is still the one in its slot, or null.
    _ENetPeer* FindPeer(const tConnection& connection) const;
    tConnection ConnectionOf(const tEvent& event) const;
    tEvent MakeEvent(const struct _ENetEvent& event) const;
    void Dispatch(const tEvent& event);
    void DiscardQueues();

    CNetEvents* m_pSink;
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
};

} // namespace Corvane3D
