// The transport interfaces: addresses, the event sink the server implements, and the network
// system that owns the UDP host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Network/Packet.h"

namespace Corvane3D {

class Stream;

// A transport connection as the layers above the transport see it: the transport's slot and
// the id the transport gave the connection that held it (never one a client chose), so a
// newcomer in a reused slot is never taken for the client that left it. A plain value: copying it is free and it never dangles.
struct tConnection
{
    static constexpr uint32_t NO_SLOT = 0xFFFFFFFF;

    uint32_t m_uiSlot = NO_SLOT;
    uint32_t m_uiConnectId = 0;

    bool IsValid() const { return m_uiSlot != NO_SLOT; }
    uint64_t GetKey() const { return (static_cast<uint64_t>(m_uiSlot) << 32) | m_uiConnectId; }
    bool operator==(const tConnection& other) const = default;
};

struct tConnectionHash
{
    size_t operator()(const tConnection& connection) const { return std::hash<uint64_t>()(connection.GetKey()); }
};

class CIPAddress
{
public:
    uint16_t m_usFamily = 2; // 2 for IPv4, anything else IPv6
    uint16_t m_usPort = 0;
    uint8_t m_rgucAddress[16] = {};

    // The numeric text of the address, without the port.
    std::string ToString() const;
};

struct tPeerInfo
{
    tConnection m_Connection;
    uint32_t m_uiReserved = 0;
};

// The last raw datagram that reached the game port.
class CNetSocket
{
public:
    virtual ~CNetSocket() = default;
    virtual const uint8_t* GetData(size_t& length) = 0;
    virtual const CIPAddress& GetSender() = 0;
    // Sends the bytes as one raw datagram to the sender, outside the transport protocol.
    virtual bool Send(const uint8_t* pData, size_t length) = 0;
};

// What the transport reports. Every operation runs on the main thread except ReceiveDatagram,
// which runs on the network thread and must touch nothing but its own locked state.
class CNetEvents
{
public:
    virtual ~CNetEvents() = default;
    virtual void DisconnectEvent(const tConnection& connection, uint32_t reason) = 0;
    virtual void LocalDisconnectEvent(uint32_t reason) = 0;
    virtual void ConnectEvent(const tConnection& connection) = 0;
    virtual void PacketEvent(const tConnection& connection, size_t length, const uint8_t* pData) = 0;
    // Network thread: true consumes the datagram.
    virtual bool ReceiveDatagram(CNetSocket* pSocket) = 0;
};

// Game packets through the transport since start, counted on the main thread where the
// server hands them over or takes them in (no transport overhead).
struct tTrafficCounts
{
    uint64_t m_uPacketsIn = 0;
    uint64_t m_uBytesIn = 0;
    uint64_t m_uPacketsOut = 0;
    uint64_t m_uBytesOut = 0;
};

class CNetSystem
{
public:
    virtual ~CNetSystem() = default;
    // Server mode, once at start-up: binds the host (empty address = every interface) and
    // starts the network thread; false when the address does not resolve or the host fails.
    virtual bool Host(const char* szBindAddress, uint16_t port) = 0;
    // Server mode, before or after Host: connections from one address that may wait for
    // admission at once (0: no limit); further connection requests from it are dropped.
    virtual void SetConnectingLimit(size_t perAddress) = 0;
    // Main thread: connection requests from the address are dropped for the next milliseconds,
    // before the transport answers them. Transports that cannot filter ignore it.
    virtual void BlockConnects(const CIPAddress& address, uint64_t milliseconds) {}
    // Main thread, between frames: returns when received events are queued or the time is up.
    // Must not hand any event over; Update does that.
    virtual void WaitForEvents(uint32_t milliseconds) = 0;
    virtual bool Connect(const char* szHost, uint16_t port) = 0;
    virtual void Disconnect(const tConnection& connection, uint32_t reason) = 0;
    // Main thread, once per frame: hands queued events to the sink.
    virtual void Update() = 0;
    virtual bool SendPacket(const tConnection& connection, Packet* pPacket, ePacketPriority priority, uint32_t flags,
        uint8_t channel) = 0;
    virtual bool SendHostPacket(Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel) = 0;
    virtual bool SendEveryonePacket(Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel) = 0;
    virtual bool GetIPAddress(const tConnection& connection, CIPAddress& address) = 0;
    virtual uint32_t GetLastPing(const tConnection& connection) = 0;
    // Packets to everyone reach only peers marked here (admitted clients), so a peer that
    // merely opened a connection hears nothing. A peer is unmarked when it disconnects.
    virtual void SetBroadcastPeer(const tConnection& connection, bool bReceives) = 0;

    // Main thread.
    const tTrafficCounts& GetTraffic() const { return m_Traffic; }
    void CountReceived(size_t bytes)
    {
        ++m_Traffic.m_uPacketsIn;
        m_Traffic.m_uBytesIn += bytes;
    }
    void CountSent(size_t bytes)
    {
        ++m_Traffic.m_uPacketsOut;
        m_Traffic.m_uBytesOut += bytes;
    }

private:
    tTrafficCounts m_Traffic;
};

// The sink the game server derives from: checks packet headers and splits the events into
// the server's handlers. Owns the network system.
class CNetCompatibilityShim : public CNetEvents
{
public:
    CNetCompatibilityShim() = default;
    ~CNetCompatibilityShim() override;

    void DisconnectEvent(const tConnection& connection, uint32_t reason) override
    {
        OnPlayerDisconnect(connection, reason);
    }
    void LocalDisconnectEvent(uint32_t reason) override { OnPlayerDisconnect(tConnection(), reason); }
    void ConnectEvent(const tConnection& connection) override;
    // Drops datagrams shorter than the header or with another magic, silently.
    void PacketEvent(const tConnection& connection, size_t length, const uint8_t* pData) override;
    bool ReceiveDatagram(CNetSocket* pSocket) override { return false; }

    // The payload stream stands just after the header.
    virtual void ProcessPacket(const tPeerInfo& peer, uint32_t packetId, Stream* pStream) {}
    virtual bool OnPlayerConnect(const tConnection& connection) { return true; }
    virtual void OnPlayerDisconnect(const tConnection& connection, uint32_t reason) {}
    virtual void OnFinishConnecting() {}

    CNetSystem* GetNetSystem() const { return m_pNetSystem; }
    void SetNetSystem(CNetSystem* pNetSystem);
    bool GetPeerIP(const tConnection& connection, CIPAddress& address);

protected:
    bool m_bClientMode = false;

private:
    CNetSystem* m_pNetSystem = nullptr;
};

} // namespace Corvane3D
