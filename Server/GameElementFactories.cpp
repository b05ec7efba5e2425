// The element factories of `gta` and spawnPlayer. Elements a script makes belong to its
// resource and go when the resource stops.
#include "GameScripting.h"

#include <optional>

#include "Elements/ServerBlip.h"
#include "Elements/ServerObject.h"
#include "Elements/ServerPed.h"
#include "Elements/ServerPickup.h"
#include "Elements/ServerVehicle.h"
#include "Engine/Assert.h"
#include "Multiplayer/NetMachine.h"
#include "Scripting/Resource.h"

using namespace Corvane3D;
using namespace GameScripting;

namespace {

constexpr int32_t TRAIN_MODEL = 124;
constexpr uint32_t DEFAULT_BLIP_SIZE = 2;
constexpr uint8_t DEFAULT_PICKUP_TYPE = 2;
constexpr float DEFAULT_SPHERE_RADIUS = 3.0f;

// Absent: the origin.
using Position = std::optional<tVector3D>;

// The manager's new element as its concrete kind, held until the factory is done with it.
template <typename T>
Strong<T> Make(CGTAServerManager* pManager, int32_t type)
{
    return Strong<T>::Adopt(static_cast<T*>(pManager->Create(type)));
}

// Fails the call with the factory's text and makes nothing.
template <typename T>
Strong<T> Fail(CNativeState& state, const char* szFailure)
{
    state.Error("%s", szFailure);
    return Strong<T>();
}

// Create never fails for the vehicle and train types.
Strong<CServerVehicle> CreateVehicle(CNativeState& state, Manager pManager, int32_t iModel, Position position)
{
    Strong<CServerVehicle> pVehicle =
        Make<CServerVehicle>(pManager, iModel == TRAIN_MODEL ? ELEMENT_TRAIN : ELEMENT_VEHICLE);
    GASSERT(pVehicle);
    if (!pVehicle)
        return pVehicle;
    pVehicle->SetModelIndex(iModel);
    pManager->RegisterNetObject(pVehicle.Get());
    pVehicle->SetResource(state.m_pResource);
    pVehicle->SetPosition(position.value_or(tVector3D()));
    return pVehicle;
}

// Peds and players spawn as soon as they exist.
template <typename T, int32_t Type, int32_t PedType>
Strong<T> CreatePed(CNativeState& state, Manager pManager, int32_t iModel, Position position)
{
    Strong<T> pPed = Make<T>(pManager, Type);
    if (!pPed)
        return Fail<T>(state, Type == ELEMENT_PLAYER ? "Failed to create player" : "Failed to create ped");
    pPed->m_iPedType = PedType;
    pPed->SetModelIndex(iModel);
    pPed->SetPosition(position.value_or(tVector3D()));
    pPed->SetResource(state.m_pResource);
    pManager->RegisterNetObject(pPed.Get());
    pPed->OnSpawned();
    return pPed;
}

template <typename T, int32_t Type>
Strong<T> CreateFixture(CNativeState& state, Manager pManager, int32_t iModel, Position position)
{
    Strong<T> pEntity = Make<T>(pManager, Type);
    if (!pEntity)
        return Fail<T>(state, Type == ELEMENT_OBJECT ? "Failed to create object" : "Failed to create building");
    pEntity->SetModelIndex(iModel);
    pEntity->SetPosition(position.value_or(tVector3D()));
    pEntity->SetResource(state.m_pResource);
    pManager->RegisterNetObject(pEntity.Get());
    return pEntity;
}

// The type is stored in 8 bits, so any number whose low byte is 0 would arrive as the invalid
// type 0: it is refused the same way.
Strong<CServerPickup> CreatePickup(CNativeState& state, Manager pManager, uint32_t uiModel, Position position,
    Optional<uint8_t, DEFAULT_PICKUP_TYPE> ucType)
{
    if (ucType == 0)
        return Fail<CServerPickup>(state, "Pickup type 0 is invalid");
    Strong<CServerPickup> pPickup = Make<CServerPickup>(pManager, ELEMENT_PICKUP);
    if (!pPickup)
        return Fail<CServerPickup>(state, "Failed to create pickup");
    pPickup->m_iModel = static_cast<int32_t>(uiModel);
    pPickup->m_ucPickupType = ucType;
    pPickup->m_Position = position.value_or(tVector3D());
    pPickup->SetResource(state.m_pResource);
    pManager->RegisterNetObject(pPickup.Get());
    return pPickup;
}

Strong<CServerMarker> CreateSphere(CNativeState& state, Manager pManager, tVector3D position,
    Optional<float, DEFAULT_SPHERE_RADIUS> fRadius)
{
    Strong<CServerMarker> pMarker = Make<CServerMarker>(pManager, ELEMENT_MARKER);
    if (!pMarker)
        return Fail<CServerMarker>(state, "Failed to create marker");
    pMarker->m_Position = position;
    pMarker->m_fRadius = fRadius;
    pMarker->SetResource(state.m_pResource);
    pManager->RegisterNetObject(pMarker.Get());
    return pMarker;
}

using BlipSize = Optional<uint32_t, DEFAULT_BLIP_SIZE>;
using BlipColour = Optional<uint32_t, 0>;

// Icon 0 shows a coloured mark; any other icon is drawn instead of the colour.
void SetBlipLook(CServerBlip* pBlip, uint32_t uiIcon, uint32_t uiSize, uint32_t uiColour)
{
    if (uiIcon == 0)
        pBlip->m_uiValue = uiColour;
    else
    {
        pBlip->m_uiValue = uiIcon;
        pBlip->m_ucFlags |= CServerBlip::FLAG_ICON;
    }
    pBlip->m_ucSize = static_cast<uint8_t>(uiSize);
}

Strong<CServerBlip> CreateBlip(CNativeState& state, Manager pManager, uint32_t uiIcon, Position position,
    BlipSize uiSize, BlipColour uiColour)
{
    Strong<CServerBlip> pBlip = Make<CServerBlip>(pManager, ELEMENT_BLIP);
    if (!pBlip)
        return Fail<CServerBlip>(state, "Failed to create blip");
    pBlip->m_Position = position.value_or(tVector3D());
    SetBlipLook(pBlip.Get(), uiIcon, uiSize, uiColour);
    pManager->RegisterNetObject(pBlip.Get());
    pBlip->SetResource(state.m_pResource);
    return pBlip;
}

Strong<CServerBlip> CreateBlipAttachedTo(CNativeState& state, Manager pManager, CNetObject* pElement, uint32_t uiIcon,
    BlipSize uiSize, BlipColour uiColour, Optional<bool, true> bSwitch0, Optional<bool, false> bSwitch1)
{
    Strong<CServerBlip> pBlip = Make<CServerBlip>(pManager, ELEMENT_BLIP);
    if (!pBlip)
        return Fail<CServerBlip>(state, "Failed to create blip");
    pBlip->SetParent(pElement);
    pBlip->m_ucFlags = (bSwitch0 ? 1 : 0) | (bSwitch1 ? 2 : 0);
    SetBlipLook(pBlip.Get(), uiIcon, uiSize, uiColour);
    if (!pManager->RegisterNetObject(pBlip.Get()))
    {
        pBlip->SetParent(nullptr);
        return Fail<CServerBlip>(state, "Failed to create blip");
    }
    pBlip->SetResource(state.m_pResource);
    return pBlip;
}

// The client's old player goes; the new one reaches the client before anyone else, and only
// then becomes its player. It belongs to no resource: it lives as long as the client plays.
void SpawnPlayer(Manager pManager, CNetMachine* pClient, tVector3D position, Optional<float, 0.0f> fHeading,
    Optional<int32_t, 0> iModel, Optional<int32_t, 0> iInterior, Optional<int32_t, 0> iDimension)
{
    Strong<CNetMachine> pHold(pClient);
    pClient->DespawnPlayer();
    Strong<CServerPlayer> pPlayer = Make<CServerPlayer>(pManager, ELEMENT_PLAYER);
    if (!pPlayer)
        return;
    pPlayer->m_iModelIndex = iModel;
    pPlayer->SetSyncer(pClient, true);
    pPlayer->SetHeading(fHeading);
    pPlayer->SetPosition(position);
    pPlayer->m_ucInterior = static_cast<uint8_t>(iInterior);
    pPlayer->SetDimension(iDimension);
    if (!pManager->RegisterNetObject(pPlayer.Get()))
        return;
    pManager->SendCreatePacket(pClient, pPlayer.Get());
    pClient->SetPlayer(pPlayer.Get());
    pPlayer->OnSpawned();
}

} // namespace

void RegisterElementFactories(CGTAServerManager* pManager, ReflectedNamespace& game, ReflectedNamespace& global)
{
    game.Bind<&CreateVehicle>("createVehicle", "i|v", pManager);
    game.Bind<&CreateBlip>("createBlip", "iv|ii", pManager);
    game.Bind<&CreateBlipAttachedTo>("createBlipAttachedTo", "xi|iibb", pManager);
    game.Bind<&CreateFixture<CServerBuilding, ELEMENT_BUILDING>>("createBuilding", "i|v", pManager);
    game.Bind<&CreateFixture<CServerObject, ELEMENT_OBJECT>>("createObject", "i|v", pManager);
    game.Bind<&CreatePickup>("createPickup", "i|vi", pManager);
    game.Bind<&CreateSphere>("createSphere", "v|f", pManager);
    game.Bind<&CreatePed<CServerPlayer, ELEMENT_PLAYER, CServerPed::PED_TYPE_PLAYER>>("createPlayer", "i|v", pManager);
    game.Bind<&CreatePed<CServerPed, ELEMENT_PED, CServerPed::PED_TYPE_SPECIAL>>("createPed", "i|v", pManager);
    global.Bind<&SpawnPlayer>("spawnPlayer", "xv|fiii", pManager);
}
