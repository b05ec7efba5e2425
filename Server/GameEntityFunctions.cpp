// The script members of Entity and Physical, and the element types the game natives know.
#include "GameScripting.h"

#include "Elements/ServerBlip.h"
#include "Elements/ServerEntity.h"
#include "Elements/ServerObject.h"
#include "Elements/ServerPed.h"
#include "Elements/ServerPickup.h"
#include "Elements/ServerVehicle.h"
#include "Engine/Argument.h"
#include "Engine/Scripting.h"

using namespace Corvane3D;
using namespace GameScripting;

void BindGameClassTypes(CScripting* pScripting, const tGameClasses& classes)
{
    pScripting->SetNativeClass<CServerEntity>(classes.m_pEntity);
    pScripting->SetNativeClass<CServerPhysical>(classes.m_pPhysical);
    pScripting->SetNativeClass<CServerPed>(classes.m_pPed);
    pScripting->SetNativeClass<CServerPlayer>(classes.m_pPlayer);
    pScripting->SetNativeClass<CServerVehicle>(classes.m_pVehicle);
    pScripting->SetNativeClass<CServerTrain>(classes.m_pTrain);
    pScripting->SetNativeClass<CServerBlip>(classes.m_pBlip);
    pScripting->SetNativeClass<CServerObject>(classes.m_pObject);
    pScripting->SetNativeClass<CServerBuilding>(classes.m_pBuilding);
    pScripting->SetNativeClass<CServerPickup>(classes.m_pPickup);
    pScripting->SetNativeClass<CServerMarker>(classes.m_pMarker);
}

int32_t GameScripting::GetModelIndex(This<CServerEntity> pEntity)
{
    return pEntity->m_iModelIndex;
}

void GameScripting::SetModelIndex(This<CServerEntity> pEntity, int32_t iModel)
{
    pEntity->SetModelIndex(iModel);
}

namespace {

constexpr ClassSlot ENTITY = &tGameClasses::m_pEntity;
constexpr ClassSlot PHYSICAL = &tGameClasses::m_pPhysical;

void SetInterior(This<CServerEntity> pEntity, uint8_t ucInterior)
{
    pEntity->SetInterior(ucInterior);
}

float GetHeading(This<CServerEntity> pEntity)
{
    return pEntity->GetHeading();
}

void SetHeading(This<CServerEntity> pEntity, float fHeading)
{
    pEntity->SetHeading(fHeading);
}

} // namespace

void RegisterEntityFunctions(CGTAServerManager* pManager, const tGameClasses& classes)
{
    ReflectedClass* pEntity = classes.m_pEntity;
    pEntity->BindProperty<&GetModelIndex, &SetModelIndex>(pManager, "modelIndex", ARGUMENT_INTEGER);
    pEntity->BindProperty<&GetField<CServerEntity, uint8_t, &CServerEntity::m_ucInterior>, &SetInterior>(
        pManager, "interior", ARGUMENT_INTEGER);
    AddFieldProperty<CServerEntity, tMatrix4x4, &CServerEntity::m_Matrix, ENTITY, WRITABLE>(
        pManager, "matrix", ARGUMENT_MATRIX4X4);
    pEntity->BindProperty<&GetHeading, &SetHeading>(pManager, "heading", ARGUMENT_FLOAT);
    AddFieldProperty<CServerPhysical, tVector3D, &CServerPhysical::m_Velocity, PHYSICAL, WRITABLE>(
        pManager, "velocity", ARGUMENT_VECTOR3D);
    AddFieldProperty<CServerPhysical, tVector3D, &CServerPhysical::m_TurnVelocity, PHYSICAL, WRITABLE>(
        pManager, "turnVelocity", ARGUMENT_VECTOR3D);
}
