#include "TestClient/WorldModel.h"

#include <sstream>

#include "Engine/Stream.h"

using namespace Corvane3D;

namespace {

enum : uint32_t
{
    CLOCK = 103,
    WEATHER = 104,
    CAMERA_FADE = 108,
    TIMER = 109,
    BRIDGE = 110,
    MINUTE_DURATION = 130,
};

} // namespace

bool CWorldModel::Apply(uint32_t id, Stream* pStream)
{
    switch (id)
    {
    case CLOCK:
        if (pStream->ReadUInt8(m_ucHour) && pStream->ReadUInt8(m_ucMinute) && pStream->ReadUInt16(m_usProgress))
            ++m_uiClockCount;
        return true;
    case WEATHER:
    {
        uint8_t forced = 0;
        if (pStream->ReadUInt8(forced) && pStream->ReadUInt8(m_ucWeather))
        {
            m_bWeatherForced = forced != 0;
            ++m_uiWeatherCount;
        }
        return true;
    }
    case CAMERA_FADE:
    {
        uint8_t fadeIn = 0;
        tCameraFade fade;
        if (pStream->ReadUInt8(fadeIn) && pStream->ReadFloat(fade.m_fDuration) && pStream->ReadUInt32(fade.m_uiColour))
        {
            fade.m_bFadeIn = fadeIn != 0;
            m_Fades.push_back(fade);
        }
        return true;
    }
    case TIMER:
        if (pStream->ReadUInt64(m_uiTimer))
            ++m_uiTimerCount;
        return true;
    case BRIDGE:
        if (pStream->ReadUInt64(m_uiBridge))
            ++m_uiBridgeCount;
        return true;
    case MINUTE_DURATION:
        if (pStream->ReadInt32(m_iMinuteDurationMs))
            ++m_uiMinuteDurationCount;
        return true;
    default:
        return false;
    }
}

std::string CWorldModel::Describe(uint32_t id, Stream* pStream)
{
    CWorldModel model;
    if (!model.Apply(id, pStream))
        return {};
    std::ostringstream text;
    switch (id)
    {
    case CLOCK:
        text << ": clock " << int(model.m_ucHour) << ":" << int(model.m_ucMinute) << " progress " << model.m_usProgress;
        break;
    case WEATHER:
        text << ": weather " << int(model.m_ucWeather) << (model.m_bWeatherForced ? " forced" : "");
        break;
    case CAMERA_FADE:
        if (!model.m_Fades.empty())
            text << ": camera fade " << (model.m_Fades[0].m_bFadeIn ? "in" : "out") << " over "
                 << model.m_Fades[0].m_fDuration << " s, colour " << std::hex << model.m_Fades[0].m_uiColour;
        break;
    case TIMER:
        text << ": timer " << model.m_uiTimer;
        break;
    case BRIDGE:
        text << ": bridge " << model.m_uiBridge;
        break;
    default:
        text << ": minute lasts " << model.m_iMinuteDurationMs << " ms";
        break;
    }
    return text.str();
}
