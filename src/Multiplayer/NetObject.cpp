#include "Multiplayer/NetObject.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/Stream.h"
#include "Multiplayer/DataBlock.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/Packet.h"
#include "Scripting/Resource.h"

namespace Corvane3D {

CNetObject::CNetObject(CNetObjectMgr* pManager, int32_t type)
    : m_fStreamOutDistance(std::numeric_limits<float>::infinity()), m_iType(type), m_pManager(pManager)
{
    std::memset(m_rgucMachineState, MACHINE_STATE_DEFAULT, sizeof(m_rgucMachineState));
    if (pManager)
        SetReflectedClass(pManager->m_pElementClass);
    m_Data.SetNetObjectManager(pManager);
}

// The manager has already taken the element out of its indexes and hierarchy; an element that
// was never registered may still hang in one, and must not leave dangling links behind.
CNetObject::~CNetObject()
{
    GASSERT(GetId() == INVALID_NETWORK_ID);
    GASSERT(m_pParent == nullptr);
    GASSERT(GetChildCount() == 0);
    DetachFromParent();
    for (CNetObject*& pChild : m_rgpChildren)
    {
        if (pChild)
            pChild->m_pParent = nullptr;
        pChild = nullptr;
    }
    // Only registered elements are in the name index, and those never reach here.
    if (m_pManager && m_iId != INVALID_NETWORK_ID)
        SetId(INVALID_NETWORK_ID);
    m_Name.clear();
    m_Data.Clear();
}

CArgument* CNetObject::CreateArgument()
{
    return new CArgumentNetObject(this, m_iId, m_pManager);
}

// ---- identity ----

bool CNetObject::WriteIdentifier(Stream* pStream) const
{
    return pStream->WriteInt32(m_iType) && pStream->WriteInt32(m_iId);
}

void CNetObject::SetId(int32_t iId)
{
    int32_t iOld = m_iId;
    m_iId = iId;
    if (m_pManager)
        m_pManager->IndexId(this, iOld);
}

// ---- per-machine state ----

void CNetObject::WriteMachineState(int32_t index, uint8_t state)
{
    uint8_t old = m_rgucMachineState[index];
    if (old == state)
        return;
    m_rgucMachineState[index] = state;
    uint8_t changed = static_cast<uint8_t>(old ^ state);
    if (changed & MACHINE_PINNED)
        m_iPinnedCount += (state & MACHINE_PINNED) ? 1 : -1;
    if (changed & MACHINE_CREATED)
        m_iCreatedCount += (state & MACHINE_CREATED) ? 1 : -1;
    if ((changed & (MACHINE_CREATED | MACHINE_SYNC_PENDING)) && m_pManager && m_iSlot != NO_SLOT)
        m_pManager->OnMachineStateChanged(this, index, changed, state);
}

void CNetObject::SetMachineState(int32_t index, uint8_t bits, bool bOn)
{
    if (!InRange(index))
        return;
    uint8_t state = m_rgucMachineState[index];
    WriteMachineState(index, bOn ? static_cast<uint8_t>(state | bits) : static_cast<uint8_t>(state & ~bits));
}

void CNetObject::SetMachineStateExcept(int32_t exceptIndex, uint8_t bits)
{
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        if (i != exceptIndex)
            WriteMachineState(i, static_cast<uint8_t>(m_rgucMachineState[i] | bits));
    }
}

void CNetObject::ResetMachineState(int32_t index)
{
    if (InRange(index))
        WriteMachineState(index, MACHINE_STATE_DEFAULT);
}

void CNetObject::ResetAllMachineStates()
{
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
        WriteMachineState(i, MACHINE_STATE_DEFAULT);
}

// ---- rules ----

bool CNetObject::CanExistForMachine(CNetMachine* pMachine)
{
    if (!HasFlag(NETOBJECT_NETWORKED) || !pMachine)
        return false;
    return HasMachineState(pMachine->m_iIndex, MACHINE_EXISTS_FOR) && HasFlag(NETOBJECT_DEFAULT_EXISTANCE);
}

bool CNetObject::CanSendSync()
{
    if (!HasFlag(NETOBJECT_SEND_SYNC) || !HasFlag(NETOBJECT_NETWORKED))
        return false;
    return !(m_pParent && HasFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED));
}

bool CNetObject::CanSendSync(CNetMachine* pMachine)
{
    if (!HasFlag(NETOBJECT_SEND_SYNC) || !HasFlag(NETOBJECT_NETWORKED))
        return false;
    if (m_pParent && HasFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED) && m_pParent->IsCreatedFor(pMachine))
        return false;
    CNetMachine* pSyncer = GetSyncer();
    return pSyncer && pSyncer != pMachine;
}

// ---- syncer ----

void CNetObject::SetSyncer(CNetMachine* pMachine, bool bForced)
{
    CNetMachine* pCurrent = GetSyncer();
    if (pMachine != pCurrent)
    {
        if (pCurrent && HasFlag(NETOBJECT_TRANSIENT))
            SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false);
        m_pSyncer = pMachine;
        if (!IsLocal() && pMachine && m_pManager && pMachine == m_pManager->GetLocalMachine())
            Context::Get()->Log("Became syncer of %i", m_iId);
        Packet packet(PACKET_SYNCER);
        packet.WriteUInt16(1);
        packet.WriteInt32(m_iId);
        packet.WriteInt32(pMachine ? pMachine->m_iIndex : -1);
        SendObjectRelatedPacket(&packet);
    }
    if (pMachine)
        SetFlag(NETOBJECT_FORCED_SYNCER, bForced);
    else
    {
        SetFlag(NETOBJECT_FORCED_SYNCER, false);
        if (HasFlag(NETOBJECT_TRANSIENT))
            SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false);
    }
}

void CNetObject::SetSyncer(CNetMachine* pMachine)
{
    if (HasFlag(NETOBJECT_FORCED_SYNCER))
        return;
    SetSyncer(pMachine, false);
}

void CNetObject::SetSyncerId(int32_t index)
{
    if (HasFlag(NETOBJECT_FORCED_SYNCER))
        return;
    CNetMachines* pMachines = m_pManager ? m_pManager->GetMachines() : nullptr;
    CNetMachine* pMachine = pMachines && index >= 0 ? pMachines->Get(index) : nullptr;
    SetSyncer(pMachine, false);
}

bool CNetObject::IsSyncer() const
{
    CNetMachine* pLocal = m_pManager ? m_pManager->GetLocalMachine() : nullptr;
    if (!pLocal || IsLocal())
        return true;
    return GetSyncer() == pLocal;
}

bool CNetObject::IsOwner() const
{
    if (!m_pManager || m_pManager->IsServerSide())
        return true;
    return IsLocal();
}

// ---- hierarchy ----

int32_t CNetObject::GetChildCount() const
{
    int32_t count = 0;
    for (CNetObject* pChild : m_rgpChildren)
        count += pChild ? 1 : 0;
    return count;
}

void CNetObject::DetachFromParent()
{
    if (!m_pParent)
        return;
    for (CNetObject*& pChild : m_pParent->m_rgpChildren)
    {
        if (pChild == this)
            pChild = nullptr;
    }
    m_pParent = nullptr;
}

bool CNetObject::SetParent(CNetObject* pParent)
{
    if (pParent == m_pParent)
        return false;
    // An element can be neither its own parent nor the parent of one of its ancestors.
    for (CNetObject* pAncestor = pParent; pAncestor; pAncestor = pAncestor->m_pParent)
    {
        if (pAncestor == this)
            return false;
    }
    DetachFromParent();
    if (pParent)
    {
        CNetObject** ppFree = nullptr;
        for (CNetObject*& pChild : pParent->m_rgpChildren)
        {
            if (!pChild)
            {
                ppFree = &pChild;
                break;
            }
        }
        if (!ppFree)
            return false;
        *ppFree = this;
        m_pParent = pParent;
    }
    Packet packet(PACKET_PARENT);
    packet.WriteUInt16(1);
    packet.WriteInt32(m_iId);
    packet.WriteInt32(pParent ? pParent->m_iId : -1);
    SendObjectRelatedPacket(&packet);
    return true;
}

// Children whose destruction is refused stay alive, detached.
void CNetObject::Remove()
{
    DetachFromParent();
    for (CNetObject*& pChild : m_rgpChildren)
    {
        if (!pChild)
            continue;
        Strong<CNetObject> pHold(pChild);
        if (m_pManager)
            m_pManager->DestroyObject(pChild, false, true);
        if (pChild == pHold.Get())
        {
            pChild->m_pParent = nullptr;
            pChild = nullptr;
        }
    }
    if (m_pManager && !m_Name.empty())
    {
        std::string old;
        old.swap(m_Name);
        m_pManager->IndexName(this, old);
    }
}

// ---- dimension and name ----

void CNetObject::SetDimension(int32_t iDimension)
{
    if (iDimension == m_iDimension)
        return;
    m_iDimension = iDimension;
    Packet packet(PACKET_DIMENSION);
    packet.WriteUInt16(1);
    packet.WriteInt32(m_iId);
    packet.WriteInt32(iDimension);
    SendObjectRelatedPacket(&packet);
}

void CNetObject::SetName(const char* szName)
{
    std::string old;
    old.swap(m_Name);
    if (szName)
        m_Name = szName;
    if (m_pManager)
        m_pManager->IndexName(this, old);
    if (IsLocal())
        return;
    Packet packet(PACKET_ELEMENT_NAME);
    packet.WriteUInt16(1);
    packet.WriteInt32(m_iId);
    packet.WriteString(m_Name.data(), m_Name.size());
    SendObjectRelatedPacket(&packet);
}

// ---- distance ----

bool CNetObject::GetDistanceToMachine(CNetMachine* pMachine, float& fDistance)
{
    CNetObject* pPlayer = pMachine ? pMachine->GetPlayer() : nullptr;
    tVector3D player;
    return pPlayer && pPlayer->GetPosition(player) && GetDistanceTo(player, fDistance);
}

bool CNetObject::GetDistanceTo(const tVector3D& player, float& fDistance)
{
    tVector3D own;
    if (!GetPosition(own))
        return false;
    float dx = player.x - own.x;
    float dy = player.y - own.y;
    float dz = player.z - own.z;
    fDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
    return true;
}

// ---- script data ----

bool CNetObject::SetData(const char* szKey, const CArgument* pValue, bool bSync)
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
    if (bSync && !IsLocal())
    {
        Packet packet(PACKET_ELEMENT_DATA);
        if (BuildDataChangePacket(packet, m_iId, szKey, pClone))
            SendObjectRelatedPacket(&packet);
    }
    m_Data.Set(szKey, pClone);
    return true;
}

bool CNetObject::RemoveData(const char* szKey)
{
    if (!m_Data.Remove(szKey))
        return false;
    Packet packet(PACKET_ELEMENT_DATA);
    BuildDataChangePacket(packet, m_iId, szKey, nullptr);
    SendObjectRelatedPacket(&packet);
    return true;
}

void CNetObject::ClearData()
{
    m_Data.Clear();
    Packet packet(PACKET_ELEMENT_DATA_CLEARED);
    packet.WriteUInt16(1);
    packet.WriteInt32(m_iId);
    SendObjectRelatedPacket(&packet);
}

CResource* CNetObject::GetResource() const
{
    return static_cast<CResource*>(m_pResource.Get());
}

void CNetObject::SetResource(CResource* pResource)
{
    m_pResource = pResource;
}

bool CNetObject::SendObjectRelatedPacket(Packet* pPacket)
{
    return m_pManager && m_pManager->SendObjectRelatedPacket(pPacket, this);
}

// ---- payloads ----

void CNetObject::StampSyncTime()
{
    m_LastSyncTime = OS::GetMilliseconds();
}

bool CNetObject::WriteCreatePacket(Stream* pStream)
{
    StampSyncTime();
    return pStream->WriteInt32(GetSyncerIndex()) && pStream->WriteInt32(m_pParent ? m_pParent->m_iId : -1)
        && pStream->WriteInt32(m_iDimension) && pStream->WriteString(m_Name.data(), m_Name.size())
        && WriteDataBlock(pStream, m_Data);
}

bool CNetObject::ReadCreatePacket(Stream* pStream)
{
    StampSyncTime();
    int32_t iSyncer = -1;
    int32_t iParent = -1;
    int32_t iDimension = 0;
    if (!pStream->ReadInt32(iSyncer) || !pStream->ReadInt32(iParent) || !pStream->ReadInt32(iDimension))
        return false;
    SetSyncerId(iSyncer);
    m_iParentId = iParent;
    m_iDimension = iDimension;
    char* szName = nullptr;
    size_t length = 0;
    if (!pStream->ReadString(szName, length))
        return false;
    std::string name(szName, length);
    std::free(szName);
    SetName(name.c_str());
    return ReadDataBlock(pStream, m_pManager,
        [this](const char* szKey, const CArgument* pValue) { SetData(szKey, pValue, false); });
}

bool CNetObject::ReadSyncPacket(Stream* pStream)
{
    StampSyncTime();
    return true;
}

bool CNetObject::WriteSyncPacket(Stream* pStream)
{
    StampSyncTime();
    return true;
}

} // namespace Corvane3D
