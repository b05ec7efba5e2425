#include "GameScriptFunctions.h"

#include <cstdint>

#include "ElementService.h"
#include "ElementTypes.h"
#include "GTAServer.h"
#include "GameClient.h"
#include "ScriptClientArgument.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"
#include "Multiplayer/NetObject.h"
#include "Network/Protocol.h"

using namespace Corvane3D;

namespace {

using Server = Data<CGTAServer>;
using Manager = Data<CGTAServerManager>;

// ---- camera ----

void FadeCamera(CNativeState& state, CBaseObject* pObject, bool bFadeIn, Optional<float, 1.0f> fDuration,
    Optional<uint32_t, 0u> uColour)
{
    CGameClient* pClient = CheckClientArgument<CGameClient>(state, pObject, 0);
    if (!pClient)
        return;
    Packet packet(PACKET_CAMERA_FADE);
    packet.WriteUInt8(bFadeIn ? 1 : 0);
    packet.WriteFloat(fDuration);
    packet.WriteUInt32(uColour);
    pClient->SendPacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_GAME);
}

// ---- GTA IV sessions ----

bool IsGameIV(CNativeState& state, Server pServer)
{
    if (pServer->GetElements() && pServer->GetElements()->GetManager().IsGameIV())
        return true;
    state.Error("GTA IV specific function.");
    return false;
}

void QuickMatch(CNativeState& state, Server pServer, CBaseObject* pObject, int32_t iMode, int32_t iEpisode)
{
    CGameClient* pClient = CheckClientArgument<CGameClient>(state, pObject, 0);
    if (pClient && IsGameIV(state, pServer))
        pServer->GetGamePackets().QuickMatch(pClient, iMode, iEpisode);
}

void HostSession(CNativeState& state, Server pServer, CBaseObject* pObject, int32_t iMode, int32_t iEpisode)
{
    CGameClient* pClient = CheckClientArgument<CGameClient>(state, pObject, 0);
    if (pClient && IsGameIV(state, pServer))
        pServer->GetGamePackets().HostSession(pClient, iMode, iEpisode);
}

void JoinSession(CNativeState& state, Server pServer, CBaseObject* pObject, CBaseObject* pHostObject)
{
    CGameClient* pClient = CheckClientArgument<CGameClient>(state, pObject, 0);
    CGameClient* pHost = pClient ? CheckClientArgument<CGameClient>(state, pHostObject, 1) : nullptr;
    if (pHost && IsGameIV(state, pServer))
        pServer->GetGamePackets().JoinSession(pClient, pHost);
}

// ---- element listing: TYPE is the type test, 0 passes every element ----

template <int32_t TYPE>
CArgument* ListElements(Manager pManager)
{
    auto* pArray = new CArgumentArray;
    for (int32_t slot = 0; slot < CNetObjectMgr::MAX_OBJECTS; ++slot)
    {
        CNetObject* pObject = pManager->GetObjectInSlot(slot);
        if (pObject && pObject->IsType(TYPE))
            pArray->AddObject(pObject);
    }
    return pArray;
}

template <int32_t TYPE>
int64_t CountElements(Manager pManager)
{
    int64_t count = 0;
    for (int32_t slot = 0; slot < CNetObjectMgr::MAX_OBJECTS; ++slot)
    {
        CNetObject* pObject = pManager->GetObjectInSlot(slot);
        if (pObject && pObject->IsType(TYPE))
            ++count;
    }
    return count;
}

template <int32_t TYPE>
void BindListing(ReflectedNamespace& global, CGTAServerManager* pManager, const char* szList, const char* szCount)
{
    global.Bind<&ListElements<TYPE>>(szList, "", pManager);
    global.Bind<&CountElements<TYPE>>(szCount, "", pManager);
}

// ---- the game's part of the server namespace ----

bool GetSyncLocalEntities(Server pServer) { return pServer->GetSyncLocalEntities(); }
float GetPickupStreamInDistance(Manager pManager) { return pManager->GetPickupStreamInDistance(); }
float GetPickupStreamOutDistance(Manager pManager) { return pManager->GetPickupStreamOutDistance(); }

void SetPickupStreamInDistance(Manager pManager, float fDistance)
{
    pManager->SetPickupStreamDistances(fDistance, pManager->GetPickupStreamOutDistance());
}

void SetPickupStreamOutDistance(Manager pManager, float fDistance)
{
    pManager->SetPickupStreamDistances(pManager->GetPickupStreamInDistance(), fDistance);
}

} // namespace

void RegisterGameScriptFunctions(CGTAServer* pServer, CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    ReflectedNamespace* pGame = global.AddNamespace("gta");
    CGTAServerManager* pManager = &pServer->GetElements()->GetManager();

    pGame->Bind<&FadeCamera>("fadeCamera", "xb|fi", pServer);
    global.Bind<&FadeCamera>("fadeCamera", "xb|fi", pServer, true);
    pGame->Bind<&QuickMatch>("quickMatch", "xii", pServer);
    pGame->Bind<&HostSession>("hostSession", "xii", pServer);
    pGame->Bind<&JoinSession>("joinSession", "xx", pServer);

    BindListing<ELEMENT_ELEMENT>(global, pManager, "getElements", "getElementCount");
    BindListing<ELEMENT_PED>(global, pManager, "getPeds", "getPedCount");
    BindListing<ELEMENT_PLAYER>(global, pManager, "getPlayers", "getPlayerCount");
    BindListing<ELEMENT_VEHICLE>(global, pManager, "getVehicles", "getVehicleCount");
    BindListing<ELEMENT_TRAIN>(global, pManager, "getTrains", "getTrainCount");
    BindListing<ELEMENT_OBJECT>(global, pManager, "getObjects", "getObjectCount");
    BindListing<ELEMENT_BUILDING>(global, pManager, "getBuildings", "getBuildingCount");
    BindListing<ELEMENT_PHYSICAL>(global, pManager, "getPhysicals", "getPhysicalCount");
    BindListing<ELEMENT_BLIP>(global, pManager, "getBlips", "getBlipCount");
    BindListing<ELEMENT_PICKUP>(global, pManager, "getPickups", "getPickupCount");
    BindListing<ELEMENT_MARKER>(global, pManager, "getMarkers", "getMarkerCount");

    ReflectedNamespace* pServerNamespace = global.AddNamespace("server");
    pServerNamespace->BindProperty<&GetSyncLocalEntities>(pServer, "syncLocalEntities", ARGUMENT_BOOLEAN);
    pServerNamespace->BindProperty<&GetPickupStreamInDistance, &SetPickupStreamInDistance>(pManager,
        "pickupStreamInDistance", ARGUMENT_FLOAT);
    pServerNamespace->BindProperty<&GetPickupStreamOutDistance, &SetPickupStreamOutDistance>(pManager,
        "pickupStreamOutDistance", ARGUMENT_FLOAT);
}
