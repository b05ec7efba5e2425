// The script members of Entity and Physical.
#include "GameScripting.h"

#include "Elements/ServerEntity.h"
#include "Engine/Argument.h"

using namespace Corvane3D;
using namespace GameScripting;

bool GameScripting::FunctionEntityGetModelIndex(CNativeState* pState, int32_t iCount, void* pData)
{
    return FunctionGetField<CServerEntity, int32_t, &CServerEntity::m_iModelIndex, &tGameClasses::m_pEntity>(
        pState, iCount, pData);
}

bool GameScripting::FunctionEntitySetModelIndex(CNativeState* pState, int32_t, void* pData)
{
    CServerEntity* pEntity = nullptr;
    int32_t iModel = 0;
    if (!GetThis(pState, pData, &tGameClasses::m_pEntity, &pEntity) || !pState->CheckNumber(0, iModel))
        return false;
    pEntity->SetModelIndex(iModel);
    return true;
}

namespace {

bool FunctionEntitySetInterior(CNativeState* pState, int32_t, void* pData)
{
    CServerEntity* pEntity = nullptr;
    uint8_t ucInterior = 0;
    if (!GetThis(pState, pData, &tGameClasses::m_pEntity, &pEntity) || !pState->CheckNumber(0, ucInterior))
        return false;
    pEntity->SetInterior(ucInterior);
    return true;
}

bool FunctionEntityGetHeading(CNativeState* pState, int32_t, void* pData)
{
    CServerEntity* pEntity = nullptr;
    if (!GetThis(pState, pData, &tGameClasses::m_pEntity, &pEntity))
        return false;
    pState->m_RVal.AddNumber(pEntity->GetHeading());
    return true;
}

bool FunctionEntitySetHeading(CNativeState* pState, int32_t, void* pData)
{
    CServerEntity* pEntity = nullptr;
    float fHeading = 0.0f;
    if (!GetThis(pState, pData, &tGameClasses::m_pEntity, &pEntity) || !pState->CheckNumber(0, fHeading))
        return false;
    pEntity->SetHeading(fHeading);
    return true;
}

} // namespace

void RegisterEntityFunctions(CGTAServerManager* pManager, const tGameClasses& classes)
{
    ReflectedClass* pEntity = classes.m_pEntity;
    pEntity->AddProperty(pManager, "modelIndex", ARGUMENT_INTEGER, FunctionEntityGetModelIndex, FunctionEntitySetModelIndex);
    pEntity->AddProperty(pManager, "interior", ARGUMENT_INTEGER,
        FunctionGetField<CServerEntity, uint8_t, &CServerEntity::m_ucInterior, &tGameClasses::m_pEntity>,
        FunctionEntitySetInterior);
    AddFieldProperty<CServerEntity, tMatrix4x4, &CServerEntity::m_Matrix, &tGameClasses::m_pEntity>(
        pManager, "matrix", ARGUMENT_MATRIX4X4, true);
    pEntity->AddProperty(pManager, "heading", ARGUMENT_FLOAT, FunctionEntityGetHeading, FunctionEntitySetHeading);
    AddFieldProperty<CServerPhysical, tVector3D, &CServerPhysical::m_Velocity, &tGameClasses::m_pPhysical>(
        pManager, "velocity", ARGUMENT_VECTOR3D, true);
    AddFieldProperty<CServerPhysical, tVector3D, &CServerPhysical::m_TurnVelocity, &tGameClasses::m_pPhysical>(
        pManager, "turnVelocity", ARGUMENT_VECTOR3D, true);
}
