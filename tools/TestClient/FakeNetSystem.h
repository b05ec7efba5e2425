// A network system without sockets: records what the server sends and to whom, so packet
// handling can be driven in process (unit tests, fuzz targets).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Network/NetSystem.h"

class CFakeNetSystem : public Corvane3D::CNetSystem
{
public:
    struct tSent
    {
        Corvane3D::NetPeer* m_pPeer; // null for everyone
        uint32_t m_uiId;
        std::vector<uint8_t> m_Bytes;
    };

    static Corvane3D::NetPeer* MakePeer(uintptr_t number)
    {
        return reinterpret_cast<Corvane3D::NetPeer*>(0x1000 + number * 16);
    }

    bool Connect(const char*, uint16_t) override { return false; }
    void Disconnect(Corvane3D::NetPeer* pPeer, uint32_t reason) override { m_Disconnects.push_back({pPeer, reason}); }
    void Update() override {}
    bool SendPacket(Corvane3D::NetPeer* pPeer, Corvane3D::Packet* pPacket, Corvane3D::ePacketPriority, uint32_t flags,
        uint8_t) override
    {
        const uint8_t* pData = pPacket->GetData();
        std::vector<uint8_t> bytes(pData, pData + pPacket->GetLength());
        uint32_t id = 0;
        if (bytes.size() >= 8)
            std::memcpy(&id, bytes.data() + 4, 4);
        m_Sent.push_back({(flags & Corvane3D::PACKET_EVERYONE) ? nullptr : pPeer, id, std::move(bytes)});
        return true;
    }
    bool SendHostPacket(Corvane3D::Packet* pPacket, Corvane3D::ePacketPriority priority, uint32_t flags,
        uint8_t channel) override
    {
        return SendPacket(nullptr, pPacket, priority, flags | Corvane3D::PACKET_EVERYONE, channel);
    }
    bool SendEveryonePacket(Corvane3D::Packet* pPacket, Corvane3D::ePacketPriority priority, uint32_t flags,
        uint8_t channel) override
    {
        return SendPacket(nullptr, pPacket, priority, flags | Corvane3D::PACKET_EVERYONE, channel);
    }
    bool GetIPAddress(Corvane3D::NetPeer* pPeer, Corvane3D::CIPAddress& address) override
    {
        if (!pPeer)
            return false;
        address = Corvane3D::CIPAddress();
        address.m_rgucAddress[0] = 127;
        address.m_rgucAddress[3] = 1;
        return true;
    }
    uint32_t GetLastPing(Corvane3D::NetPeer* pPeer) override { return pPeer ? 1 : 0xFFFFFFFF; }
    void SetBroadcastPeer(Corvane3D::NetPeer* pPeer, bool bReceives) override
    {
        m_BroadcastChanges.push_back({pPeer, bReceives});
    }

    std::vector<tSent> m_Sent;
    std::vector<std::pair<Corvane3D::NetPeer*, uint32_t>> m_Disconnects;
    std::vector<std::pair<Corvane3D::NetPeer*, bool>> m_BroadcastChanges;
};
