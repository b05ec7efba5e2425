// The packets game clients send about their peds, vehicles and pickups, and GTA IV's own
// session traffic: each is checked against its sender's ownership and the element kinds,
// applied, raised as its script event and relayed. Main thread only.
#pragma once

#include <cstdint>

#include "LocalElements.h"
#include "Network/Packet.h"

class CGameClient;
class CGTAServerManager;

namespace Corvane3D {
class CBaseObject;
class CEventHandlers;
class CEventType;
class CNetMachine;
class CNetMachines;
class CNetObject;
class Stream;
}

enum eGamePacket : uint32_t
{
    PACKET_PED_VEHICLE_REQUEST = 106, // int32 ped; uint8 action; int32 vehicle for actions 2 and 3
    PACKET_PED_WASTED = 107,          // int32 ped; int32 killer; uint8; uint8
    PACKET_LOCAL_VEHICLE = 111,       // int32 local id; 8 bytes token; create data; sync data
    PACKET_LOCAL_ANSWER = 112,        // int32 type; int32 local id; 8 bytes token; int32 element id
    PACKET_LOCAL_PED = 116,
    PACKET_VEHICLE_SWITCH = 121,      // int32 vehicle; uint8
    PACKET_PED_FALL = 123,            // int32 ped; int32; int32; int8
    PACKET_PED_JUMP = 124,
    PACKET_PED_CROUCH = 125,
    PACKET_PED_UNCROUCH = 126,
    PACKET_PLAYER_STATE = 127,        // int32 player; 8 opaque bytes
    PACKET_PED_STATE = 128,           // int32 ped; 9 opaque bytes
    PACKET_PICKUP_COLLECTED = 132,    // int32 pickup; int32 ped
    PACKET_IV_PEER = 133,             // uint16 target; uint16 value; the rest
    PACKET_IV_EPISODE = 134,
    PACKET_IV_QUICK_MATCH = 135,
    PACKET_IV_HOST_SESSION = 136,
    PACKET_IV_JOIN_SESSION = 137,
    PACKET_IV_SESSION_STATE = 138,    // uint8; int8 episode; int8 game mode
    PACKET_IV_MATCH_REQUEST = 139,    // int8 episode
    PACKET_IV_SESSION_INFO = 140,     // uint8 flags; bit 0: uint8 length, bytes
    PACKET_IV_SESSION_QUERY = 141,    // uint16 target
    PACKET_IV_SESSION_ANSWER = 142,
    PACKET_IV_PEER_EX = 143,          // uint16; uint16 target; uint16 value; the rest
    PACKET_PED_ACTION_A = 144,        // int32 ped; uint8
    PACKET_PED_ACTION_B = 145,        // int32 ped; uint8
    PACKET_PED_ACTION_C = 146,        // int32 ped; four uint8
    PACKET_PED_SHOVE = 147,           // uint8 kind; int32 ped; kind 1: float; kind 2: seven floats
    PACKET_PED_ACTION_D = 148,        // int32 ped
    PACKET_CAMERA_FADE = 108,         // uint8 fade in; float duration; uint32 colour
    PACKET_CAMERA_INTERIOR = 151,     // uint8 interior
};

struct tGamePacketSettings
{
    bool m_bSyncLocalEntities = false;
    bool m_bIVNativeMultiplayer = false;
    int32_t m_iIVGameMode = 8;
    int32_t m_iIVEpisode = -1;
};

class CGamePackets
{
public:
    // Registers the packet events.
    CGamePackets(Corvane3D::CEventHandlers& events, CGTAServerManager& manager, Corvane3D::CNetMachines& machines);
    CGamePackets(const CGamePackets&) = delete;
    CGamePackets& operator=(const CGamePackets&) = delete;

    void Configure(const tGamePacketSettings& settings) { m_Settings = settings; }

    // The packet ids handled here.
    static const uint32_t HANDLED_IDS[];
    static const size_t HANDLED_ID_COUNT;

    // Every packet, first of all, with its sender's client or null: "OnReceivePacket". True
    // when a script refused it; nothing else may then see it.
    bool RaiseReceivePacket(uint32_t id, Corvane3D::CNetMachine* pClient);
    // A packet of a client with one of the handled ids. True when the packet is dropped
    // entirely: it is malformed where that must not reach anyone.
    bool Handle(CGameClient* pClient, uint32_t id, Corvane3D::Stream* pStream);

    // ---- GTA IV sessions, for scripts ----
    void QuickMatch(CGameClient* pClient, int32_t mode, int32_t episode);
    void HostSession(CGameClient* pClient, int32_t mode, int32_t episode);
    void JoinSession(CGameClient* pClient, const CGameClient* pHost);

private:
    enum eOutcome
    {
        PASS_ON, // handled or ignored: the base handling still sees it
        DROP,
    };

    eOutcome Dispatch(CGameClient* pClient, uint32_t id, Corvane3D::Stream* pStream);
    // The element of the kind whose syncer is the sender, or null.
    Corvane3D::CNetObject* Owned(CGameClient* pClient, int32_t id, int32_t type) const;
    Corvane3D::CNetObject* ReadOwned(CGameClient* pClient, Corvane3D::Stream* pStream, int32_t type) const;

    eOutcome VehicleRequest(CGameClient* pClient, Corvane3D::Stream* pStream);
    eOutcome Wasted(CGameClient* pClient, Corvane3D::Stream* pStream);
    eOutcome VehicleEngine(CGameClient* pClient, Corvane3D::Stream* pStream);
    eOutcome VehicleSwitch(CGameClient* pClient, Corvane3D::Stream* pStream);
    eOutcome Fall(CGameClient* pClient, Corvane3D::Stream* pStream);
    // 124 to 126 and 148: an event (when given) and the id alone relayed.
    eOutcome PedSignal(CGameClient* pClient, uint32_t id, Corvane3D::Stream* pStream, Corvane3D::CEventType* pEvent);
    // 127, 128 and 144 to 146: opaque bytes after the element id, relayed as they came.
    eOutcome OpaqueRelay(CGameClient* pClient, uint32_t id, Corvane3D::Stream* pStream, int32_t type, uint32_t size);
    eOutcome Shove(CGameClient* pClient, Corvane3D::Stream* pStream);
    eOutcome PickupCollected(CGameClient* pClient, Corvane3D::Stream* pStream);
    eOutcome IVPeer(CGameClient* pClient, uint32_t id, Corvane3D::Stream* pStream);
    eOutcome IVSessionState(CGameClient* pClient, Corvane3D::Stream* pStream);
    eOutcome IVMatchRequest(CGameClient* pClient, Corvane3D::Stream* pStream);
    eOutcome IVSessionInfo(CGameClient* pClient, Corvane3D::Stream* pStream);
    eOutcome IVSessionQuery(CGameClient* pClient, Corvane3D::Stream* pStream);

    // The ped's audience: every joined client on which it is created, the sender included.
    void SendToAudience(Corvane3D::CNetObject* pElement, Corvane3D::Packet& packet);
    // Every connected client but the sender.
    void SendToOthers(CGameClient* pSender, Corvane3D::Packet& packet);
    static void SendSessionPacket(CGameClient* pClient, uint32_t id, int32_t first, int32_t second);
    // Copies what is left of the incoming packet into the relay.
    static void CopyRest(Corvane3D::Stream* pFrom, Corvane3D::Packet& to);

    CGTAServerManager& m_Manager;
    Corvane3D::CNetMachines& m_Machines;
    CLocalElements m_LocalElements;
    tGamePacketSettings m_Settings;
    Corvane3D::CEventType* m_pReceivePacket;
    Corvane3D::CEventType* m_pPedEnterVehicle;
    Corvane3D::CEventType* m_pPedExitVehicle;
    Corvane3D::CEventType* m_pPedWasted;
    Corvane3D::CEventType* m_pPedFall;
    Corvane3D::CEventType* m_pPedJump;
    Corvane3D::CEventType* m_pPedCrouch;
    Corvane3D::CEventType* m_pPedUncrouch;
    Corvane3D::CEventType* m_pPickupCollected;
};
