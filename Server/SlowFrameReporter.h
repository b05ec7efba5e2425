// Tells the operator about frames whose body took too long (a script, a flood, a slow disk):
// one warning at most every ten seconds, with the longest such frame since the last one.
#pragma once

#include <cstdint>

class CSlowFrameReporter
{
public:
    static constexpr uint64_t THRESHOLD_MS = 100;
    static constexpr uint64_t INTERVAL_MS = 10000;

    // Main thread, after each frame body: its duration and the current time.
    void OnFrame(uint64_t durationMs, uint64_t nowMs);

private:
    uint64_t m_LongestMs = 0;
    uint32_t m_uiSlowFrames = 0;
    uint64_t m_LastWarningMs = 0;
    bool m_bWarned = false;
};
