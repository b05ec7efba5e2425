#include "FrameTimer.h"

#include <algorithm>
#include <cmath>

void CFrameTimer::Initialise(uint64_t frequency, uint64_t now)
{
    m_Frequency = frequency ? frequency : 1;
    m_LastCounter = now;
    m_dAccumulator = 0.0;
    m_Info = FrameTimeInfo();
}

// A stall longer than the largest accepted delta counts as that delta, so timers and scripts
// never see a huge jump after the process was paused.
const FrameTimeInfo& CFrameTimer::Advance(uint64_t now)
{
    uint64_t elapsed = now >= m_LastCounter ? now - m_LastCounter : 0;
    m_LastCounter = now;
    double dRaw = static_cast<double>(elapsed) / static_cast<double>(m_Frequency);
    double dDelta = m_Info.m_dTimeScale * std::min(m_Info.m_dMaxDelta, dRaw);
    m_dAccumulator += dDelta;
    double dSteps = std::floor(m_dAccumulator / m_Info.m_dStep);
    m_dAccumulator -= dSteps * m_Info.m_dStep;
    m_Info.m_uiSteps = static_cast<uint32_t>(dSteps);
    m_Info.m_dDelta = dDelta;
    return m_Info;
}
