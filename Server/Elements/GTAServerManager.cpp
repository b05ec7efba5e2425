#include "GTAServerManager.h"

#include "GameIdentifiers.h"
#include "GameScripting.h"
#include "ServerBlip.h"
#include "ServerObject.h"
#include "ServerPed.h"
#include "ServerPickup.h"
#include "ServerSettings.h"
#include "ServerVehicle.h"
#include "Engine/Scripting.h"
#include "Scripting/EventHandlers.h"

using namespace Corvane3D;

namespace {

// The replication flags each kind starts with, on top of the base defaults, and whether it
// streams at the pickup distances.
struct tKindDefaults
{
    int32_t m_iType;
    uint16_t m_usSet;
    uint16_t m_usCleared;
    bool m_bPickupDistances;
};

constexpr uint16_t SYNCED = NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC | NETOBJECT_DISTANCE_STREAMING;
constexpr uint16_t UNSYNCED = NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC;

const tKindDefaults KIND_DEFAULTS[] = {
    {ELEMENT_ENTITY, SYNCED, 0, false},
    {ELEMENT_PED, SYNCED, 0, false},
    {ELEMENT_PLAYER, SYNCED | NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, 0, false},
    {ELEMENT_VEHICLE, SYNCED, 0, false},
    // Trains run the whole track: every client keeps them, the syncer above all.
    {ELEMENT_TRAIN, UNSYNCED | NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, NETOBJECT_DISTANCE_STREAMING, false},
    {ELEMENT_OBJECT, NETOBJECT_DISTANCE_STREAMING, UNSYNCED, false},
    {ELEMENT_BUILDING, NETOBJECT_DISTANCE_STREAMING, UNSYNCED, false},
    // An attached blip is where its parent is: it has nothing of its own to sync.
    {ELEMENT_BLIP, NETOBJECT_SEND_SYNC | NETOBJECT_DISTANCE_STREAMING | NETOBJECT_ONLY_SYNC_IF_DETACHED,
        NETOBJECT_FIND_SYNCER, false},
    {ELEMENT_PICKUP, NETOBJECT_DISTANCE_STREAMING, UNSYNCED, true},
    {ELEMENT_MARKER, NETOBJECT_DISTANCE_STREAMING, UNSYNCED, false},
};

} // namespace

CGTAServerManager::CGTAServerManager(CEventHandlers* pEvents, CNetCompatibilityShim* pNetwork, CNetMachines* pMachines,
    const tServerSettings& settings)
    : CNetObjectMgr(true, pEvents, pNetwork, pMachines), m_Settings(settings)
{
    if (pEvents)
        m_pPedSpawnEvent = pEvents->CreateEventType("OnPedSpawn", "Called when a ped spawns", 1, false);
}

int32_t CGTAServerManager::GetGame() const
{
    return m_Settings.m_iGame;
}

bool CGTAServerManager::IsGameIV() const
{
    return m_Settings.m_iGame == GAME_GTA_IV || m_Settings.m_iGame == GAME_GTA_IV_EFLC;
}

CNetObject* CGTAServerManager::Create(int32_t type)
{
    const tKindDefaults* pDefaults = nullptr;
    for (const tKindDefaults& defaults : KIND_DEFAULTS)
    {
        if (defaults.m_iType == type)
            pDefaults = &defaults;
    }
    if (!pDefaults)
        return nullptr;
    CNetObject* pObject = nullptr;
    ReflectedClass* pClass = nullptr;
    switch (type)
    {
    case ELEMENT_ENTITY: pObject = new CServerEntity(this, type), pClass = m_Classes.m_pEntity; break;
    case ELEMENT_PED: pObject = new CServerPed(this, type), pClass = m_Classes.m_pPed; break;
    case ELEMENT_PLAYER: pObject = new CServerPlayer(this, type), pClass = m_Classes.m_pPlayer; break;
    case ELEMENT_VEHICLE: pObject = new CServerVehicle(this, type), pClass = m_Classes.m_pVehicle; break;
    case ELEMENT_TRAIN: pObject = new CServerTrain(this, type), pClass = m_Classes.m_pTrain; break;
    case ELEMENT_OBJECT: pObject = new CServerObject(this, type), pClass = m_Classes.m_pObject; break;
    case ELEMENT_BUILDING: pObject = new CServerBuilding(this, type), pClass = m_Classes.m_pBuilding; break;
    case ELEMENT_BLIP: pObject = new CServerBlip(this, type), pClass = m_Classes.m_pBlip; break;
    case ELEMENT_PICKUP: pObject = new CServerPickup(this, type), pClass = m_Classes.m_pPickup; break;
    case ELEMENT_MARKER: pObject = new CServerMarker(this, type), pClass = m_Classes.m_pMarker; break;
    default: return nullptr;
    }
    if (pClass)
        pObject->SetReflectedClass(pClass);
    pObject->SetFlag(pDefaults->m_usSet, true);
    pObject->SetFlag(pDefaults->m_usCleared, false);
    pObject->m_fStreamInDistance = pDefaults->m_bPickupDistances ? m_fPickupStreamInDistance : m_Settings.m_fStreamInDistance;
    pObject->m_fStreamOutDistance =
        pDefaults->m_bPickupDistances ? m_fPickupStreamOutDistance : m_Settings.m_fStreamOutDistance;
    return pObject;
}

void CGTAServerManager::DestroyResourceElements(CResource* pResource)
{
    if (!pResource)
        return;
    for (int32_t slot = 0; slot < MAX_OBJECTS; ++slot)
    {
        CNetObject* pObject = GetObjectInSlot(slot);
        if (pObject && pObject->GetResource() == pResource)
            DestroyObject(pObject, true, true);
    }
}

// ---- script interface ----

void CGTAServerManager::RegisterGameScriptInterface(CScripting* pScripting)
{
    ReflectedNamespace* pGame = pScripting->m_Global.AddNamespace("gta");
    pGame->SetAlias("game");
    ReflectedClass* pElement = m_pElementClass;
    auto classNamed = [pGame](const char* szName, ReflectedClass* pParent) {
        ReflectedClass* pExisting = nullptr;
        for (ReflectedClass* pClass : pGame->m_Classes)
        {
            if (std::string(pClass->GetName()) == szName)
                pExisting = pClass;
        }
        return pExisting ? pExisting : pGame->NewClass(szName, pParent);
    };
    m_Classes.m_pWorld = classNamed("World", nullptr);
    m_Classes.m_pEntity = pGame->NewClass("Entity", pElement);
    m_Classes.m_pPhysical = pGame->NewClass("Physical", m_Classes.m_pEntity);
    m_Classes.m_pPed = pGame->NewClass("Ped", m_Classes.m_pPhysical);
    m_Classes.m_pPlayer = pGame->NewClass("Player", m_Classes.m_pPed);
    m_Classes.m_pVehicle = pGame->NewClass("Vehicle", m_Classes.m_pPhysical);
    m_Classes.m_pTrain = pGame->NewClass("Train", m_Classes.m_pVehicle);
    m_Classes.m_pBlip = pGame->NewClass("Blip", pElement);
    m_Classes.m_pObject = pGame->NewClass("Object", m_Classes.m_pPhysical);
    m_Classes.m_pBuilding = pGame->NewClass("Building", m_Classes.m_pEntity);
    m_Classes.m_pPickup = pGame->NewClass("Pickup", pElement);
    m_Classes.m_pMarker = pGame->NewClass("Marker", pElement);
    m_Classes.m_pCarGenerator = pGame->NewClass("CarGenerator", pElement);
    BindGameClassTypes(pScripting, m_Classes);
    RegisterEntityFunctions(this, m_Classes);
    RegisterPedFunctions(this, m_Classes);
    RegisterVehicleFunctions(this, m_Classes);
    RegisterElementFactories(this, *pGame, pScripting->m_Global);
}
