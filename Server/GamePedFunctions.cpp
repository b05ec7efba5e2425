// The script members of Ped.
#include "GameScripting.h"

#include "Elements/ServerPed.h"
#include "Elements/ServerVehicle.h"
#include "Engine/Argument.h"

using namespace Corvane3D;
using namespace GameScripting;

namespace {

constexpr ClassSlot PED = &tGameClasses::m_pPed;

template <typename Read>
bool ReturnFromPed(CNativeState* pState, void* pData, Read read)
{
    CServerPed* pPed = nullptr;
    if (!GetThis(pState, pData, PED, &pPed))
        return false;
    read(pState->m_RVal, pPed);
    return true;
}

bool FunctionPedGetVehicle(CNativeState* pState, int32_t, void* pData)
{
    return ReturnFromPed(pState, pData, [](CReturnValue& r, CServerPed* p) {
        if (CNetObject* pVehicle = p->GetVehicle())
            r.AddObject(pVehicle);
        else
            r.AddNull();
    });
}

bool FunctionPedGetSeat(CNativeState* pState, int32_t, void* pData)
{
    return ReturnFromPed(pState, pData, [](CReturnValue& r, CServerPed* p) { r.AddNumber(p->GetSeat()); });
}

bool FunctionPedIsEnteringVehicle(CNativeState* pState, int32_t, void* pData)
{
    return ReturnFromPed(pState, pData, [](CReturnValue& r, CServerPed* p) {
        r.AddBoolean(p->m_iVehicleState == VEHICLE_STATE_ENTERING || p->m_iVehicleState == VEHICLE_STATE_ENTERING_DOOR);
    });
}

bool FunctionPedIsExitingVehicle(CNativeState* pState, int32_t, void* pData)
{
    return ReturnFromPed(
        pState, pData, [](CReturnValue& r, CServerPed* p) { r.AddBoolean(p->m_iVehicleState == VEHICLE_STATE_EXITING); });
}

// With null the ped leaves whatever it sat in.
bool FunctionPedWarpIntoVehicle(CNativeState* pState, int32_t, void* pData)
{
    CServerPed* pPed = nullptr;
    CServerVehicle* pVehicle = nullptr;
    uint8_t ucSeat = 0;
    if (!GetThis(pState, pData, PED, &pPed)
        || !pState->CheckClass(Manager(pData)->GetClasses().m_pVehicle, 0, true, &pVehicle)
        || !CheckOptional(pState, 1, ucSeat))
        return false;
    if (pVehicle)
        pPed->SetVehicleEnteringState(pVehicle, ucSeat, VEHICLE_STATE_IN);
    else
        pPed->SetVehicleEnteringState(nullptr, 0, VEHICLE_STATE_NONE);
    return true;
}

bool FunctionPedGiveWeapon(CNativeState* pState, int32_t, void* pData)
{
    CServerPed* pPed = nullptr;
    int32_t iWeapon = 0;
    int32_t iAmmunition = 0;
    bool bSetCurrent = false;
    if (!GetThis(pState, pData, PED, &pPed) || !pState->CheckNumber(0, iWeapon) || !pState->CheckNumber(1, iAmmunition)
        || !CheckOptionalBoolean(pState, 2, bSetCurrent))
        return false;
    pPed->GiveWeapon(static_cast<uint32_t>(iWeapon), static_cast<uint32_t>(iAmmunition), bSetCurrent);
    return true;
}

template <typename F, F CServerPed::*Field>
void AddPedField(CGTAServerManager* pManager, const char* szName, uint8_t tag)
{
    AddFieldProperty<CServerPed, F, Field, PED>(pManager, szName, tag, false);
}

} // namespace

void RegisterPedFunctions(CGTAServerManager* pManager, const tGameClasses& classes)
{
    ReflectedClass* pPed = classes.m_pPed;
    // The ped's skin is its model.
    pPed->AddProperty(pManager, "skin", ARGUMENT_INTEGER, FunctionEntityGetModelIndex, FunctionEntitySetModelIndex);
    pPed->AddProperty(pManager, "vehicle", ARGUMENT_OBJECT, FunctionPedGetVehicle, nullptr);
    pPed->AddProperty(pManager, "seat", ARGUMENT_INTEGER, FunctionPedGetSeat, nullptr);
    AddPedField<float, &CServerPed::m_fHealth>(pManager, "health", ARGUMENT_FLOAT);
    AddPedField<float, &CServerPed::m_fArmour>(pManager, "armour", ARGUMENT_FLOAT);
    AddPedField<uint16_t, &CServerPed::m_usWeapon>(pManager, "weapon", ARGUMENT_INTEGER);
    AddPedField<uint16_t, &CServerPed::m_usWeaponAmmunition>(pManager, "weaponAmmunition", ARGUMENT_INTEGER);
    AddPedField<uint16_t, &CServerPed::m_usWeaponClipAmmunition>(pManager, "weaponClipAmmunition", ARGUMENT_INTEGER);
    AddPedField<uint8_t, &CServerPed::m_ucWeaponState>(pManager, "weaponState", ARGUMENT_INTEGER);
    pPed->AddProperty(pManager, "isEnteringVehicle", ARGUMENT_BOOLEAN, FunctionPedIsEnteringVehicle, nullptr);
    pPed->AddProperty(pManager, "isExitingVehicle", ARGUMENT_BOOLEAN, FunctionPedIsExitingVehicle, nullptr);
    pPed->RegisterFunction("warpIntoVehicle", "txi", FunctionPedWarpIntoVehicle, pManager);
    pPed->RegisterFunction("giveWeapon", "tii|b", FunctionPedGiveWeapon, pManager);
}
