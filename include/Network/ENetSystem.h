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
    void Disconnect(NetPeer* pPeer, uint32_t reason) override;
    void Update() override;
    bool SendPacket(NetPeer* pPeer, Packet* pPacket, ePacketPriority priority, uint32_t flags,
        uint8_t channel) override;
    bool SendHostPacket(Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel) override;
    bool SendEveryonePacket(Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel) override;
    bool GetIPAddress(NetPeer* pPeer, CIPAddress& address) override;
    uint32_t GetLastPing(NetPeer* pPeer) override;

    // True when a thread already runs; without one, Update services the host itself.
    bool InitNetworkThread();
    void StopNetworkThread();
    eState GetState() const { return m_State.load(); }
    NetPeer* GetServerPeer() const { return m_pServerPeer; }
    uint16_t GetBoundPort() const;

private:
    struct tEvent
    {
        int m_iType;
        NetPeer* m_pPeer;
        uint8_t m_ucChannel;
        uint32_t m_uiData;
        _ENetPacket* m_pPacket;
    };
    struct tPendingPacket
    {
        ePacketPriority m_Priority;
        uint32_t m_uiFlags;
        uint8_t m_ucChannel;
        NetPeer* m_pPeer;
        _ENetPacket* m_pPacket;
    };

    static int NetworkThreadMain(CThreadCB* pThread, void* pUser);
    static int Intercept(_ENetHost* pHost, _ENetEvent* pEvent);

    // Both need the host lock held.
    void SendPendingPackets();
    void ServiceHost(bool bQueue);
    void SendNow(const tPendingPacket& pending);
    void Dispatch(const tEvent& event);
    void DiscardQueues();

    CNetEvents* m_pSink;
    std::atomic<eState> m_State{STATE_NONE};
    bool m_bClientMode = false;
    _ENetHost* m_pHost = nullptr;
    NetPeer* m_pServerPeer = nullptr;
    std::unique_ptr<CThreadCB> m_pThread;

    std::mutex m_HostMutex;
    std::mutex m_PendingMutex;
    std::mutex m_EventsMutex;
    Signalable m_StopThread;
    Signalable m_EventsAvailable;
    Signalable m_PacketsPending;
    std::vector<tEvent> m_Events;
    std::vector<tPendingPacket> m_Pending;
};

} // namespace Corvane3D
