#include "LocalElements.h"

#include "ElementTypes.h"
#include "GameClient.h"
#include "GamePackets.h"
#include "Elements/GTAServerManager.h"
#include "Elements/ServerEntity.h"
#include "Engine/Stream.h"
#include "Network/Protocol.h"

using namespace Corvane3D;

namespace {

constexpr size_t TOKEN_SIZE = 8;

// Created-by kinds whose copies several clients make at the same spot.
bool IsSharedSpawn(uint8_t createdBy)
{
    return createdBy == 1 || createdBy == 3;
}

} // namespace

void CLocalElements::Create(CGameClient* pClient, int32_t type, Stream* pStream)
{
    int32_t localId = -1;
    uint8_t token[TOKEN_SIZE];
    if (!pStream->ReadInt32(localId) || pStream->Read(token, TOKEN_SIZE) != TOKEN_SIZE)
        return;
    if (CountLocalElementsOf(pClient) >= MAX_PER_CLIENT)
    {
        Answer(pClient, type, localId, token, -1);
        return;
    }
    Strong<CNetObject> pObject = Strong<CNetObject>::Adopt(m_Manager.Create(type));
    auto* pElement = static_cast<CServerEntity*>(pObject.Get());
    if (!pElement)
        return;
    pElement->m_iLocalId = localId;
    // What cannot be read is refused like a crowded spot: the client learns, nothing is kept.
    if (!pElement->ReadCreatePacket(pStream) || !pElement->ReadSyncPacket(pStream)
        || (type == ELEMENT_VEHICLE && IsSharedSpawn(pElement->m_ucCreatedBy) && IsNearAnEntity(pElement)))
    {
        Answer(pClient, type, localId, token, -1);
        return;
    }
    // After the create data, whose syncer field would otherwise take the flags back off.
    pElement->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER | NETOBJECT_TRANSIENT, true);
    if (!m_Manager.RegisterNetObject(pElement))
        return;
    Answer(pClient, type, localId, token, pElement->GetId());
    pElement->SetMachineState(pClient->m_iIndex, MACHINE_CREATED, true);
    pElement->SetSyncer(pClient, false);
}

bool CLocalElements::IsNearAnEntity(const CNetObject* pElement) const
{
    tVector3D position;
    if (!const_cast<CNetObject*>(pElement)->GetPosition(position))
        return false;
    for (int32_t slot = 0; slot < CNetObjectMgr::MAX_OBJECTS; ++slot)
    {
        CNetObject* pOther = m_Manager.GetObjectInSlot(slot);
        tVector3D other;
        if (!pOther || !pOther->IsType(ELEMENT_ENTITY) || !pOther->GetPosition(other))
            continue;
        float dx = other.x - position.x;
        float dy = other.y - position.y;
        float dz = other.z - position.z;
        if (dx * dx + dy * dy + dz * dz < MIN_DISTANCE * MIN_DISTANCE)
            return true;
    }
    return false;
}

int32_t CLocalElements::CountLocalElementsOf(const CGameClient* pClient) const
{
    int32_t count = 0;
    for (int32_t slot = 0; slot < CNetObjectMgr::MAX_OBJECTS; ++slot)
    {
        CNetObject* pObject = m_Manager.GetObjectInSlot(slot);
        if (pObject && pObject->IsType(ELEMENT_ENTITY) && pObject->HasFlag(NETOBJECT_TRANSIENT)
            && pObject->GetSyncer() == pClient && static_cast<CServerEntity*>(pObject)->m_iLocalId != -1)
            ++count;
    }
    return count;
}

void CLocalElements::Answer(CGameClient* pClient, int32_t type, int32_t localId, const uint8_t* pToken, int32_t elementId)
{
    Packet answer(PACKET_LOCAL_ANSWER);
    answer.WriteInt32(type);
    answer.WriteInt32(localId);
    answer.Write(pToken, TOKEN_SIZE);
    answer.WriteInt32(elementId);
    pClient->SendPacket(&answer, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_GAME);
}
