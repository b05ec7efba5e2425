// The script members of Vehicle and Train.
#include "GameScripting.h"

#include <algorithm>
#include <iterator>

#include "Elements/ServerPed.h"
#include "Elements/ServerVehicle.h"
#include "Engine/Argument.h"

using namespace Corvane3D;
using namespace GameScripting;

namespace {

constexpr ClassSlot VEHICLE = &tGameClasses::m_pVehicle;
constexpr ClassSlot TRAIN = &tGameClasses::m_pTrain;
constexpr uint32_t OPAQUE_BLACK = 0xFF000000;

bool GetVehicle(CNativeState* pState, void* pData, CServerVehicle** ppVehicle)
{
    return GetThis(pState, pData, VEHICLE, ppVehicle);
}

bool FunctionVehicleGetLocked(CNativeState* pState, int32_t, void* pData)
{
    CServerVehicle* pVehicle = nullptr;
    if (!GetVehicle(pState, pData, &pVehicle))
        return false;
    pState->m_RVal.AddBoolean(pVehicle->IsLocked());
    return true;
}

bool FunctionVehicleSetLocked(CNativeState* pState, int32_t, void* pData)
{
    CServerVehicle* pVehicle = nullptr;
    bool bLocked = false;
    if (!GetVehicle(pState, pData, &pVehicle) || !pState->CheckBoolean(0, bLocked))
        return false;
    pVehicle->SetDoorsLocked(bLocked ? 2 : 1);
    return true;
}

bool FunctionVehicleSetLockedStatus(CNativeState* pState, int32_t, void* pData)
{
    CServerVehicle* pVehicle = nullptr;
    uint8_t ucStatus = 0;
    if (!GetVehicle(pState, pData, &pVehicle) || !pState->CheckNumber(0, ucStatus))
        return false;
    if (ucStatus > CServerVehicle::MAX_LOCKED_STATUS)
        return pState->Error("invalid vehicle lock status");
    pVehicle->SetDoorsLocked(ucStatus);
    return true;
}

bool FunctionVehicleSetEngine(CNativeState* pState, int32_t, void* pData)
{
    CServerVehicle* pVehicle = nullptr;
    bool bOn = false;
    if (!GetVehicle(pState, pData, &pVehicle) || !pState->CheckBoolean(0, bOn))
        return false;
    pVehicle->SetEngine(bOn);
    return true;
}

template <int Index>
bool FunctionVehicleGetColour(CNativeState* pState, int32_t, void* pData)
{
    CServerVehicle* pVehicle = nullptr;
    if (!GetVehicle(pState, pData, &pVehicle))
        return false;
    pState->m_RVal.AddNumber(static_cast<int32_t>(pVehicle->m_Colours.m_rgucColours[Index]));
    return true;
}

// The RGB flag stays as it is: a script may prepare palette colours while RGB ones show.
template <int Index>
bool FunctionVehicleSetColour(CNativeState* pState, int32_t, void* pData)
{
    CServerVehicle* pVehicle = nullptr;
    uint8_t ucColour = 0;
    if (!GetVehicle(pState, pData, &pVehicle) || !pState->CheckNumber(0, ucColour))
        return false;
    if (pVehicle->m_Colours.m_rgucColours[Index] == ucColour)
        return true;
    pVehicle->m_Colours.m_rgucColours[Index] = ucColour;
    pVehicle->ApplyColourChanges();
    return true;
}

bool FunctionVehicleSetColours(CNativeState* pState, int32_t, void* pData)
{
    CServerVehicle* pVehicle = nullptr;
    uint8_t rgucColours[4] = {};
    if (!GetVehicle(pState, pData, &pVehicle) || !pState->CheckNumber(0, rgucColours[0])
        || !pState->CheckNumber(1, rgucColours[1]) || !CheckOptional(pState, 2, rgucColours[2])
        || !CheckOptional(pState, 3, rgucColours[3]))
        return false;
    tVehicleColours& colours = pVehicle->m_Colours;
    if (!colours.m_bRGB && std::equal(std::begin(rgucColours), std::end(rgucColours), colours.m_rgucColours))
        return true;
    std::copy(std::begin(rgucColours), std::end(rgucColours), colours.m_rgucColours);
    colours.m_bRGB = false;
    pVehicle->ApplyColourChanges();
    return true;
}

bool FunctionVehicleSetRGBColours(CNativeState* pState, int32_t, void* pData)
{
    CServerVehicle* pVehicle = nullptr;
    uint32_t rguiColours[4] = {0, 0, OPAQUE_BLACK, OPAQUE_BLACK};
    if (!GetVehicle(pState, pData, &pVehicle) || !pState->CheckNumber(0, rguiColours[0])
        || !pState->CheckNumber(1, rguiColours[1]) || !CheckOptional(pState, 2, rguiColours[2])
        || !CheckOptional(pState, 3, rguiColours[3]))
        return false;
    tVehicleColours& colours = pVehicle->m_Colours;
    if (colours.m_bRGB && std::equal(std::begin(rguiColours), std::end(rguiColours), colours.m_rguiRGBColours))
        return true;
    std::copy(std::begin(rguiColours), std::end(rguiColours), colours.m_rguiRGBColours);
    colours.m_bRGB = true;
    pVehicle->ApplyColourChanges();
    return true;
}

bool FunctionVehicleRandomiseColours(CNativeState* pState, int32_t, void* pData)
{
    CServerVehicle* pVehicle = nullptr;
    if (!GetVehicle(pState, pData, &pVehicle))
        return false;
    pVehicle->RandomiseColours();
    pVehicle->ApplyColourChanges();
    return true;
}

bool FunctionVehicleFix(CNativeState* pState, int32_t, void* pData)
{
    CServerVehicle* pVehicle = nullptr;
    if (!GetVehicle(pState, pData, &pVehicle))
        return false;
    pVehicle->Fix();
    return true;
}

bool FunctionVehicleGetOccupant(CNativeState* pState, int32_t, void* pData)
{
    CServerVehicle* pVehicle = nullptr;
    int32_t iSeat = 0;
    if (!GetVehicle(pState, pData, &pVehicle) || !pState->CheckNumber(0, iSeat))
        return false;
    if (CServerPed* pPed = pVehicle->GetOccupant(iSeat))
        pState->m_RVal.AddObject(pPed);
    else
        pState->m_RVal.AddNull();
    return true;
}

bool FunctionVehicleGetOccupants(CNativeState* pState, int32_t, void* pData)
{
    CServerVehicle* pVehicle = nullptr;
    if (!GetVehicle(pState, pData, &pVehicle))
        return false;
    Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    for (int32_t i = 0; i < CServerVehicle::SEAT_COUNT; ++i)
    {
        if (CServerPed* pPed = pVehicle->GetOccupant(i))
            pArray->AddObject(pPed);
    }
    pState->m_RVal.Append(pArray.Detach());
    return true;
}

void RegisterColours(CGTAServerManager* pManager, ReflectedClass* pVehicle)
{
    pVehicle->AddProperty(pManager, "colour1", ARGUMENT_INTEGER, FunctionVehicleGetColour<0>, FunctionVehicleSetColour<0>);
    pVehicle->AddProperty(pManager, "colour2", ARGUMENT_INTEGER, FunctionVehicleGetColour<1>, FunctionVehicleSetColour<1>);
    pVehicle->AddProperty(pManager, "colour3", ARGUMENT_INTEGER, FunctionVehicleGetColour<2>, FunctionVehicleSetColour<2>);
    pVehicle->AddProperty(pManager, "colour4", ARGUMENT_INTEGER, FunctionVehicleGetColour<3>, FunctionVehicleSetColour<3>);
    pVehicle->RegisterFunction("setColours", "tii", FunctionVehicleSetColours, pManager);
    pVehicle->RegisterFunction("setRGBColours", "tii", FunctionVehicleSetRGBColours, pManager);
    pVehicle->RegisterFunction("randomiseColours", "t", FunctionVehicleRandomiseColours, pManager);
}

void RegisterTrainFields(CGTAServerManager* pManager)
{
    AddFieldProperty<CServerTrain, uint8_t, &CServerTrain::m_ucTrack, TRAIN>(pManager, "track", ARGUMENT_INTEGER, true);
    AddFieldProperty<CServerTrain, float, &CServerTrain::m_fTrackPosition, TRAIN>(
        pManager, "trackPosition", ARGUMENT_FLOAT, true);
    AddFieldProperty<CServerTrain, float, &CServerTrain::m_fSpeed, TRAIN>(pManager, "speed", ARGUMENT_FLOAT, true);
    AddFieldProperty<CServerTrain, bool, &CServerTrain::m_bDerailed, TRAIN>(pManager, "derailed", ARGUMENT_BOOLEAN, true);
    AddFieldProperty<CServerTrain, bool, &CServerTrain::m_bHeadlights, TRAIN>(
        pManager, "headlights", ARGUMENT_BOOLEAN, true);
    AddFieldProperty<CServerTrain, bool, &CServerTrain::m_bTaillights, TRAIN>(
        pManager, "taillights", ARGUMENT_BOOLEAN, true);
}

} // namespace

void RegisterVehicleFunctions(CGTAServerManager* pManager, const tGameClasses& classes)
{
    ReflectedClass* pVehicle = classes.m_pVehicle;
    pVehicle->AddProperty(pManager, "locked", ARGUMENT_BOOLEAN, FunctionVehicleGetLocked, FunctionVehicleSetLocked);
    pVehicle->AddProperty(pManager, "lockedStatus", ARGUMENT_INTEGER,
        FunctionGetField<CServerVehicle, int32_t, &CServerVehicle::m_iLockedStatus, VEHICLE>,
        FunctionVehicleSetLockedStatus);
    pVehicle->AddProperty(pManager, "engine", ARGUMENT_BOOLEAN,
        FunctionGetField<CServerVehicle, bool, &CServerVehicle::m_bEngine, VEHICLE>, FunctionVehicleSetEngine);
    RegisterColours(pManager, pVehicle);
    pVehicle->RegisterFunction("fix", "t", FunctionVehicleFix, pManager);
    AddFieldProperty<CServerVehicle, bool, &CServerVehicle::m_bStrongGrip, VEHICLE>(
        pManager, "strongGrip", ARGUMENT_BOOLEAN, true);
    pVehicle->RegisterFunction("getOccupant", "ti", FunctionVehicleGetOccupant, pManager);
    pVehicle->RegisterFunction("getOccupants", "t", FunctionVehicleGetOccupants, pManager);
    RegisterTrainFields(pManager);
}
