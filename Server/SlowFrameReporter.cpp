#include "SlowFrameReporter.h"

#include "Engine/Context.h"

using namespace Corvane3D;

void CSlowFrameReporter::OnFrame(uint64_t durationMs, uint64_t nowMs)
{
    if (durationMs > THRESHOLD_MS)
    {
        ++m_uiSlowFrames;
        if (durationMs > m_LongestMs)
            m_LongestMs = durationMs;
    }
    if (m_uiSlowFrames == 0 || (m_bWarned && nowMs - m_LastWarningMs < INTERVAL_MS))
        return;
    Context::Get()->LogWarn("Slow frame: %llu ms (the longest of %u frames over %llu ms since the last warning)",
        static_cast<unsigned long long>(m_LongestMs), m_uiSlowFrames, static_cast<unsigned long long>(THRESHOLD_MS));
    m_bWarned = true;
    m_LastWarningMs = nowMs;
    m_LongestMs = 0;
    m_uiSlowFrames = 0;
}
