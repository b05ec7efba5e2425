// The script members of Ped.
#include "GameScripting.h"

#include "Elements/ServerPed.h"
#include "Elements/ServerVehicle.h"
#include "Engine/Argument.h"

using namespace Corvane3D;
using namespace GameScripting;

namespace {

// Registration reads the ped class through this member slot of the manager's tGameClasses when it
// runs, not through the `classes` argument.
constexpr ClassSlot PED = &tGameClasses::m_pPed;

CNetObject* GetVehicle(This<CServerPed> pPed)
{
    return pPed->GetVehicle();
}

int32_t GetSeat(This<CServerPed> pPed)
{
    return pPed->GetSeat();
}

bool IsEnteringVehicle(This<CServerPed> pPed)
{
    // Entering covers two states, ENTERING and ENTERING_DOOR, while exiting has only one, so a ped
    // at the door already reports isEnteringVehicle as true.
    return pPed->m_iVehicleState == VEHICLE_STATE_ENTERING || pPed->m_iVehicleState == VEHICLE_STATE_ENTERING_DOOR;
}

bool IsExitingVehicle(This<CServerPed> pPed)
{
    return pPed->m_iVehicleState == VEHICLE_STATE_EXITING;
}

// With null the ped leaves whatever it sat in.
void WarpIntoVehicle(This<CServerPed> pPed, Nullable<CServerVehicle> pVehicle, Optional<uint8_t, 0> ucSeat)
{
    // With a vehicle, the ped goes straight to VEHICLE_STATE_IN and skips the entering states; the
    // seat is 0 when the script omits it.
    if (pVehicle)
        pPed->SetVehicleEnteringState(pVehicle, ucSeat, VEHICLE_STATE_IN);
    else
        pPed->SetVehicleEnteringState(nullptr, 0, VEHICLE_STATE_NONE);
}

void GiveWeapon(This<CServerPed> pPed, int32_t iWeapon, int32_t iAmmunition, Optional<bool, false> bSetCurrent)
{
    // The script integers are cast to uint32_t, so a negative number wraps around; for example, -1
    // becomes 4294967295.
    pPed->GiveWeapon(static_cast<uint32_t>(iWeapon), static_cast<uint32_t>(iAmmunition), bSetCurrent);
}

// The slot is fixed to PED and the flag to READ_ONLY, so each ped field registered through this
// gets a getter only, and scripts cannot assign health, armour or the weapon fields.
template <typename F, F CServerPed::*Field>
void AddPedField(CGTAServerManager* pManager, const char* szName, uint8_t tag)
{
    AddFieldProperty<CServerPed, F, Field, PED, READ_ONLY>(pManager, szName, tag);
}

} // namespace

void RegisterPedFunctions(CGTAServerManager* pManager, const tGameClasses& classes)
{
    ReflectedClass* pPed = classes.m_pPed;
    // The ped's skin is its model.
    pPed->BindProperty<&GetModelIndex, &SetModelIndex>(pManager, "skin", ARGUMENT_INTEGER);
    // This property has no setter; the ped's vehicle changes through warpIntoVehicle.
    pPed->BindProperty<&GetVehicle>(pManager, "vehicle", ARGUMENT_OBJECT);
    pPed->BindProperty<&GetSeat>(pManager, "seat", ARGUMENT_INTEGER);
    AddPedField<float, &CServerPed::m_fHealth>(pManager, "health", ARGUMENT_FLOAT);
    AddPedField<float, &CServerPed::m_fArmour>(pManager, "armour", ARGUMENT_FLOAT);
    AddPedField<uint16_t, &CServerPed::m_usWeapon>(pManager, "weapon", ARGUMENT_INTEGER);
    AddPedField<uint16_t, &CServerPed::m_usWeaponAmmunition>(pManager, "weaponAmmunition", ARGUMENT_INTEGER);
    AddPedField<uint16_t, &CServerPed::m_usWeaponClipAmmunition>(pManager, "weaponClipAmmunition", ARGUMENT_INTEGER);
    AddPedField<uint8_t, &CServerPed::m_ucWeaponState>(pManager, "weaponState", ARGUMENT_INTEGER);
    pPed->BindProperty<&IsEnteringVehicle>(pManager, "isEnteringVehicle", ARGUMENT_BOOLEAN);
    pPed->BindProperty<&IsExitingVehicle>(pManager, "isExitingVehicle", ARGUMENT_BOOLEAN);
    pPed->Bind<&WarpIntoVehicle>("warpIntoVehicle", "txi", pManager);
    pPed->Bind<&GiveWeapon>("giveWeapon", "tii|b", pManager);
}
