#include "ServerPed.h"

#include <algorithm>
#include <iterator>

#include "GTAServerManager.h"
#include "ServerVehicle.h"
#include "Engine/Stream.h"
#include "Network/GameElementPackets.h"
#include "Network/Packet.h"
#include "Scripting/EventHandlers.h"

using namespace Corvane3D;

namespace {

// A block of 1..1024 bytes is kept; any other length empties it, so nothing out of range is
// ever read or relayed.
bool ReadBlock(Stream* pStream, uint16_t length, std::vector<uint8_t>& block)
{
    if (length == 0 || length > CServerEntity::MAX_SYNC_BLOCK)
    {
        block.clear();
        return true;
    }
    std::vector<uint8_t> bytes(length);
    if (pStream->Read(bytes.data(), length) != length)
        return false;
    block.swap(bytes);
    return true;
}

bool HoldsBlock(const std::vector<uint8_t>& block)
{
    return !block.empty() && block.size() <= CServerEntity::MAX_SYNC_BLOCK;
}

bool WriteBlock(Stream* pStream, const std::vector<uint8_t>& block)
{
    return pStream->WriteUInt16(static_cast<uint16_t>(block.size()))
        && pStream->Write(block.data(), block.size()) == block.size();
}

} // namespace

CServerPed::CServerPed(CGTAServerManager* pManager, int32_t type) : CServerPhysical(pManager, type)
{
}

bool CServerPed::WriteCreatePacket(Stream* pStream)
{
    return CServerEntity::WriteCreatePacket(pStream) && pStream->WriteInt32(m_iPedType);
}

bool CServerPed::ReadCreatePacket(Stream* pStream)
{
    return CServerEntity::ReadCreatePacket(pStream) && pStream->ReadInt32(m_iPedType);
}

bool CServerPed::WriteSyncPacket(Stream* pStream)
{
    return CNetObject::WriteSyncPacket(pStream) && pStream->WriteInt32(m_iSyncWord)
        && WriteVector(pStream, GetMatrixPosition()) && WriteVector(pStream, m_SyncVector)
        && WriteVector(pStream, m_Velocity) && pStream->WriteFloat(m_fCurrentHeading)
        && pStream->WriteFloat(m_fHeading) && pStream->WriteFloat(m_fHealth)
        && pStream->WriteUInt8(static_cast<uint8_t>(m_iVehicleState)) && pStream->WriteInt32(m_iVehicleId)
        && pStream->WriteUInt8(m_ucSeat) && pStream->WriteUInt16(m_usWeapon) && WritePedTail(pStream);
}

bool CServerPed::WritePedTail(Stream* pStream) const
{
    if (GetGameManager()->IsGameIV())
        return HoldsBlock(m_GameSyncBlock) ? WriteBlock(pStream, m_GameSyncBlock) : pStream->WriteUInt16(0);
    bool bHasBlock = HoldsBlock(m_PedSyncBlock);
    return pStream->WriteUInt16(m_usWeaponAmmunition) && pStream->WriteUInt16(m_usWeaponClipAmmunition)
        && pStream->WriteUInt8(m_ucWeaponState) && pStream->WriteFloat(m_fArmour) && pStream->WriteUInt8(m_ucStatus)
        && pStream->WriteUInt8(bHasBlock ? 1 : 0) && (!bHasBlock || WriteBlock(pStream, m_PedSyncBlock));
}

// The matrix follows the uploaded position and current heading; the heading field may differ.
bool CServerPed::ReadSyncPacket(Stream* pStream)
{
    tVector3D position = GetMatrixPosition();
    if (!CNetObject::ReadSyncPacket(pStream) || !pStream->ReadInt32(m_iSyncWord) || !ReadVector(pStream, position)
        || !ReadVector(pStream, m_SyncVector) || !ReadVector(pStream, m_Velocity)
        || !pStream->ReadFloat(m_fCurrentHeading) || !pStream->ReadFloat(m_fHeading))
        return false;
    SetMatrixHeading(m_Matrix, m_fCurrentHeading);
    CServerEntity::SetPosition(position);
    uint8_t ucState = 0;
    if (!pStream->ReadFloat(m_fHealth) || !pStream->ReadUInt8(ucState))
        return false;
    m_iVehicleState = ucState;
    if (!pStream->ReadInt32(m_iVehicleId) || !pStream->ReadUInt8(m_ucSeat) || !pStream->ReadUInt16(m_usWeapon))
        return false;
    TakeSeatInVehicle();
    return ReadPedTail(pStream);
}

bool CServerPed::ReadPedTail(Stream* pStream)
{
    uint16_t length = 0;
    if (GetGameManager()->IsGameIV())
        return pStream->ReadUInt16(length) && ReadBlock(pStream, length, m_GameSyncBlock);
    uint8_t ucHasBlock = 0;
    if (!pStream->ReadUInt16(m_usWeaponAmmunition) || !pStream->ReadUInt16(m_usWeaponClipAmmunition)
        || !pStream->ReadUInt8(m_ucWeaponState) || !pStream->ReadFloat(m_fArmour) || !pStream->ReadUInt8(m_ucStatus)
        || !pStream->ReadUInt8(ucHasBlock))
        return false;
    if (ucHasBlock != 1)
    {
        m_PedSyncBlock.clear();
        return true;
    }
    return pStream->ReadUInt16(length) && ReadBlock(pStream, length, m_PedSyncBlock);
}

void CServerPed::TakeSeatInVehicle()
{
    if (m_iVehicleId == -1 || m_ucSeat >= CServerVehicle::SEAT_COUNT)
        return;
    auto* pVehicle = static_cast<CServerVehicle*>(GetManager()->FromId(m_iVehicleId, ELEMENT_VEHICLE));
    if (pVehicle)
        pVehicle->SetOccupant(m_ucSeat, this);
}

bool CServerPed::CanExistForMachine(CNetMachine* pMachine)
{
    CNetObject* pVehicle = m_iVehicleId != -1 ? GetManager()->FromId(m_iVehicleId) : nullptr;
    if (pVehicle && pVehicle != this)
        return pVehicle->CanExistForMachine(pMachine);
    return CNetObject::CanExistForMachine(pMachine);
}

void CServerPed::SetHeading(float fHeading)
{
    CServerEntity::SetHeading(fHeading);
    m_fCurrentHeading = fHeading;
    m_fHeading = fHeading;
}

float CServerPed::GetHeading()
{
    return m_fHeading;
}

void CServerPed::GiveWeapon(uint32_t weapon, uint32_t ammunition, bool bSetCurrent)
{
    if (bSetCurrent)
    {
        m_usWeapon = static_cast<uint16_t>(weapon);
        m_usWeaponAmmunition = static_cast<uint16_t>(ammunition);
    }
    Packet packet(PACKET_PED_GIVE_WEAPON);
    packet.WriteInt32(GetId());
    packet.WriteUInt32(weapon);
    packet.WriteUInt32(ammunition);
    packet.WriteUInt8(bSetCurrent ? 1 : 0);
    SendChange(packet);
}

void CServerPed::SetVehicleEnteringState(CServerVehicle* pVehicle, uint8_t ucSeat, int32_t iState)
{
    m_iVehicleState = iState;
    if (pVehicle)
    {
        m_iVehicleId = pVehicle->GetId();
        m_ucSeat = ucSeat;
        if (CNetMachine* pSyncer = GetSyncer())
            GetManager()->CreateObjectsAsNeeded(pSyncer, ELEMENT_VEHICLE);
    }
    else
        m_iVehicleId = -1;
    Packet packet(PACKET_PED_VEHICLE_STATE);
    packet.WriteInt32(GetId());
    packet.WriteInt32(m_iVehicleId);
    packet.WriteUInt8(ucSeat);
    packet.WriteUInt8(static_cast<uint8_t>(iState));
    SendChange(packet);
}

void CServerPed::OnSpawned()
{
    CEventType* pEvent = GetGameManager()->GetPedSpawnEvent();
    if (!pEvent)
        return;
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddObject(this);
    pEvent->Trigger(pArguments.Get());
}

CNetObject* CServerPed::GetVehicle() const
{
    if (m_iVehicleId == -1 || m_iVehicleState != VEHICLE_STATE_IN)
        return nullptr;
    return GetManager()->FromId(m_iVehicleId);
}

int32_t CServerPed::GetSeat() const
{
    return m_iVehicleId != -1 && m_iVehicleState == VEHICLE_STATE_IN ? m_ucSeat : -1;
}

// ---- player ----

bool CServerPlayer::WriteSyncPacket(Stream* pStream)
{
    if (!CServerPed::WriteSyncPacket(pStream))
        return false;
    if (GetGameManager()->IsGameIV())
        return true;
    return pStream->WriteUInt16(m_usExtension1) && pStream->Write(m_rgucExtension, sizeof(m_rgucExtension)) == sizeof(m_rgucExtension)
        && pStream->WriteUInt32(m_uiExtension2) && pStream->WriteBoolean(m_bExtension)
        && pStream->WriteUInt16(m_usExtension3);
}

bool CServerPlayer::ReadSyncPacket(Stream* pStream)
{
    if (!CServerPed::ReadSyncPacket(pStream))
        return false;
    bool bRead = true;
    if (!GetGameManager()->IsGameIV())
    {
        uint8_t rgucExtension[sizeof(m_rgucExtension)];
        bRead = pStream->ReadUInt16(m_usExtension1) && pStream->Read(rgucExtension, sizeof(rgucExtension)) == sizeof(rgucExtension);
        if (bRead)
        {
            std::copy(std::begin(rgucExtension), std::end(rgucExtension), m_rgucExtension);
            bRead = pStream->ReadUInt32(m_uiExtension2) && pStream->ReadBoolean(m_bExtension)
                && pStream->ReadUInt16(m_usExtension3);
        }
    }
    DriveVehicle();
    return bRead;
}

// The driver always syncs the vehicle it drives.
void CServerPlayer::DriveVehicle()
{
    if (m_iVehicleId == -1 || m_ucSeat != 0 || m_iVehicleState != VEHICLE_STATE_IN)
        return;
    CNetObject* pVehicle = GetManager()->FromId(m_iVehicleId);
    CNetMachine* pSyncer = GetSyncer();
    if (pVehicle && pVehicle != this && pVehicle->GetSyncer() != pSyncer)
        pVehicle->SetSyncer(pSyncer, false);
}

bool CServerPlayer::SetPosition(const tVector3D& position)
{
    CServerEntity::SetPosition(position);
    Packet packet(PACKET_PLAYER_POSITION);
    packet.WriteInt32(GetId());
    WriteVector(&packet, position);
    SendChange(packet);
    return true;
}
