#include "Multiplayer/NetMachine.h"

#include <cstring>

#include "Engine/Stream.h"

namespace Corvane3D {

bool CNetMachine::SendPacket(Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel)
{
    if (m_bConsole || !m_pNetSystem || !m_pPeer)
        return false;
    return m_pNetSystem->SendPacket(m_pPeer, pPacket, priority, flags, channel);
}

bool CNetMachine::Write(Stream* pStream) const
{
    return pStream->WriteUInt8(GetFlags()) && pStream->WriteUInt8(static_cast<uint8_t>(m_iGame & 0xFF))
        && pStream->WriteUInt8(m_ucGameVersion) && pStream->WriteInt32(m_iPlayerId)
        && pStream->WriteString(m_szName, std::strlen(m_szName)) && WriteData(pStream);
}

bool CNetMachine::WriteData(Stream* pStream) const
{
    return pStream->WriteUInt16(0);
}

bool CNetMachines::Set(int32_t index, CNetMachine* pMachine)
{
    if (index < 0 || index >= SLOT_COUNT || m_rgpMachines[index])
        return false;
    m_rgpMachines[index] = pMachine;
    return true;
}

void CNetMachines::Remove(int32_t index)
{
    if (index >= 0 && index < SLOT_COUNT)
        m_rgpMachines[index].Reset();
}

int32_t CNetMachines::FindFreeSlot() const
{
    for (int32_t i = 0; i < CONSOLE_INDEX; ++i)
    {
        if (!m_rgpMachines[i])
            return i;
    }
    return -1;
}

CNetMachine* CNetMachines::GetMachineFromPeer(NetPeer* pPeer) const
{
    if (!pPeer)
        return nullptr;
    for (const Strong<CNetMachine>& pMachine : m_rgpMachines)
    {
        if (pMachine && pMachine->m_pPeer == pPeer)
            return pMachine.Get();
    }
    return nullptr;
}

void CNetMachines::Clear()
{
    for (int32_t i = SLOT_COUNT - 1; i >= 0; --i)
        m_rgpMachines[i].Reset();
}

} // namespace Corvane3D
