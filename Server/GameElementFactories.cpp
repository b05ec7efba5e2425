// The element factories of `gta` and spawnPlayer. Elements a script makes belong to its
// resource and go when the resource stops.
#include "GameScripting.h"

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

// The manager's new element as its concrete kind, held until the factory is done with it.
template <typename T>
Strong<T> Make(void* pData, int32_t type)
{
    return Strong<T>::Adopt(static_cast<T*>(Manager(pData)->Create(type)));
}

void Finish(CNativeState* pState, CNetObject* pObject)
{
    pState->m_RVal.AddObject(pObject);
}

bool CheckModelAndPosition(CNativeState* pState, int32_t& iModel, tVector3D& position)
{
    return pState->CheckNumber(0, iModel) && CheckOptionalVector(pState, 1, position);
}

bool FunctionCreateVehicle(CNativeState* pState, int32_t, void* pData)
{
    int32_t iModel = 0;
    tVector3D position;
    if (!CheckModelAndPosition(pState, iModel, position))
        return false;
    Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(pData, iModel == TRAIN_MODEL ? ELEMENT_TRAIN : ELEMENT_VEHICLE);
    GASSERT(pVehicle);
    if (!pVehicle)
        return false;
    pVehicle->SetModelIndex(iModel);
    Manager(pData)->RegisterNetObject(pVehicle.Get());
    pVehicle->SetResource(pState->m_pResource);
    pVehicle->SetPosition(position);
    Finish(pState, pVehicle.Get());
    return true;
}

// Peds and players spawn as soon as they exist.
bool CreatePed(CNativeState* pState, void* pData, int32_t type, int32_t iPedType, const char* szFailure)
{
    int32_t iModel = 0;
    tVector3D position;
    if (!CheckModelAndPosition(pState, iModel, position))
        return false;
    Strong<CServerPed> pPed = Make<CServerPed>(pData, type);
    if (!pPed)
        return pState->Error("%s", szFailure);
    pPed->m_iPedType = iPedType;
    pPed->SetModelIndex(iModel);
    pPed->SetPosition(position);
    pPed->SetResource(pState->m_pResource);
    Manager(pData)->RegisterNetObject(pPed.Get());
    pPed->OnSpawned();
    Finish(pState, pPed.Get());
    return true;
}

bool FunctionCreatePed(CNativeState* pState, int32_t, void* pData)
{
    return CreatePed(pState, pData, ELEMENT_PED, CServerPed::PED_TYPE_SPECIAL, "Failed to create ped");
}

bool FunctionCreatePlayer(CNativeState* pState, int32_t, void* pData)
{
    return CreatePed(pState, pData, ELEMENT_PLAYER, CServerPed::PED_TYPE_PLAYER, "Failed to create player");
}

template <int32_t Type>
bool FunctionCreateFixture(CNativeState* pState, int32_t, void* pData)
{
    int32_t iModel = 0;
    tVector3D position;
    if (!CheckModelAndPosition(pState, iModel, position))
        return false;
    Strong<CServerEntity> pEntity = Make<CServerEntity>(pData, Type);
    if (!pEntity)
        return pState->Error(Type == ELEMENT_OBJECT ? "Failed to create object" : "Failed to create building");
    pEntity->SetModelIndex(iModel);
    pEntity->SetPosition(position);
    pEntity->SetResource(pState->m_pResource);
    Manager(pData)->RegisterNetObject(pEntity.Get());
    Finish(pState, pEntity.Get());
    return true;
}

// The type is stored in 8 bits, so any number whose low byte is 0 would arrive as the invalid
// type 0: it is refused the same way.
bool FunctionCreatePickup(CNativeState* pState, int32_t, void* pData)
{
    uint32_t uiModel = 0;
    tVector3D position;
    uint8_t ucType = DEFAULT_PICKUP_TYPE;
    if (!pState->CheckNumber(0, uiModel) || !CheckOptionalVector(pState, 1, position) || !CheckOptional(pState, 2, ucType))
        return false;
    if (ucType == 0)
        return pState->Error("Pickup type 0 is invalid");
    Strong<CServerPickup> pPickup = Make<CServerPickup>(pData, ELEMENT_PICKUP);
    if (!pPickup)
        return pState->Error("Failed to create pickup");
    pPickup->m_iModel = static_cast<int32_t>(uiModel);
    pPickup->m_ucPickupType = ucType;
    pPickup->m_Position = position;
    pPickup->SetResource(pState->m_pResource);
    Manager(pData)->RegisterNetObject(pPickup.Get());
    Finish(pState, pPickup.Get());
    return true;
}

bool FunctionCreateSphere(CNativeState* pState, int32_t, void* pData)
{
    tVector3D position;
    float fRadius = DEFAULT_SPHERE_RADIUS;
    if (!pState->CheckVector3D(0, position) || !CheckOptional(pState, 1, fRadius))
        return false;
    Strong<CServerMarker> pMarker = Make<CServerMarker>(pData, ELEMENT_MARKER);
    if (!pMarker)
        return pState->Error("Failed to create marker");
    pMarker->m_Position = position;
    pMarker->m_fRadius = fRadius;
    pMarker->SetResource(pState->m_pResource);
    Manager(pData)->RegisterNetObject(pMarker.Get());
    Finish(pState, pMarker.Get());
    return true;
}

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

bool FunctionCreateBlip(CNativeState* pState, int32_t, void* pData)
{
    uint32_t uiIcon = 0;
    tVector3D position;
    uint32_t uiSize = DEFAULT_BLIP_SIZE;
    uint32_t uiColour = 0;
    if (!pState->CheckNumber(0, uiIcon) || !CheckOptionalVector(pState, 1, position) || !CheckOptional(pState, 2, uiSize)
        || !CheckOptional(pState, 3, uiColour))
        return false;
    Strong<CServerBlip> pBlip = Make<CServerBlip>(pData, ELEMENT_BLIP);
    if (!pBlip)
        return pState->Error("Failed to create blip");
    pBlip->m_Position = position;
    SetBlipLook(pBlip.Get(), uiIcon, uiSize, uiColour);
    Manager(pData)->RegisterNetObject(pBlip.Get());
    pBlip->SetResource(pState->m_pResource);
    Finish(pState, pBlip.Get());
    return true;
}

bool FunctionCreateBlipAttachedTo(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pElement = nullptr;
    uint32_t uiIcon = 0;
    uint32_t uiSize = DEFAULT_BLIP_SIZE;
    uint32_t uiColour = 0;
    bool bSwitch0 = true;
    bool bSwitch1 = false;
    if (!pState->CheckClass(Manager(pData)->m_pElementClass, 0, false, &pElement) || !pState->CheckNumber(1, uiIcon)
        || !CheckOptional(pState, 2, uiSize) || !CheckOptional(pState, 3, uiColour)
        || !CheckOptionalBoolean(pState, 4, bSwitch0) || !CheckOptionalBoolean(pState, 5, bSwitch1))
        return false;
    Strong<CServerBlip> pBlip = Make<CServerBlip>(pData, ELEMENT_BLIP);
    if (!pBlip)
        return pState->Error("Failed to create blip");
    pBlip->SetParent(pElement);
    pBlip->m_ucFlags = (bSwitch0 ? 1 : 0) | (bSwitch1 ? 2 : 0);
    SetBlipLook(pBlip.Get(), uiIcon, uiSize, uiColour);
    if (!Manager(pData)->RegisterNetObject(pBlip.Get()))
    {
        pBlip->SetParent(nullptr);
        return pState->Error("Failed to create blip");
    }
    pBlip->SetResource(pState->m_pResource);
    Finish(pState, pBlip.Get());
    return true;
}

// The client's old player goes; the new one reaches the client before anyone else, and only
// then becomes its player. It belongs to no resource: it lives as long as the client plays.
bool FunctionSpawnPlayer(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    tVector3D position;
    float fHeading = 0.0f;
    int32_t iModel = 0;
    int32_t iInterior = 0;
    int32_t iDimension = 0;
    if (!pState->CheckClass(Manager(pData)->m_pClientClass, 0, false, &pClient) || !pState->CheckVector3D(1, position)
        || !CheckOptional(pState, 2, fHeading) || !CheckOptional(pState, 3, iModel)
        || !CheckOptional(pState, 4, iInterior) || !CheckOptional(pState, 5, iDimension))
        return false;
    Strong<CNetMachine> pHold(pClient);
    pClient->DespawnPlayer();
    Strong<CServerPlayer> pPlayer = Make<CServerPlayer>(pData, ELEMENT_PLAYER);
    if (!pPlayer)
        return true;
    pPlayer->m_iModelIndex = iModel;
    pPlayer->SetSyncer(pClient, true);
    pPlayer->SetHeading(fHeading);
    pPlayer->SetPosition(position);
    pPlayer->m_ucInterior = static_cast<uint8_t>(iInterior);
    pPlayer->SetDimension(iDimension);
    if (!Manager(pData)->RegisterNetObject(pPlayer.Get()))
        return true;
    Manager(pData)->SendCreatePacket(pClient, pPlayer.Get());
    pClient->SetPlayer(pPlayer.Get());
    pPlayer->OnSpawned();
    return true;
}

} // namespace

void RegisterElementFactories(CGTAServerManager* pManager, ReflectedNamespace& game, ReflectedNamespace& global)
{
    game.RegisterFunction("createVehicle", "i|v", FunctionCreateVehicle, pManager);
    game.RegisterFunction("createBlip", "iv|ii", FunctionCreateBlip, pManager);
    game.RegisterFunction("createBlipAttachedTo", "xi|iibb", FunctionCreateBlipAttachedTo, pManager);
    game.RegisterFunction("createBuilding", "i|v", FunctionCreateFixture<ELEMENT_BUILDING>, pManager);
    game.RegisterFunction("createObject", "i|v", FunctionCreateFixture<ELEMENT_OBJECT>, pManager);
    game.RegisterFunction("createPickup", "i|vi", FunctionCreatePickup, pManager);
    game.RegisterFunction("createSphere", "v|f", FunctionCreateSphere, pManager);
    game.RegisterFunction("createPlayer", "i|v", FunctionCreatePlayer, pManager);
    game.RegisterFunction("createPed", "i|v", FunctionCreatePed, pManager);
    global.RegisterFunction("spawnPlayer", "xv|fiii", FunctionSpawnPlayer, pManager);
}
