#include "WorldScriptFunctions.h"

#include "World.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"

using namespace Corvane3D;

namespace {

using World = Data<CWorld>;

// ---- gta.time ----

double GetMinuteDuration(World pWorld)
{
    return pWorld->GetMinuteDuration();
}

void SetMinuteDuration(World pWorld, float fSeconds)
{
    pWorld->SetMinuteDuration(fSeconds);
}

int32_t GetHour(World pWorld)
{
    return pWorld->GetClock().GetHour();
}

void SetHour(World pWorld, int32_t hour)
{
    pWorld->GetClock().SetHour(hour);
    pWorld->MarkClockChanged();
}

int32_t GetMinute(World pWorld)
{
    return pWorld->GetClock().GetMinute();
}

void SetMinute(World pWorld, int32_t minute)
{
    pWorld->GetClock().SetMinute(minute);
    pWorld->MarkClockChanged();
}

double GetSecond(World pWorld)
{
    return pWorld->GetClock().GetSecond();
}

void SetSecond(World pWorld, double dSecond)
{
    pWorld->GetClock().SetSecond(dSecond);
    pWorld->MarkClockChanged();
}

int32_t GetDay(World pWorld)
{
    return pWorld->GetClock().GetDay();
}

// Clients count days themselves: the clock packet carries none, so nothing is sent.
void SetDay(World pWorld, int32_t day)
{
    pWorld->GetClock().SetDay(day);
}

// ---- gta ----

int32_t GetWeather(World pWorld)
{
    return pWorld->GetWeather();
}

void SetWeather(World pWorld, uint8_t weather)
{
    pWorld->SetWeather(weather, false);
}

void ForceWeather(World pWorld, uint8_t weather)
{
    pWorld->SetWeather(weather, true);
}

bool GetSSVBridgeEnabled(World pWorld)
{
    return pWorld->IsSSVBridgeEnabled();
}

void SetSSVBridgeEnabled(World pWorld, bool bEnabled)
{
    pWorld->SetSSVBridgeEnabled(bEnabled);
}

} // namespace

void RegisterWorldScriptFunctions(CWorld* pWorld, CScripting* pScripting)
{
    ReflectedNamespace* pGta = pScripting->m_Global.AddNamespace("gta");
    pGta->BindProperty<&GetWeather, &SetWeather>(pWorld, "weather", ARGUMENT_INTEGER);
    pGta->Bind<&ForceWeather>("forceWeather", "i", pWorld);
    pGta->BindProperty<&GetSSVBridgeEnabled, &SetSSVBridgeEnabled>(pWorld, "ssvBridgeEnabled", ARGUMENT_BOOLEAN);

    ReflectedNamespace* pTime = pGta->AddNamespace("time");
    pTime->BindProperty<&GetMinuteDuration, &SetMinuteDuration>(pWorld, "minuteDuration", ARGUMENT_INTEGER);
    pTime->BindProperty<&GetHour, &SetHour>(pWorld, "hour", ARGUMENT_INTEGER);
    pTime->BindProperty<&GetMinute, &SetMinute>(pWorld, "minute", ARGUMENT_INTEGER);
    pTime->BindProperty<&GetSecond, &SetSecond>(pWorld, "second", ARGUMENT_FLOAT);
    pTime->BindProperty<&GetDay, &SetDay>(pWorld, "day", ARGUMENT_FLOAT);
}
