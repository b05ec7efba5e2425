#include "WorldScriptFunctions.h"

#include "World.h"
#include "Engine/Scripting.h"

using namespace Corvane3D;

namespace {

CWorld* World(void* pData)
{
    return static_cast<CWorld*>(pData);
}

// ---- gta.time ----

bool FunctionGetMinuteDuration(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddNumber(World(pData)->GetMinuteDuration());
    return true;
}

bool FunctionSetMinuteDuration(CNativeState* pState, int32_t, void* pData)
{
    float fSeconds = 0.0f;
    if (!pState->CheckNumber(0, fSeconds))
        return false;
    World(pData)->SetMinuteDuration(fSeconds);
    return true;
}

bool FunctionGetHour(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddNumber(static_cast<int32_t>(World(pData)->GetClock().GetHour()));
    return true;
}

bool FunctionSetHour(CNativeState* pState, int32_t, void* pData)
{
    int32_t hour = 0;
    if (!pState->CheckNumber(0, hour))
        return false;
    World(pData)->GetClock().SetHour(hour);
    World(pData)->MarkClockChanged();
    return true;
}

bool FunctionGetMinute(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddNumber(static_cast<int32_t>(World(pData)->GetClock().GetMinute()));
    return true;
}

bool FunctionSetMinute(CNativeState* pState, int32_t, void* pData)
{
    int32_t minute = 0;
    if (!pState->CheckNumber(0, minute))
        return false;
    World(pData)->GetClock().SetMinute(minute);
    World(pData)->MarkClockChanged();
    return true;
}

bool FunctionGetSecond(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddNumber(World(pData)->GetClock().GetSecond());
    return true;
}

bool FunctionSetSecond(CNativeState* pState, int32_t, void* pData)
{
    double dSecond = 0.0;
    if (!pState->CheckNumber(0, dSecond))
        return false;
    World(pData)->GetClock().SetSecond(dSecond);
    World(pData)->MarkClockChanged();
    return true;
}

bool FunctionGetDay(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddNumber(World(pData)->GetClock().GetDay());
    return true;
}

// Clients count days themselves: the clock packet carries none, so nothing is sent.
bool FunctionSetDay(CNativeState* pState, int32_t, void* pData)
{
    int32_t day = 0;
    if (!pState->CheckNumber(0, day))
        return false;
    World(pData)->GetClock().SetDay(day);
    return true;
}

// ---- gta ----

bool FunctionGetWeather(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddNumber(static_cast<int32_t>(World(pData)->GetWeather()));
    return true;
}

bool FunctionSetWeather(CNativeState* pState, int32_t, void* pData)
{
    uint8_t weather = 0;
    if (!pState->CheckNumber(0, weather))
        return false;
    World(pData)->SetWeather(weather, false);
    return true;
}

bool FunctionForceWeather(CNativeState* pState, int32_t, void* pData)
{
    uint8_t weather = 0;
    if (!pState->CheckNumber(0, weather))
        return false;
    World(pData)->SetWeather(weather, true);
    return true;
}

bool FunctionGetSSVBridgeEnabled(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddBoolean(World(pData)->IsSSVBridgeEnabled());
    return true;
}

bool FunctionSetSSVBridgeEnabled(CNativeState* pState, int32_t, void* pData)
{
    bool bEnabled = false;
    if (!pState->CheckBoolean(0, bEnabled))
        return false;
    World(pData)->SetSSVBridgeEnabled(bEnabled);
    return true;
}

} // namespace

void RegisterWorldScriptFunctions(CWorld* pWorld, CScripting* pScripting)
{
    ReflectedNamespace* pGta = pScripting->m_Global.AddNamespace("gta");
    pGta->AddProperty(pWorld, "weather", ARGUMENT_INTEGER, FunctionGetWeather, FunctionSetWeather);
    pGta->RegisterFunction("forceWeather", "i", FunctionForceWeather, pWorld);
    pGta->AddProperty(pWorld, "ssvBridgeEnabled", ARGUMENT_BOOLEAN, FunctionGetSSVBridgeEnabled,
        FunctionSetSSVBridgeEnabled);

    ReflectedNamespace* pTime = pGta->AddNamespace("time");
    pTime->AddProperty(pWorld, "minuteDuration", ARGUMENT_INTEGER, FunctionGetMinuteDuration,
        FunctionSetMinuteDuration);
    pTime->AddProperty(pWorld, "hour", ARGUMENT_INTEGER, FunctionGetHour, FunctionSetHour);
    pTime->AddProperty(pWorld, "minute", ARGUMENT_INTEGER, FunctionGetMinute, FunctionSetMinute);
    pTime->AddProperty(pWorld, "second", ARGUMENT_FLOAT, FunctionGetSecond, FunctionSetSecond);
    pTime->AddProperty(pWorld, "day", ARGUMENT_FLOAT, FunctionGetDay, FunctionSetDay);
}
