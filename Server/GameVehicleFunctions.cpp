// The script members of Vehicle and Train.
#include "GameScripting.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "Elements/ServerPed.h"
#include "Elements/ServerVehicle.h"
#include "Engine/Argument.h"

using namespace Corvane3D;
using namespace GameScripting;

namespace {

constexpr ClassSlot VEHICLE = &tGameClasses::m_pVehicle;
constexpr ClassSlot TRAIN = &tGameClasses::m_pTrain;
// The default for the optional third and fourth RGB colours; omitted palette colours default to 0
// instead.
constexpr uint32_t OPAQUE_BLACK = 0xFF000000;

using Vehicle = This<CServerVehicle>;
using PaletteColour = Optional<uint8_t, 0>;
using RGBColour = Optional<uint32_t, OPAQUE_BLACK>;

bool GetLocked(Vehicle pVehicle)
{
    return pVehicle->IsLocked();
}

void SetLocked(Vehicle pVehicle, bool bLocked)
{
    // true maps to lock status 2 and false to 1. Other statuses can only be set through
    // lockedStatus, and reading `locked` goes through IsLocked rather than comparing the number.
    pVehicle->SetDoorsLocked(bLocked ? 2 : 1);
}

void SetLockedStatus(CNativeState& state, Vehicle pVehicle, uint8_t ucStatus)
{
    // A status above MAX_LOCKED_STATUS raises a script error and leaves the lock unchanged.
    if (ucStatus > CServerVehicle::MAX_LOCKED_STATUS)
    {
        state.Error("invalid vehicle lock status");
        return;
    }
    pVehicle->SetDoorsLocked(ucStatus);
}

void SetEngine(Vehicle pVehicle, bool bOn)
{
    pVehicle->SetEngine(bOn);
}

template <int Index>
uint8_t GetColour(Vehicle pVehicle)
{
    return pVehicle->m_Colours.m_rgucColours[Index];
}

// The RGB flag stays as it is: a script may prepare palette colours while RGB ones show.
template <int Index>
void SetColour(Vehicle pVehicle, uint8_t ucColour)
{
    // Writing the same value returns early, so ApplyColourChanges runs only on an actual change.
    if (pVehicle->m_Colours.m_rgucColours[Index] == ucColour)
        return;
    pVehicle->m_Colours.m_rgucColours[Index] = ucColour;
    pVehicle->ApplyColourChanges();
}

void SetColours(Vehicle pVehicle, uint8_t ucColour1, uint8_t ucColour2, PaletteColour ucColour3, PaletteColour ucColour4)
{
    const uint8_t rgucColours[4] = {ucColour1, ucColour2, ucColour3, ucColour4};
    tVehicleColours& colours = pVehicle->m_Colours;
    // This returns early only when the vehicle is already in palette mode with the same four
    // values. If RGB is showing, equal palette values still switch the mode and apply.
    if (!colours.m_bRGB && std::equal(std::begin(rgucColours), std::end(rgucColours), colours.m_rgucColours))
        return;
    std::copy(std::begin(rgucColours), std::end(rgucColours), colours.m_rgucColours);
    colours.m_bRGB = false;
    pVehicle->ApplyColourChanges();
}

void SetRGBColours(Vehicle pVehicle, uint32_t uiColour1, uint32_t uiColour2, RGBColour uiColour3, RGBColour uiColour4)
{
    const uint32_t rguiColours[4] = {uiColour1, uiColour2, uiColour3, uiColour4};
    tVehicleColours& colours = pVehicle->m_Colours;
    // This mirrors the palette case: equal RGB values in palette mode still switch to RGB and
    // apply.
    if (colours.m_bRGB && std::equal(std::begin(rguiColours), std::end(rguiColours), colours.m_rguiRGBColours))
        return;
    std::copy(std::begin(rguiColours), std::end(rguiColours), colours.m_rguiRGBColours);
    colours.m_bRGB = true;
    pVehicle->ApplyColourChanges();
}

void RandomiseColours(Vehicle pVehicle)
{
    pVehicle->RandomiseColours();
    // RandomiseColours leaves applying to the caller, so this call is what pushes the new colours.
    pVehicle->ApplyColourChanges();
}

void Fix(Vehicle pVehicle)
{
    pVehicle->Fix();
}

// Null for an empty seat.
CServerPed* GetOccupant(Vehicle pVehicle, int32_t iSeat)
{
    // The seat number is passed on without a range check here.
    return pVehicle->GetOccupant(iSeat);
}

std::vector<CServerPed*> GetOccupants(Vehicle pVehicle)
{
    std::vector<CServerPed*> occupants;
    // Empty seats are skipped, so a position in the result is not a seat number. Occupants in
    // seats 0 and 2 give a two-element list.
    for (int32_t i = 0; i < CServerVehicle::SEAT_COUNT; ++i)
    {
        if (CServerPed* pPed = pVehicle->GetOccupant(i))
            occupants.push_back(pPed);
    }
    return occupants;
}

void RegisterColours(CGTAServerManager* pManager, ReflectedClass* pVehicle)
{
    pVehicle->BindProperty<&GetColour<0>, &SetColour<0>>(pManager, "colour1", ARGUMENT_INTEGER);
    pVehicle->BindProperty<&GetColour<1>, &SetColour<1>>(pManager, "colour2", ARGUMENT_INTEGER);
    pVehicle->BindProperty<&GetColour<2>, &SetColour<2>>(pManager, "colour3", ARGUMENT_INTEGER);
    pVehicle->BindProperty<&GetColour<3>, &SetColour<3>>(pManager, "colour4", ARGUMENT_INTEGER);
    pVehicle->Bind<&SetColours>("setColours", "tii", pManager);
    // The signature matches setColours; only the defaults of the optional third and fourth colours
    // differ.
    pVehicle->Bind<&SetRGBColours>("setRGBColours", "tii", pManager);
    pVehicle->Bind<&RandomiseColours>("randomiseColours", "t", pManager);
}

template <typename F, F CServerTrain::*Field>
void AddTrainField(CGTAServerManager* pManager, const char* szName, uint8_t tag)
{
    // Unlike ped fields, train fields are WRITABLE, so each gets a SetField setter that writes the
    // member directly.
    AddFieldProperty<CServerTrain, F, Field, TRAIN, WRITABLE>(pManager, szName, tag);
}

void RegisterTrainFields(CGTAServerManager* pManager)
{
    // Each field is registered on the class the manager holds in the TRAIN slot.
    AddTrainField<uint8_t, &CServerTrain::m_ucTrack>(pManager, "track", ARGUMENT_INTEGER);
    AddTrainField<float, &CServerTrain::m_fTrackPosition>(pManager, "trackPosition", ARGUMENT_FLOAT);
    AddTrainField<float, &CServerTrain::m_fSpeed>(pManager, "speed", ARGUMENT_FLOAT);
    AddTrainField<bool, &CServerTrain::m_bDerailed>(pManager, "derailed", ARGUMENT_BOOLEAN);
    AddTrainField<bool, &CServerTrain::m_bHeadlights>(pManager, "headlights", ARGUMENT_BOOLEAN);
    AddTrainField<bool, &CServerTrain::m_bTaillights>(pManager, "taillights", ARGUMENT_BOOLEAN);
}

} // namespace

void RegisterVehicleFunctions(CGTAServerManager* pManager, const tGameClasses& classes)
{
    ReflectedClass* pVehicle = classes.m_pVehicle;
    pVehicle->BindProperty<&GetLocked, &SetLocked>(pManager, "locked", ARGUMENT_BOOLEAN);
    // Reading returns the raw m_iLockedStatus field, while writing goes through SetLockedStatus
    // and its range check.
    pVehicle->BindProperty<&GetField<CServerVehicle, int32_t, &CServerVehicle::m_iLockedStatus>, &SetLockedStatus>(
        pManager, "lockedStatus", ARGUMENT_INTEGER);
    // Reading returns m_bEngine directly, while writing goes through the vehicle's SetEngine.
    pVehicle->BindProperty<&GetField<CServerVehicle, bool, &CServerVehicle::m_bEngine>, &SetEngine>(
        pManager, "engine", ARGUMENT_BOOLEAN);
    RegisterColours(pManager, pVehicle);
    pVehicle->Bind<&Fix>("fix", "t", pManager);
    // strongGrip is a plain field: the setter assigns it with no call on the vehicle.
    AddFieldProperty<CServerVehicle, bool, &CServerVehicle::m_bStrongGrip, VEHICLE, WRITABLE>(
        pManager, "strongGrip", ARGUMENT_BOOLEAN);
    pVehicle->Bind<&GetOccupant>("getOccupant", "ti", pManager);
    pVehicle->Bind<&GetOccupants>("getOccupants", "t", pManager);
    // Train fields are registered here through the manager's own classes, not through the
    // `classes` argument.
    RegisterTrainFields(pManager);
}
