#include "PacketRouter.h"

#include "Multiplayer/NetMachine.h"

using namespace Corvane3D;

namespace {

// Ids beyond this are nobody's: a registration there is a mistake, not a growth of the table.
constexpr uint32_t MAX_PACKET_ID = 4096;

} // namespace

bool CPacketRouter::Register(uint32_t id, ePacketGate gate, Handler handler)
{
    if (id >= MAX_PACKET_ID || !handler || IsRegistered(id))
        return false;
    if (id >= m_Routes.size())
        m_Routes.resize(id + 1);
    m_Routes[id] = tRoute{gate, std::move(handler)};
    return true;
}

void CPacketRouter::Unregister(uint32_t id)
{
    if (id < m_Routes.size())
        m_Routes[id] = tRoute();
}

bool CPacketRouter::IsRegistered(uint32_t id) const
{
    return id < m_Routes.size() && m_Routes[id].m_Handler;
}

// The hook comes first, so that it sees every packet, even those the gates would drop.
void CPacketRouter::Route(const tConnection& connection, CNetMachine* pClient, uint32_t id, Stream* pStream) const
{
    if (m_PreGateHook && m_PreGateHook(id, pClient))
        return;
    if (!IsRegistered(id))
        return;
    const tRoute& route = m_Routes[id];
    if (!PassesGate(route, connection, pClient))
        return;
    // A handler may make the client leave; it stays alive until the handler returns.
    Strong<CNetMachine> pHold(pClient);
    Handler handler = route.m_Handler;
    handler(tRoutedPacket{connection, pClient, id, pStream});
}

bool CPacketRouter::PassesGate(const tRoute& route, const tConnection& connection, const CNetMachine* pClient) const
{
    if (m_ClosingTest && m_ClosingTest(connection))
        return false;
    switch (route.m_Gate)
    {
    case GATE_CONNECTING:
        return pClient == nullptr;
    case GATE_ADMITTED:
        return pClient != nullptr;
    case GATE_JOINED:
        return pClient != nullptr && pClient->m_bJoined;
    }
    return false;
}
