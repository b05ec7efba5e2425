#include "GamePackets.h"

#include <algorithm>

#include "ElementTypes.h"
#include "GameClient.h"
#include "Elements/GTAServerManager.h"
#include "Elements/ServerPed.h"
#include "Elements/ServerVehicle.h"
#include "Engine/ArgumentArray.h"
#include "Network/GameElementPackets.h"
#include "Network/Protocol.h"
#include "Scripting/EventHandlers.h"

using namespace Corvane3D;

namespace {

// Events cost nothing while nobody listens: no argument array is made.
bool HasHandlers(CEventType* pEvent)
{
    return pEvent && pEvent->GetHandlerCount() > 0;
}

Strong<CArgumentArray> NewArguments()
{
    return Strong<CArgumentArray>::Adopt(new CArgumentArray);
}

void AddObjectOrNull(CArgumentArray* pArguments, CBaseObject* pObject)
{
    if (pObject)
        pArguments->AddObject(pObject);
    else
        pArguments->AddNull();
}

// True when a handler prevented the default.
bool TriggerPreventable(CEventType* pEvent, CArgumentArray* pArguments)
{
    bool bPrevented = false;
    pEvent->Trigger(pArguments, bPrevented);
    return bPrevented;
}

void TriggerWithElement(CEventType* pEvent, CNetObject* pElement)
{
    if (!HasHandlers(pEvent))
        return;
    Strong<CArgumentArray> pArguments = NewArguments();
    pArguments->AddObject(pElement);
    pEvent->Trigger(pArguments.Get());
}

} // namespace

CGamePackets::CGamePackets(CEventHandlers& events, CGTAServerManager& manager, CNetMachines& machines)
    : m_Manager(manager), m_Machines(machines), m_LocalElements(manager),
      m_pReceivePacket(events.CreateEventType("OnReceivePacket", "Called when a packet is received", 2, true)),
      m_pPedEnterVehicle(events.CreateEventType("OnPedEnterVehicle", "Called when a ped is entering a vehicle.", 3, true)),
      m_pPedExitVehicle(events.CreateEventType("OnPedExitVehicle", "Called when a ped is exiting a vehicle.", 2, true)),
      m_pPedWasted(events.CreateEventType("OnPedWasted", "Called when a ped is wasted.", 5, false)),
      m_pPedFall(events.CreateEventType("OnPedFall", "Called when a ped starts falling to floor", 4, false)),
      m_pPedJump(events.CreateEventType("OnPedJump", "Called when a ped starts jumping", 1, false)),
      m_pPedCrouch(events.CreateEventType("OnPedCrouch", "Called when a ped starts crouching", 1, false)),
      m_pPedUncrouch(events.CreateEventType("OnPedUncrouch", "Called when a ped starts uncrouching", 1, false)),
      m_pPickupCollected(events.CreateEventType("OnPickupCollected", "Called when a pickup is collected", 2, false))
{
}

const uint32_t CGamePackets::HANDLED_IDS[] = {PACKET_PED_VEHICLE_REQUEST, PACKET_PED_WASTED, PACKET_LOCAL_VEHICLE,
    PACKET_LOCAL_PED, PACKET_VEHICLE_ENGINE, PACKET_VEHICLE_SWITCH, PACKET_PED_FALL, PACKET_PED_JUMP, PACKET_PED_CROUCH,
    PACKET_PED_UNCROUCH, PACKET_PLAYER_STATE, PACKET_PED_STATE, PACKET_PICKUP_COLLECTED, PACKET_IV_PEER,
    PACKET_IV_SESSION_STATE, PACKET_IV_MATCH_REQUEST, PACKET_IV_SESSION_INFO, PACKET_IV_SESSION_QUERY, PACKET_IV_PEER_EX,
    PACKET_PED_ACTION_A, PACKET_PED_ACTION_B, PACKET_PED_ACTION_C, PACKET_PED_SHOVE, PACKET_PED_ACTION_D,
    PACKET_CAMERA_INTERIOR};
const size_t CGamePackets::HANDLED_ID_COUNT = sizeof(HANDLED_IDS) / sizeof(HANDLED_IDS[0]);

bool CGamePackets::RaiseReceivePacket(uint32_t id, CNetMachine* pClient)
{
    if (!HasHandlers(m_pReceivePacket))
        return false;
    Strong<CArgumentArray> pArguments = NewArguments();
    pArguments->AddNumber(static_cast<int32_t>(id));
    AddObjectOrNull(pArguments.Get(), pClient);
    return TriggerPreventable(m_pReceivePacket, pArguments.Get());
}

bool CGamePackets::Handle(CGameClient* pClient, uint32_t id, Stream* pStream)
{
    // Until a client passed the file check the game layer ignores it.
    if (!pClient->m_bChecked)
        return true;
    if (m_Settings.m_bSyncLocalEntities && id == PACKET_LOCAL_VEHICLE)
        m_LocalElements.Create(pClient, ELEMENT_VEHICLE, pStream);
    else if (m_Settings.m_bSyncLocalEntities && id == PACKET_LOCAL_PED)
        m_LocalElements.Create(pClient, ELEMENT_PED, pStream);
    return Dispatch(pClient, id, pStream) == DROP;
}

CGamePackets::eOutcome CGamePackets::Dispatch(CGameClient* pClient, uint32_t id, Stream* pStream)
{
    switch (id)
    {
    case PACKET_PED_VEHICLE_REQUEST:
        return VehicleRequest(pClient, pStream);
    case PACKET_PED_WASTED:
        return Wasted(pClient, pStream);
    case PACKET_VEHICLE_ENGINE:
        return VehicleEngine(pClient, pStream);
    case PACKET_VEHICLE_SWITCH:
        return VehicleSwitch(pClient, pStream);
    case PACKET_PED_FALL:
        return Fall(pClient, pStream);
    case PACKET_PED_JUMP:
        return PedSignal(pClient, id, pStream, m_pPedJump);
    case PACKET_PED_CROUCH:
        return PedSignal(pClient, id, pStream, m_pPedCrouch);
    case PACKET_PED_UNCROUCH:
        return PedSignal(pClient, id, pStream, m_pPedUncrouch);
    case PACKET_PED_ACTION_D:
        return PedSignal(pClient, id, pStream, nullptr);
    case PACKET_PLAYER_STATE:
        return OpaqueRelay(pClient, id, pStream, ELEMENT_PLAYER, 8);
    case PACKET_PED_STATE:
        return OpaqueRelay(pClient, id, pStream, ELEMENT_PED, 9);
    case PACKET_PED_ACTION_A:
    case PACKET_PED_ACTION_B:
        return OpaqueRelay(pClient, id, pStream, ELEMENT_PED, 1);
    case PACKET_PED_ACTION_C:
        return OpaqueRelay(pClient, id, pStream, ELEMENT_PED, 4);
    case PACKET_PED_SHOVE:
        return Shove(pClient, pStream);
    case PACKET_PICKUP_COLLECTED:
        return PickupCollected(pClient, pStream);
    case PACKET_IV_SESSION_STATE:
        return IVSessionState(pClient, pStream);
    case PACKET_IV_MATCH_REQUEST:
        return IVMatchRequest(pClient, pStream);
    case PACKET_CAMERA_INTERIOR:
        pStream->ReadUInt8(pClient->m_ucCameraInterior);
        return PASS_ON;
    default:
        break;
    }
    // GTA IV's own session traffic is only relayed when the server runs its native multiplayer.
    if (!m_Settings.m_bIVNativeMultiplayer)
        return PASS_ON;
    switch (id)
    {
    case PACKET_IV_PEER:
    case PACKET_IV_PEER_EX:
        return IVPeer(pClient, id, pStream);
    case PACKET_IV_SESSION_INFO:
        return IVSessionInfo(pClient, pStream);
    case PACKET_IV_SESSION_QUERY:
        return IVSessionQuery(pClient, pStream);
    default:
        return PASS_ON;
    }
}

CNetObject* CGamePackets::Owned(CGameClient* pClient, int32_t id, int32_t type) const
{
    CNetObject* pElement = m_Manager.FromId(id, type);
    return pElement && pElement->GetSyncer() == pClient ? pElement : nullptr;
}

CNetObject* CGamePackets::ReadOwned(CGameClient* pClient, Stream* pStream, int32_t type) const
{
    int32_t id = -1;
    return pStream->ReadInt32(id) ? Owned(pClient, id, type) : nullptr;
}

// ---- peds and vehicles ----

CGamePackets::eOutcome CGamePackets::VehicleRequest(CGameClient* pClient, Stream* pStream)
{
    auto* pPed = static_cast<CServerPed*>(ReadOwned(pClient, pStream, ELEMENT_PED));
    uint8_t action = 0;
    if (!pPed || !pStream->ReadUInt8(action))
        return PASS_ON;
    if (action == 1)
    {
        if (pPed->m_iVehicleId == -1)
            return PASS_ON;
        CNetObject* pVehicle = m_Manager.FromId(pPed->m_iVehicleId, ELEMENT_VEHICLE);
        if (HasHandlers(m_pPedExitVehicle))
        {
            Strong<CArgumentArray> pArguments = NewArguments();
            pArguments->AddObject(pPed);
            AddObjectOrNull(pArguments.Get(), pVehicle);
            if (TriggerPreventable(m_pPedExitVehicle, pArguments.Get()))
                return PASS_ON;
        }
        Packet relay(PACKET_PED_VEHICLE_REQUEST);
        relay.WriteInt32(pPed->GetId());
        relay.WriteUInt8(1);
        SendToAudience(pPed, relay);
        return PASS_ON;
    }
    if (action != 2 && action != 3)
        return PASS_ON;
    int32_t vehicleId = -1;
    if (!pStream->ReadInt32(vehicleId))
        return PASS_ON;
    CNetObject* pVehicle = m_Manager.FromId(vehicleId, ELEMENT_VEHICLE);
    if (!pVehicle)
        return PASS_ON;
    if (HasHandlers(m_pPedEnterVehicle))
    {
        Strong<CArgumentArray> pArguments = NewArguments();
        pArguments->AddObject(pPed);
        pArguments->AddObject(pVehicle);
        pArguments->AddNumber(action == 2 ? 1 : 0);
        if (TriggerPreventable(m_pPedEnterVehicle, pArguments.Get()))
            return PASS_ON;
    }
    pVehicle->SetSyncer(pPed->GetSyncer(), false);
    Packet relay(PACKET_PED_VEHICLE_REQUEST);
    relay.WriteInt32(pPed->GetId());
    relay.WriteUInt8(action);
    relay.WriteInt32(vehicleId);
    SendToAudience(pPed, relay);
    return PASS_ON;
}

CGamePackets::eOutcome CGamePackets::Wasted(CGameClient* pClient, Stream* pStream)
{
    auto* pPed = static_cast<CServerPed*>(ReadOwned(pClient, pStream, ELEMENT_PED));
    int32_t killerId = -1;
    uint8_t first = 0;
    uint8_t second = 0;
    if (!pPed || !pStream->ReadInt32(killerId) || !pStream->ReadUInt8(first) || !pStream->ReadUInt8(second))
        return PASS_ON;
    pPed->m_ucWasted = 1;
    if (!HasHandlers(m_pPedWasted))
        return PASS_ON;
    Strong<CArgumentArray> pArguments = NewArguments();
    pArguments->AddObject(pPed);
    AddObjectOrNull(pArguments.Get(), m_Manager.FromId(killerId));
    pArguments->AddNumber(static_cast<int32_t>(first));
    pArguments->AddNumber(static_cast<int32_t>(second));
    pArguments->AddObject(pClient);
    m_pPedWasted->Trigger(pArguments.Get());
    return PASS_ON;
}

CGamePackets::eOutcome CGamePackets::VehicleEngine(CGameClient* pClient, Stream* pStream)
{
    auto* pVehicle = static_cast<CServerVehicle*>(ReadOwned(pClient, pStream, ELEMENT_VEHICLE));
    uint8_t engine = 0;
    if (pVehicle && pStream->ReadUInt8(engine))
        pVehicle->SetEngine(engine != 0);
    return PASS_ON;
}

CGamePackets::eOutcome CGamePackets::VehicleSwitch(CGameClient* pClient, Stream* pStream)
{
    auto* pVehicle = static_cast<CServerVehicle*>(ReadOwned(pClient, pStream, ELEMENT_VEHICLE));
    uint8_t value = 0;
    if (!pVehicle || !pStream->ReadUInt8(value))
        return PASS_ON;
    bool bOn = value != 0;
    if (bOn == pVehicle->m_bRelayedSwitch)
        return PASS_ON;
    pVehicle->m_bRelayedSwitch = bOn;
    Packet relay(PACKET_VEHICLE_SWITCH);
    relay.WriteInt32(pVehicle->GetId());
    relay.WriteUInt8(bOn ? 1 : 0);
    SendToAudience(pVehicle, relay);
    return PASS_ON;
}

CGamePackets::eOutcome CGamePackets::Fall(CGameClient* pClient, Stream* pStream)
{
    CNetObject* pPed = ReadOwned(pClient, pStream, ELEMENT_PED);
    int32_t a = 0;
    int32_t b = 0;
    int8_t c = 0;
    if (!pPed || !pStream->ReadInt32(a) || !pStream->ReadInt32(b) || !pStream->ReadInt8(c))
        return PASS_ON;
    if (HasHandlers(m_pPedFall))
    {
        Strong<CArgumentArray> pArguments = NewArguments();
        pArguments->AddObject(pPed);
        pArguments->AddNumber(a);
        pArguments->AddNumber(b);
        pArguments->AddNumber(static_cast<int32_t>(c));
        m_pPedFall->Trigger(pArguments.Get());
    }
    Packet relay(PACKET_PED_FALL);
    relay.WriteInt32(pPed->GetId());
    relay.WriteInt32(a);
    relay.WriteInt32(b);
    relay.WriteInt8(c);
    SendToOthers(pClient, relay);
    return PASS_ON;
}

CGamePackets::eOutcome CGamePackets::PedSignal(CGameClient* pClient, uint32_t id, Stream* pStream, CEventType* pEvent)
{
    CNetObject* pPed = ReadOwned(pClient, pStream, ELEMENT_PED);
    if (!pPed)
        return PASS_ON;
    TriggerWithElement(pEvent, pPed);
    Packet relay(id);
    relay.WriteInt32(pPed->GetId());
    SendToOthers(pClient, relay);
    return PASS_ON;
}

CGamePackets::eOutcome CGamePackets::OpaqueRelay(CGameClient* pClient, uint32_t id, Stream* pStream, int32_t type,
    uint32_t size)
{
    CNetObject* pElement = ReadOwned(pClient, pStream, type);
    uint8_t bytes[9];
    if (!pElement || pStream->Read(bytes, size) != size)
        return PASS_ON;
    Packet relay(id);
    relay.WriteInt32(pElement->GetId());
    relay.Write(bytes, size);
    SendToOthers(pClient, relay);
    return PASS_ON;
}

// The factor is what the receiving game multiplies a shove by; outside (0, 2] it would fling
// a ped across the map, so such packets go nowhere.
CGamePackets::eOutcome CGamePackets::Shove(CGameClient* pClient, Stream* pStream)
{
    uint8_t kind = 0;
    if (!pStream->ReadUInt8(kind))
        return PASS_ON;
    CNetObject* pPed = ReadOwned(pClient, pStream, ELEMENT_PED);
    if (!pPed || (kind != 1 && kind != 2))
        return PASS_ON;
    float values[7] = {};
    size_t count = kind == 1 ? 1 : 7;
    for (size_t i = 0; i < count; ++i)
    {
        if (!pStream->ReadFloat(values[i]))
            return PASS_ON;
    }
    float factor = values[count - 1];
    if (!(factor > 0.0f && factor <= 2.0f))
        return DROP;
    Packet relay(PACKET_PED_SHOVE);
    relay.WriteUInt8(kind);
    relay.WriteInt32(pPed->GetId());
    for (size_t i = 0; i < count; ++i)
        relay.WriteFloat(values[i]);
    SendToOthers(pClient, relay);
    return PASS_ON;
}

CGamePackets::eOutcome CGamePackets::PickupCollected(CGameClient* pClient, Stream* pStream)
{
    CNetObject* pPickup = ReadOwned(pClient, pStream, ELEMENT_PICKUP);
    int32_t pedId = -1;
    if (!pPickup || !pStream->ReadInt32(pedId))
        return PASS_ON;
    CNetObject* pPed = m_Manager.FromId(pedId, ELEMENT_PED);
    if (!pPed || !HasHandlers(m_pPickupCollected))
        return PASS_ON;
    Strong<CArgumentArray> pArguments = NewArguments();
    pArguments->AddObject(pPickup);
    pArguments->AddObject(pPed);
    m_pPickupCollected->Trigger(pArguments.Get());
    return PASS_ON;
}

// ---- GTA IV sessions ----

CGamePackets::eOutcome CGamePackets::IVPeer(CGameClient* pClient, uint32_t id, Stream* pStream)
{
    uint16_t a = 0;
    uint16_t target = 0;
    uint16_t value = 0;
    if ((id == PACKET_IV_PEER_EX && !pStream->ReadUInt16(a)) || !pStream->ReadUInt16(target) || !pStream->ReadUInt16(value))
        return PASS_ON;
    if (value == 0)
        return DROP;
    CNetMachine* pTarget = m_Machines.Get(target);
    if (!pTarget)
        return PASS_ON;
    Packet relay(id);
    if (id == PACKET_IV_PEER_EX)
        relay.WriteUInt16(a);
    relay.WriteUInt16(static_cast<uint16_t>(pClient->m_iIndex));
    relay.WriteUInt16(value);
    CopyRest(pStream, relay);
    pTarget->SendPacket(&relay, PRIORITY_LOW, PACKET_UNRELIABLE, CHANNEL_SYNC_RELAY);
    return PASS_ON;
}

CGamePackets::eOutcome CGamePackets::IVSessionState(CGameClient* pClient, Stream* pStream)
{
    uint8_t unused = 0;
    int8_t episode = 0;
    int8_t mode = 0;
    if (!pStream->ReadUInt8(unused) || !pStream->ReadInt8(episode) || !pStream->ReadInt8(mode))
        return DROP;
    pClient->m_iEpisode = episode;
    pClient->m_iSessionGameMode = mode;
    return PASS_ON;
}

CGamePackets::eOutcome CGamePackets::IVMatchRequest(CGameClient* pClient, Stream* pStream)
{
    int8_t episode = 0;
    if (!pStream->ReadInt8(episode))
        return DROP;
    pClient->m_iEpisode = m_Settings.m_iIVEpisode != -1 ? m_Settings.m_iIVEpisode : episode;
    if (m_Settings.m_iIVGameMode == -1 || !m_Settings.m_bIVNativeMultiplayer)
    {
        pClient->m_iSessionGameMode = -1;
        Packet answer(PACKET_IV_EPISODE);
        answer.WriteInt32(pClient->m_iEpisode);
        pClient->SendPacket(&answer, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_GAME);
        return PASS_ON;
    }
    QuickMatch(pClient, m_Settings.m_iIVGameMode, pClient->m_iEpisode);
    return PASS_ON;
}

CGamePackets::eOutcome CGamePackets::IVSessionInfo(CGameClient* pClient, Stream* pStream)
{
    uint8_t flags = 0;
    if (!pStream->ReadUInt8(flags))
        return PASS_ON;
    if ((flags & 1) == 0)
    {
        pClient->m_bHasSessionInfo = false;
        pClient->m_uiSessionInfoLength = 0;
        return PASS_ON;
    }
    uint8_t length = 0;
    uint8_t info[CGameClient::SESSION_INFO_SIZE];
    if (!pStream->ReadUInt8(length) || pStream->Read(info, length) != length)
        return DROP;
    std::copy(info, info + length, pClient->m_rgucSessionInfo);
    pClient->m_uiSessionInfoLength = length;
    pClient->m_bHasSessionInfo = true;
    return PASS_ON;
}

CGamePackets::eOutcome CGamePackets::IVSessionQuery(CGameClient* pClient, Stream* pStream)
{
    uint16_t target = 0;
    if (!pStream->ReadUInt16(target))
        return PASS_ON;
    auto* pTarget = static_cast<CGameClient*>(m_Machines.Get(target));
    if (!pTarget)
        return PASS_ON;
    Packet answer(PACKET_IV_SESSION_ANSWER);
    answer.WriteUInt16(static_cast<uint16_t>(pTarget->m_iIndex));
    answer.WriteUInt8(pTarget->m_bHasSessionInfo ? 1 : 0);
    if (pTarget->m_bHasSessionInfo)
    {
        answer.WriteUInt8(static_cast<uint8_t>(pTarget->m_uiSessionInfoLength));
        answer.Write(pTarget->m_rgucSessionInfo, pTarget->m_uiSessionInfoLength);
    }
    pClient->SendPacket(&answer, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_GAME);
    return PASS_ON;
}

void CGamePackets::QuickMatch(CGameClient* pClient, int32_t mode, int32_t episode)
{
    pClient->m_iSessionGameMode = mode;
    pClient->m_iEpisode = episode;
    SendSessionPacket(pClient, PACKET_IV_QUICK_MATCH, mode, episode);
}

void CGamePackets::HostSession(CGameClient* pClient, int32_t mode, int32_t episode)
{
    pClient->m_iSessionGameMode = mode;
    pClient->m_iEpisode = episode;
    SendSessionPacket(pClient, PACKET_IV_HOST_SESSION, mode, episode);
}

void CGamePackets::JoinSession(CGameClient* pClient, const CGameClient* pHost)
{
    pClient->m_iSessionGameMode = pHost->m_iSessionGameMode;
    pClient->m_iEpisode = pHost->m_iEpisode;
    Packet packet(PACKET_IV_JOIN_SESSION);
    packet.WriteInt32(pClient->m_iSessionGameMode);
    packet.WriteInt32(pClient->m_iEpisode);
    packet.WriteInt32(pHost->m_iIndex);
    pClient->SendPacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_GAME);
}

// ---- sending ----

void CGamePackets::SendToAudience(CNetObject* pElement, Packet& packet)
{
    m_Manager.SendObjectRelatedPacket(&packet, pElement);
}

void CGamePackets::SendToOthers(CGameClient* pSender, Packet& packet)
{
    m_Manager.SendPacketExcluding(&packet, pSender, CHANNEL_GAME);
}

void CGamePackets::SendSessionPacket(CGameClient* pClient, uint32_t id, int32_t first, int32_t second)
{
    Packet packet(id);
    packet.WriteInt32(first);
    packet.WriteInt32(second);
    pClient->SendPacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_GAME);
}

void CGamePackets::CopyRest(Stream* pFrom, Packet& to)
{
    uint8_t chunk[4096];
    size_t read = 0;
    while ((read = pFrom->Read(chunk, sizeof(chunk))) > 0)
        to.Write(chunk, read);
}
