// What a test client knows of the server's world: the last clock, weather, timer, bridge and
// minute duration it was sent, and how many of each arrived; and every camera fade, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane3D {
class Stream;
}

struct tCameraFade
{
    bool m_bFadeIn = false;
    float m_fDuration = 0.0f;
    uint32_t m_uiColour = 0;
};

class CWorldModel
{
public:
    // True when the packet id is one of the world packets (it is then applied).
    bool Apply(uint32_t id, Corvane3D::Stream* pStream);
    // A readable line for a world packet; empty for other ids.
    static std::string Describe(uint32_t id, Corvane3D::Stream* pStream);

    uint8_t m_ucHour = 0;
    uint8_t m_ucMinute = 0;
    uint16_t m_usProgress = 0;
    bool m_bWeatherForced = false;
    uint8_t m_ucWeather = 0;
    uint64_t m_uiTimer = 0;
    uint64_t m_uiBridge = 0;
    int32_t m_iMinuteDurationMs = 0;
    uint32_t m_uiClockCount = 0;
    uint32_t m_uiWeatherCount = 0;
    uint32_t m_uiTimerCount = 0;
    uint32_t m_uiBridgeCount = 0;
    uint32_t m_uiMinuteDurationCount = 0;
    std::vector<tCameraFade> m_Fades;
};
