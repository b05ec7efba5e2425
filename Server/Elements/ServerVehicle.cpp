#include "ServerVehicle.h"

#include "GTAServerManager.h"
#include "ServerPed.h"
#include "Engine/Context.h"
#include "Engine/Stream.h"
#include "Network/GameElementPackets.h"
#include "Network/Packet.h"

using namespace Corvane3D;

namespace {

constexpr uint32_t VEHICLE_FLAG_STRONG_GRIP = 1 << 0;
constexpr uint32_t VEHICLE_FLAG_RGB = 1 << 1;
constexpr uint32_t VEHICLE_FLAG_ENGINE = 1 << 2;

constexpr uint8_t TRAIN_FLAG_FIRST = 1 << 0;
constexpr uint8_t TRAIN_FLAG_DERAILED = 1 << 1;
constexpr uint8_t TRAIN_FLAG_HEADLIGHTS = 1 << 2;
constexpr uint8_t TRAIN_FLAG_TAILLIGHTS = 1 << 3;

bool WritePaint(Stream* pStream, const tVehicleColours& colours)
{
    for (int i = 0; i < 4; ++i)
    {
        bool bWritten = colours.m_bRGB ? pStream->WriteUInt32(colours.m_rguiRGBColours[i])
                                       : pStream->WriteUInt8(colours.m_rgucColours[i]);
        if (!bWritten)
            return false;
    }
    return true;
}

bool ReadPaint(Stream* pStream, bool bRGB, tVehicleColours& colours)
{
    tVehicleColours read = colours;
    read.m_bRGB = bRGB;
    for (int i = 0; i < 4; ++i)
    {
        bool bRead = bRGB ? pStream->ReadUInt32(read.m_rguiRGBColours[i]) : pStream->ReadUInt8(read.m_rgucColours[i]);
        if (!bRead)
            return false;
    }
    colours = read;
    return true;
}

} // namespace

// ---- damage ----

bool tVehicleDamage::Write(Stream* pStream) const
{
    if (m_ucKind == BIKE)
        return pStream->WriteUInt8(static_cast<uint8_t>(BIKE | (m_rgucWheels[0] & 3) << 2 | (m_rgucWheels[1] & 3) << 4));
    if (m_ucKind != CAR)
        return pStream->WriteUInt8(m_ucKind & 3);
    uint32_t word = CAR;
    for (int k = 0; k < 6; ++k)
        word |= static_cast<uint32_t>(m_rgucDoors[k] & 3) << (2 + 2 * k);
    for (int k = 0; k < 4; ++k)
        word |= static_cast<uint32_t>(m_rgucLights[k] & 1) << (14 + k);
    for (int j = 0; j < 7; ++j)
        word |= static_cast<uint32_t>(m_rgucPanels[j] & 3) << (18 + 2 * j);
    uint8_t wheels = 0;
    for (int k = 0; k < 4; ++k)
        wheels |= static_cast<uint8_t>((m_rgucWheels[k] & 3) << (2 * k));
    return pStream->WriteUInt32(word) && pStream->WriteUInt8(wheels);
}

bool tVehicleDamage::Read(Stream* pStream)
{
    uint8_t first = 0;
    if (!pStream->ReadUInt8(first))
        return false;
    tVehicleDamage read;
    read.m_ucKind = first & 3;
    if (read.m_ucKind == BIKE)
    {
        read.m_rgucWheels[0] = (first >> 2) & 3;
        read.m_rgucWheels[1] = (first >> 4) & 3;
    }
    else if (read.m_ucKind == CAR)
    {
        uint8_t rgucRest[3];
        uint8_t wheels = 0;
        if (pStream->Read(rgucRest, 3) != 3 || !pStream->ReadUInt8(wheels))
            return false;
        uint32_t word = first | rgucRest[0] << 8 | rgucRest[1] << 16 | static_cast<uint32_t>(rgucRest[2]) << 24;
        for (int k = 0; k < 6; ++k)
            read.m_rgucDoors[k] = (word >> (2 + 2 * k)) & 3;
        for (int k = 0; k < 4; ++k)
            read.m_rgucLights[k] = (word >> (14 + k)) & 1;
        for (int j = 0; j < 7; ++j)
            read.m_rgucPanels[j] = (word >> (18 + 2 * j)) & 3;
        for (int k = 0; k < 4; ++k)
            read.m_rgucWheels[k] = (wheels >> (2 * k)) & 3;
    }
    *this = read;
    return true;
}

// ---- vehicle ----

CServerVehicle::CServerVehicle(CGTAServerManager* pManager, int32_t type) : CServerPhysical(pManager, type)
{
}

bool CServerVehicle::WriteCreatePacket(Stream* pStream)
{
    return CServerEntity::WriteCreatePacket(pStream) && WriteVehicleCreateData(pStream);
}

bool CServerVehicle::ReadCreatePacket(Stream* pStream)
{
    return CServerEntity::ReadCreatePacket(pStream) && ReadVehicleCreateData(pStream);
}

bool CServerVehicle::WriteVehicleCreateData(Stream* pStream)
{
    uint32_t flags = (m_bStrongGrip ? VEHICLE_FLAG_STRONG_GRIP : 0) | (m_Colours.m_bRGB ? VEHICLE_FLAG_RGB : 0)
        | (m_bEngine ? VEHICLE_FLAG_ENGINE : 0);
    return pStream->WriteUInt32(flags) && pStream->WriteUInt8(static_cast<uint8_t>(m_iLockedStatus))
        && WritePaint(pStream, m_Colours);
}

bool CServerVehicle::ReadVehicleCreateData(Stream* pStream)
{
    uint32_t flags = 0;
    uint8_t ucLocked = 0;
    if (!pStream->ReadUInt32(flags) || !pStream->ReadUInt8(ucLocked))
        return false;
    m_bStrongGrip = (flags & VEHICLE_FLAG_STRONG_GRIP) != 0;
    m_bEngine = (flags & VEHICLE_FLAG_ENGINE) != 0;
    m_iLockedStatus = ucLocked;
    return ReadPaint(pStream, (flags & VEHICLE_FLAG_RGB) != 0, m_Colours);
}

bool CServerVehicle::WriteSyncPacket(Stream* pStream)
{
    if (!CServerPhysical::WriteSyncPacket(pStream) || !pStream->WriteUInt32(m_bSyncFlag ? 1 : 0)
        || !pStream->WriteFloat(m_fHealth))
        return false;
    for (float f : m_rgfOpaque)
    {
        if (!pStream->WriteFloat(f))
            return false;
    }
    if (GetGameManager()->IsGameIV())
        return true;
    return pStream->WriteBoolean(m_bSyncSwitch) && pStream->WriteInt32(m_iSyncValue) && m_Damage.Write(pStream)
        && pStream->WriteUInt8(m_ucExtraPairFlag)
        && (!(m_ucExtraPairFlag & 1) || (pStream->WriteFloat(m_rgfExtraPair[0]) && pStream->WriteFloat(m_rgfExtraPair[1])));
}

bool CServerVehicle::ReadSyncPacket(Stream* pStream)
{
    uint32_t word = 0;
    if (!CServerPhysical::ReadSyncPacket(pStream) || !pStream->ReadUInt32(word))
        return false;
    m_bSyncFlag = (word & 1) != 0;
    if (!pStream->ReadFloat(m_fHealth))
        return false;
    for (float& f : m_rgfOpaque)
    {
        if (!pStream->ReadFloat(f))
            return false;
    }
    if (GetGameManager()->IsGameIV())
        return true;
    if (!pStream->ReadBoolean(m_bSyncSwitch) || !pStream->ReadInt32(m_iSyncValue) || !m_Damage.Read(pStream)
        || !pStream->ReadUInt8(m_ucExtraPairFlag))
        return false;
    return !(m_ucExtraPairFlag & 1) || (pStream->ReadFloat(m_rgfExtraPair[0]) && pStream->ReadFloat(m_rgfExtraPair[1]));
}

// An empty vehicle has nothing to tell: only an occupied one offers sync data.
bool CServerVehicle::CanSendSync()
{
    for (int32_t i = 0; i < SEAT_COUNT; ++i)
    {
        if (GetOccupant(i))
            return CServerPhysical::CanSendSync();
    }
    return false;
}

bool CServerVehicle::CanSendSync(CNetMachine* pMachine)
{
    for (int32_t i = 0; i < SEAT_COUNT; ++i)
    {
        if (GetOccupant(i))
            return CServerPhysical::CanSendSync(pMachine);
    }
    return false;
}

void CServerVehicle::SetModelIndex(int32_t iModel)
{
    CServerEntity::SetModelIndex(iModel);
    RandomiseColours();
}

CServerPed* CServerVehicle::GetOccupant(int32_t iSeat) const
{
    if (iSeat < 0 || iSeat >= SEAT_COUNT)
        return nullptr;
    CServerPed* pPed = m_rgpOccupants[iSeat].Get();
    if (!pPed || pPed->m_iVehicleId != GetId() || pPed->m_ucSeat != iSeat)
        return nullptr;
    return pPed;
}

void CServerVehicle::SetOccupant(int32_t iSeat, CServerPed* pPed)
{
    if (iSeat >= 0 && iSeat < SEAT_COUNT && m_rgpOccupants[iSeat].Get() != pPed)
        m_rgpOccupants[iSeat] = pPed;
}

bool CServerVehicle::RandomiseColours()
{
    const CVehicleColours* pColours = GetGameManager()->GetVehicleColours();
    if (!pColours)
        return false;
    return pColours->RandomiseColours(static_cast<uint32_t>(m_iModelIndex), m_Colours);
}

void CServerVehicle::ApplyColourChanges()
{
    Packet packet(PACKET_VEHICLE_COLOURS);
    packet.WriteInt32(GetId());
    packet.WriteBoolean(m_Colours.m_bRGB);
    WritePaint(&packet, m_Colours);
    SendChange(packet);
}

void CServerVehicle::SetEngine(bool bOn)
{
    if (m_bEngine == bOn)
        return;
    m_bEngine = bOn;
    Packet packet(PACKET_VEHICLE_ENGINE);
    packet.WriteInt32(GetId());
    packet.WriteBoolean(bOn);
    SendChange(packet);
}

void CServerVehicle::SetDoorsLocked(int32_t iStatus)
{
    if (m_iLockedStatus == iStatus)
        return;
    m_iLockedStatus = iStatus;
    Packet packet(PACKET_VEHICLE_LOCKS);
    packet.WriteInt32(GetId());
    packet.WriteUInt8(static_cast<uint8_t>(iStatus));
    SendChange(packet);
}

void CServerVehicle::Fix()
{
    m_fHealth = FULL_HEALTH;
    Packet packet(PACKET_VEHICLE_FIX);
    packet.WriteInt32(GetId());
    SendChange(packet);
}

// Players and resource peds step out; a ped no resource owns (a client's) goes with the vehicle.
void CServerVehicle::Remove()
{
    CNetObjectMgr* pManager = GetManager();
    for (int32_t slot = 0; pManager && !IsLocal() && slot < CNetObjectMgr::MAX_OBJECTS; ++slot)
    {
        CNetObject* pObject = pManager->GetObjectInSlot(slot);
        if (!pObject || !pObject->IsType(ELEMENT_PED))
            continue;
        auto* pPed = static_cast<CServerPed*>(pObject);
        if (pPed->m_iVehicleId != GetId() || pPed->m_iVehicleState != VEHICLE_STATE_IN)
            continue;
        Strong<CNetObject> pHold(pPed);
        if (pPed->IsType(ELEMENT_PLAYER) || pPed->GetResource())
            pPed->SetVehicleEnteringState(nullptr, 0, VEHICLE_STATE_NONE);
        else
            pManager->DestroyObject(pPed, true, false);
    }
    CServerPhysical::Remove();
}

// ---- train ----

uint8_t CServerTrain::GetTrainFlags() const
{
    return (m_bFirstTrainFlag ? TRAIN_FLAG_FIRST : 0) | (m_bDerailed ? TRAIN_FLAG_DERAILED : 0)
        | (m_bHeadlights ? TRAIN_FLAG_HEADLIGHTS : 0) | (m_bTaillights ? TRAIN_FLAG_TAILLIGHTS : 0);
}

bool CServerTrain::WriteCreatePacket(Stream* pStream)
{
    return CServerVehicle::WriteCreatePacket(pStream) && pStream->WriteUInt8(GetTrainFlags())
        && pStream->WriteUInt8(m_ucTrack);
}

bool CServerTrain::ReadCreatePacket(Stream* pStream)
{
    uint8_t flags = 0;
    if (!CServerVehicle::ReadCreatePacket(pStream) || !pStream->ReadUInt8(flags))
        return false;
    m_bFirstTrainFlag = (flags & TRAIN_FLAG_FIRST) != 0;
    m_bDerailed = (flags & TRAIN_FLAG_DERAILED) != 0;
    m_bHeadlights = (flags & TRAIN_FLAG_HEADLIGHTS) != 0;
    m_bTaillights = (flags & TRAIN_FLAG_TAILLIGHTS) != 0;
    return pStream->ReadUInt8(m_ucTrack);
}

// On the rails a train is its place on the track; only a derailed one moves freely.
bool CServerTrain::WriteSyncPacket(Stream* pStream)
{
    if (!pStream->WriteUInt8(GetTrainFlags()))
        return false;
    if (m_bDerailed)
        return CServerPhysical::WriteSyncPacket(pStream);
    return pStream->WriteFloat(m_fTrackPosition) && pStream->WriteFloat(m_fSpeed);
}

bool CServerTrain::ReadSyncPacket(Stream* pStream)
{
    uint8_t flags = 0;
    if (!pStream->ReadUInt8(flags))
        return false;
    m_bDerailed = (flags & TRAIN_FLAG_DERAILED) != 0;
    if (m_bDerailed)
        return CServerPhysical::ReadSyncPacket(pStream);
    return pStream->ReadFloat(m_fTrackPosition) && pStream->ReadFloat(m_fSpeed);
}
