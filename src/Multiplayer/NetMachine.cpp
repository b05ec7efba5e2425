#include "Multiplayer/NetMachine.h"

#include <cstring>

#include "Engine/Stream.h"
#include "Multiplayer/DataBlock.h"
#include "Multiplayer/NetObjectMgr.h"

namespace Corvane3D {

bool CNetMachine::SendPacket(Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel)
{
    if (m_bConsole || !m_pNetSystem || !m_Connection.IsValid())
        return false;
    return m_pNetSystem->SendPacket(m_Connection, pPacket, priority, flags, channel);
}

bool CNetMachine::Write(Stream* pStream) const
{
    return pStream->WriteUInt8(GetFlags()) && pStream->WriteUInt8(static_cast<uint8_t>(m_iGame & 0xFF))
        && pStream->WriteUInt8(m_ucGameVersion) && pStream->WriteInt32(m_iPlayerId)
        && pStream->WriteString(m_szName, std::strlen(m_szName)) && WriteData(pStream);
}

bool CNetMachine::WriteData(Stream* pStream) const
{
    return WriteDataBlock(pStream, m_Data);
}

bool CNetMachine::SendToEveryone(Packet* pPacket)
{
    return m_pNetSystem && m_pNetSystem->SendEveryonePacket(pPacket, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_EVERYONE);
}

bool CNetMachine::SetData(const char* szKey, const CArgument* pValue, bool bSync)
{
    if (!pValue || pValue->IsNull())
    {
        if (bSync)
            RemoveData(szKey);
        else
            m_Data.Remove(szKey);
        return true;
    }
    CArgument* pClone = pValue->Clone();
    if (!pClone)
        return false;
    pClone->SetNetObjectManager(m_pManager);
    if (bSync)
    {
        Packet packet(PACKET_CLIENT_DATA);
        if (BuildDataChangePacket(packet, m_iIndex, szKey, pClone))
            SendToEveryone(&packet);
    }
    m_Data.Set(szKey, pClone);
    return true;
}

bool CNetMachine::RemoveData(const char* szKey)
{
    if (!m_Data.Remove(szKey))
        return false;
    Packet packet(PACKET_CLIENT_DATA);
    BuildDataChangePacket(packet, m_iIndex, szKey, nullptr);
    SendToEveryone(&packet);
    return true;
}

void CNetMachine::ClearData()
{
    m_Data.Clear();
    Packet packet(PACKET_CLIENT_DATA_CLEARED);
    packet.WriteUInt16(1);
    packet.WriteInt32(m_iIndex);
    SendToEveryone(&packet);
}

void CNetMachine::SetManager(CNetObjectMgr* pManager)
{
    m_pManager = pManager;
    m_Data.SetNetObjectManager(pManager);
    SetReflectedClass(pManager ? pManager->m_pClientClass : nullptr);
}

void CNetMachine::SendPlayer()
{
    if (m_bConsole)
        return;
    CNetObject* pPlayer = GetPlayer();
    Packet packet(PACKET_PLAYER);
    packet.WriteInt32(pPlayer && pPlayer->IsCreatedFor(this) ? pPlayer->GetId() : -1);
    SendPacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_EVERYONE);
}

CNetObject* CNetMachine::GetPlayer()
{
    if (m_iPlayerId == -1 || !m_pManager)
        return nullptr;
    CNetObject* pPlayer = m_pManager->FromId(m_iPlayerId);
    if (pPlayer != m_pPlayer.Get())
        m_pPlayer = pPlayer;
    return pPlayer;
}

void CNetMachine::SetPlayer(CNetObject* pPlayer)
{
    if (pPlayer == GetPlayer() && (pPlayer || m_iPlayerId == -1))
        return;
    m_pPlayer = pPlayer;
    m_iPlayerId = pPlayer ? pPlayer->GetId() : -1;
    if (pPlayer)
        pPlayer->SetName(m_szName);
    Packet packet(PACKET_CLIENT_PLAYER);
    packet.WriteUInt16(1);
    packet.WriteInt32(m_iIndex);
    packet.WriteInt32(m_iPlayerId);
    SendToEveryone(&packet);
    SendPlayer();
}

void CNetMachine::DespawnPlayer()
{
    CNetObject* pPlayer = GetPlayer();
    if (!pPlayer)
        return;
    Strong<CNetObject> pHold(pPlayer);
    m_pManager->DestroyObject(pPlayer, true, false);
    SetPlayer(nullptr);
}

int32_t CNetMachine::GetDimension()
{
    CNetObject* pPlayer = GetPlayer();
    return pPlayer ? pPlayer->GetEffectiveDimension() : -1;
}

bool CNetMachine::IsObjectOnMyDimension(CNetObject* pObject)
{
    return pObject && GetDimension() == pObject->GetEffectiveDimension();
}

void CNetMachine::SendUpdate()
{
    Packet packet(PACKET_CLIENT_FLAGS);
    packet.WriteUInt16(1);
    packet.WriteInt32(m_iIndex);
    packet.WriteUInt8(GetFlags());
    SendToEveryone(&packet);
}

bool CNetMachines::Set(int32_t index, CNetMachine* pMachine)
{
    if (index < 0 || index >= SLOT_COUNT || m_rgpMachines[index] || !pMachine)
        return false;
    if (pMachine->m_Connection.IsValid() && !m_ByConnection.emplace(pMachine->m_Connection, index).second)
        return false;
    m_rgpMachines[index] = pMachine;
    return true;
}

void CNetMachines::Remove(int32_t index)
{
    if (index < 0 || index >= SLOT_COUNT || !m_rgpMachines[index])
        return;
    m_ByConnection.erase(m_rgpMachines[index]->m_Connection);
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

CNetMachine* CNetMachines::GetMachineFromConnection(const tConnection& connection) const
{
    auto it = m_ByConnection.find(connection);
    return it == m_ByConnection.end() ? nullptr : m_rgpMachines[it->second].Get();
}

void CNetMachines::Clear()
{
    m_ByConnection.clear();
    for (int32_t i = SLOT_COUNT - 1; i >= 0; --i)
        m_rgpMachines[i].Reset();
}

} // namespace Corvane3D
