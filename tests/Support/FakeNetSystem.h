// A network system without sockets: records what the server sends and to whom, so packet
// handling can be driven in process (unit tests, fuzz targets).
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Network/NetSystem.h"

class CFakeNetSystem : public Corvane3D::CNetSystem
{
public:
    struct tSent
    {
        Corvane3D::tConnection m_Connection; // invalid for everyone
        uint32_t m_uiId;
        std::vector<uint8_t> m_Bytes;
    };

    // The connection of a numbered peer; its id differs from its slot like a real one's would.
    static Corvane3D::tConnection MakeConnection(uint32_t number)
    {
        return Corvane3D::tConnection{number, 1000 + number};
    }

    bool Host(const char*, uint16_t) override { return true; }
    void SetConnectingLimit(size_t) override {}
    void WaitForEvents(uint32_t) override {}
    bool Connect(const char*, uint16_t) override { return false; }
    void Disconnect(const Corvane3D::tConnection& connection, uint32_t reason) override { m_Disconnects.push_back({connection, reason}); }
    void Update() override {}
    bool SendPacket(const Corvane3D::tConnection& connection, Corvane3D::Packet* pPacket, Corvane3D::ePacketPriority, uint32_t flags,
        uint8_t) override
    {
        const uint8_t* pData = pPacket->GetData();
        std::vector<uint8_t> bytes(pData, pData + pPacket->GetLength());
        uint32_t id = 0;
        if (bytes.size() >= 8)
            std::memcpy(&id, bytes.data() + 4, 4);
        bool bEveryone = (flags & Corvane3D::PACKET_EVERYONE) != 0;
        m_Sent.push_back({bEveryone ? Corvane3D::tConnection() : connection, id, std::move(bytes)});
        return true;
    }
    bool SendHostPacket(Corvane3D::Packet* pPacket, Corvane3D::ePacketPriority priority, uint32_t flags,
        uint8_t channel) override
    {
        return SendPacket(Corvane3D::tConnection(), pPacket, priority, flags | Corvane3D::PACKET_EVERYONE, channel);
    }
    bool SendEveryonePacket(Corvane3D::Packet* pPacket, Corvane3D::ePacketPriority priority, uint32_t flags,
        uint8_t channel) override
    {
        return SendPacket(Corvane3D::tConnection(), pPacket, priority, flags | Corvane3D::PACKET_EVERYONE, channel);
    }
    bool GetIPAddress(const Corvane3D::tConnection& connection, Corvane3D::CIPAddress& address) override
    {
        if (!connection.IsValid())
            return false;
        address = Corvane3D::CIPAddress();
        address.m_usFamily = 2;
        auto found = m_Addresses.find(connection.m_uiSlot);
        uint32_t host = found != m_Addresses.end() ? found->second : 0x7F000001;
        for (int i = 0; i < 4; ++i)
            address.m_rgucAddress[i] = static_cast<uint8_t>(host >> (24 - 8 * i));
        return true;
    }
    uint32_t GetLastPing(const Corvane3D::tConnection& connection) override { return connection.IsValid() ? 1 : 0xFFFFFFFF; }
    void SetBroadcastPeer(const Corvane3D::tConnection& connection, bool bReceives) override
    {
        m_BroadcastChanges.push_back({connection, bReceives});
    }

    // IPv4 addresses (host order) of numbered peers; the others come from 127.0.0.1.
    std::unordered_map<uint32_t, uint32_t> m_Addresses;
    std::vector<tSent> m_Sent;
    std::vector<std::pair<Corvane3D::tConnection, uint32_t>> m_Disconnects;
    std::vector<std::pair<Corvane3D::tConnection, bool>> m_BroadcastChanges;
};
