// Fixed-step frame timing: each frame's raw delta is capped, scaled and accumulated into
// whole fixed steps.
#pragma once

#include <cstdint>

struct FrameTimeInfo
{
    uint32_t m_uiSteps = 0;
    double m_dStep = 1.0 / 60.0;
    double m_dDelta = 0.0;
    double m_dMaxDelta = 0.0625;
    double m_dTimeScale = 1.0;
};

class CFrameTimer
{
public:
    void Initialise(uint64_t frequency, uint64_t now);
    // Advances by the time since the previous frame, measured in counter units.
    const FrameTimeInfo& Advance(uint64_t now);
    const FrameTimeInfo& GetInfo() const { return m_Info; }
    double GetAccumulator() const { return m_dAccumulator; }

private:
    uint64_t m_Frequency = 1;
    uint64_t m_LastCounter = 0;
    double m_dAccumulator = 0.0;
    FrameTimeInfo m_Info;
};
