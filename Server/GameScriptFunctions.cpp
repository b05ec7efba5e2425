/*
 * Binds the game server's script natives. A camera fade becomes one packet to a single client, and
 * the three GTA IV session calls go to CGamePackets once the client resolves and the server runs
 * GTA IV. Listing and counting scan every manager slot with a type test, and the server namespace
 * gets local entity sync and the pickup stream distances. RegisterGameScriptFunctions is the only
 * entry point.
 */
#include "GameScriptFunctions.h"

#include <cstdint>
#include <vector>

#include "ElementService.h"
#include "ElementTypes.h"
#include "Elements/ServerBlip.h"
#include "Elements/ServerObject.h"
#include "Elements/ServerPed.h"
#include "Elements/ServerPickup.h"
#include "Elements/ServerVehicle.h"
#include "GTAServer.h"
#include "GameClient.h"
#include "GameClientFunctions.h"
#include "Engine/Assert.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"
#include "Multiplayer/NetObject.h"
#include "Network/Protocol.h"

using namespace Corvane3D;

namespace {

using Server = Data<CGTAServer>;
using Manager = Data<CGTAServerManager>;

// ---- camera ----

void FadeCamera(CNativeState& state, CNetMachine* pMachine, bool bFadeIn, Optional<float, 1.0f> fDuration,
    Optional<uint32_t, 0u> uColour)
{
    // If the machine resolves to no game client, nothing is sent.
    CGameClient* pClient = GetGameClient(state, pMachine);
    if (!pClient)
        return;
    // The writes follow the PACKET_CAMERA_FADE layout: uint8 fade-in flag, float duration, uint32
    // colour. An omitted duration is 1.0 and an omitted colour is 0.
    Packet packet(PACKET_CAMERA_FADE);
    packet.WriteUInt8(bFadeIn ? 1 : 0);
    packet.WriteFloat(fDuration);
    packet.WriteUInt32(uColour);
    pClient->SendPacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_GAME);
}

// ---- GTA IV sessions ----

bool IsGameIV(CNativeState& state, Server pServer)
{
    // Both the element set and the manager's GTA IV flag must hold. Otherwise a script error is
    // raised and false is returned, so the caller skips the session call.
    if (pServer->GetElements() && pServer->GetElements()->GetManager().IsGameIV())
        return true;
    state.Error("GTA IV specific function.");
    return false;
}

void QuickMatch(CNativeState& state, Server pServer, CNetMachine* pMachine, int32_t iMode, int32_t iEpisode)
{
    CGameClient* pClient = GetGameClient(state, pMachine);
    // The client is checked first, so the GTA IV error is only raised when the machine resolved to
    // a client.
    if (pClient && IsGameIV(state, pServer))
        pServer->GetGamePackets().QuickMatch(pClient, iMode, iEpisode);
}

void HostSession(CNativeState& state, Server pServer, CNetMachine* pMachine, int32_t iMode, int32_t iEpisode)
{
    CGameClient* pClient = GetGameClient(state, pMachine);
    if (pClient && IsGameIV(state, pServer))
        pServer->GetGamePackets().HostSession(pClient, iMode, iEpisode);
}

void JoinSession(CNativeState& state, Server pServer, CNetMachine* pMachine, CNetMachine* pHostMachine)
{
    CGameClient* pClient = GetGameClient(state, pMachine);
    // The host is only looked up when the joining client resolved, so a null pHost covers both
    // failures. A non-null pHost therefore also guarantees that pClient is non-null.
    CGameClient* pHost = pClient ? GetGameClient(state, pHostMachine) : nullptr;
    if (pHost && IsGameIV(state, pServer))
        pServer->GetGamePackets().JoinSession(pClient, pHost);
}

// ---- element listing: TYPE is the type test (0 passes every element), T the class the
// manager makes every element that passes it as ----

template <int32_t TYPE, typename T>
std::vector<T*> ListElements(Manager pManager)
{
    std::vector<T*> elements;
    // Every one of the MAX_OBJECTS slots is visited whatever the element count, and results come
    // back in slot order.
    for (int32_t slot = 0; slot < CNetObjectMgr::MAX_OBJECTS; ++slot)
    {
        CNetObject* pObject = pManager->GetObjectInSlot(slot);
        if (!pObject || !pObject->IsType(TYPE))
            continue;
        // Checked, not assumed: a kind added later under these bits without this class must
        // not be handed out as one.
        T* pElement = dynamic_cast<T*>(pObject);
        // In a debug build the assert flags a failed cast, and the check below keeps null out of
        // the result in any build.
        GASSERT(pElement);
        if (pElement)
            elements.push_back(pElement);
    }
    return elements;
}

template <int32_t TYPE>
int64_t CountElements(Manager pManager)
{
    // Counting tests only IsType and does no cast, so the count can exceed the length of the
    // matching list if an element failed the cast there.
    int64_t count = 0;
    for (int32_t slot = 0; slot < CNetObjectMgr::MAX_OBJECTS; ++slot)
    {
        CNetObject* pObject = pManager->GetObjectInSlot(slot);
        if (pObject && pObject->IsType(TYPE))
            ++count;
    }
    return count;
}

template <int32_t TYPE, typename T>
void BindListing(ReflectedNamespace& global, CGTAServerManager* pManager, const char* szList, const char* szCount)
{
    // Both natives take no script arguments and receive the manager as their data.
    global.Bind<&ListElements<TYPE, T>>(szList, "", pManager);
    global.Bind<&CountElements<TYPE>>(szCount, "", pManager);
}

// ---- the game's part of the server namespace ----

bool GetSyncLocalEntities(Server pServer) { return pServer->GetSyncLocalEntities(); }
float GetPickupStreamInDistance(Manager pManager) { return pManager->GetPickupStreamInDistance(); }
float GetPickupStreamOutDistance(Manager pManager) { return pManager->GetPickupStreamOutDistance(); }

void SetPickupStreamInDistance(Manager pManager, float fDistance)
{
    // SetPickupStreamDistances takes both distances, so each setter reads the other one back to
    // keep it. With out at 100, setting in to 50 calls SetPickupStreamDistances(50, 100).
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
    // GetElements() is dereferenced without a check, so it must be non-null before registration.
    CGTAServerManager* pManager = &pServer->GetElements()->GetManager();

    // fadeCamera is bound both in `gta` and in the global namespace, with the same function and
    // signature.
    pGame->Bind<&FadeCamera>("fadeCamera", "xb|fi", pServer);
    global.Bind<&FadeCamera>("fadeCamera", "xb|fi", pServer, true);
    pGame->Bind<&QuickMatch>("quickMatch", "xii", pServer);
    pGame->Bind<&HostSession>("hostSession", "xii", pServer);
    pGame->Bind<&JoinSession>("joinSession", "xx", pServer);

    // getElements hands out every element that passes the ELEMENT_ELEMENT test, typed only as
    // CNetObject.
    BindListing<ELEMENT_ELEMENT, CNetObject>(global, pManager, "getElements", "getElementCount");
    BindListing<ELEMENT_PED, CServerPed>(global, pManager, "getPeds", "getPedCount");
    BindListing<ELEMENT_PLAYER, CServerPlayer>(global, pManager, "getPlayers", "getPlayerCount");
    BindListing<ELEMENT_VEHICLE, CServerVehicle>(global, pManager, "getVehicles", "getVehicleCount");
    BindListing<ELEMENT_TRAIN, CServerTrain>(global, pManager, "getTrains", "getTrainCount");
    BindListing<ELEMENT_OBJECT, CServerObject>(global, pManager, "getObjects", "getObjectCount");
    BindListing<ELEMENT_BUILDING, CServerBuilding>(global, pManager, "getBuildings", "getBuildingCount");
    BindListing<ELEMENT_PHYSICAL, CServerPhysical>(global, pManager, "getPhysicals", "getPhysicalCount");
    BindListing<ELEMENT_BLIP, CServerBlip>(global, pManager, "getBlips", "getBlipCount");
    BindListing<ELEMENT_PICKUP, CServerPickup>(global, pManager, "getPickups", "getPickupCount");
    BindListing<ELEMENT_MARKER, CServerMarker>(global, pManager, "getMarkers", "getMarkerCount");

    ReflectedNamespace* pServerNamespace = global.AddNamespace("server");
    // Read-only, because it is bound with a getter only.
    pServerNamespace->BindProperty<&GetSyncLocalEntities>(pServer, "syncLocalEntities", ARGUMENT_BOOLEAN);
    pServerNamespace->BindProperty<&GetPickupStreamInDistance, &SetPickupStreamInDistance>(pManager,
        "pickupStreamInDistance", ARGUMENT_FLOAT);
    pServerNamespace->BindProperty<&GetPickupStreamOutDistance, &SetPickupStreamOutDistance>(pManager,
        "pickupStreamOutDistance", ARGUMENT_FLOAT);
}
