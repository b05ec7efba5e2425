// The game's element manager: the net object manager that knows the game element kinds. It
// makes them (`Create`), gives them the server's stream distances and the game's paint table,
// and keeps the script classes and the spawn event they use. Main thread only.
#pragma once

#include <cstdint>

#include "ElementTypes.h"
#include "Multiplayer/NetObjectMgr.h"

class CVehicleColours;
struct tServerSettings;

namespace Corvane3D {
class CEventType;
class CScripting;
class ReflectedNamespace;
}

// The script classes of the game elements, in the `gta` namespace.
struct tGameClasses
{
    Corvane3D::ReflectedClass* m_pWorld = nullptr;
    Corvane3D::ReflectedClass* m_pEntity = nullptr;
    Corvane3D::ReflectedClass* m_pPhysical = nullptr;
    Corvane3D::ReflectedClass* m_pPed = nullptr;
    Corvane3D::ReflectedClass* m_pPlayer = nullptr;
    Corvane3D::ReflectedClass* m_pVehicle = nullptr;
    Corvane3D::ReflectedClass* m_pTrain = nullptr;
    Corvane3D::ReflectedClass* m_pBlip = nullptr;
    Corvane3D::ReflectedClass* m_pObject = nullptr;
    Corvane3D::ReflectedClass* m_pBuilding = nullptr;
    Corvane3D::ReflectedClass* m_pPickup = nullptr;
    Corvane3D::ReflectedClass* m_pMarker = nullptr;
    Corvane3D::ReflectedClass* m_pCarGenerator = nullptr;
};

class CGTAServerManager : public Corvane3D::CNetObjectMgr
{
public:
    // The settings give the game and the stream distances; they outlive the manager.
    CGTAServerManager(Corvane3D::CEventHandlers* pEvents, Corvane3D::CNetCompatibilityShim* pNetwork,
        Corvane3D::CNetMachines* pMachines, const tServerSettings& settings);

    // The `gta` namespace (also `game`), its element classes, the factories and spawnPlayer,
    // and the "OnPedSpawn" event. Once, after the base interface and before the engines
    // define their classes.
    void RegisterGameScriptInterface(Corvane3D::CScripting* pScripting);

    // A new element of the kind with its defaults, not yet registered; null for any other type.
    Corvane3D::CNetObject* Create(int32_t type) override;

    // Every registered element the resource owns goes, on every client.
    void DestroyResourceElements(Corvane3D::CResource* pResource);

    int32_t GetGame() const;
    // GTA IV and its episodes carry shorter vehicle, ped and player sync data.
    bool IsGameIV() const;
    const CVehicleColours* GetVehicleColours() const { return m_pVehicleColours; }
    void SetVehicleColours(const CVehicleColours* pColours) { m_pVehicleColours = pColours; }
    float GetPickupStreamInDistance() const { return m_fPickupStreamInDistance; }
    float GetPickupStreamOutDistance() const { return m_fPickupStreamOutDistance; }
    // Pickups created from now on take these distances; existing ones keep theirs.
    void SetPickupStreamDistances(float fIn, float fOut)
    {
        m_fPickupStreamInDistance = fIn;
        m_fPickupStreamOutDistance = fOut;
    }
    const tGameClasses& GetClasses() const { return m_Classes; }
    Corvane3D::CEventType* GetPedSpawnEvent() const { return m_pPedSpawnEvent; }

private:
    const tServerSettings& m_Settings;
    const CVehicleColours* m_pVehicleColours = nullptr;
    float m_fPickupStreamInDistance = 50.0f;
    float m_fPickupStreamOutDistance = 100.0f;
    tGameClasses m_Classes;
    Corvane3D::CEventType* m_pPedSpawnEvent = nullptr;
};
