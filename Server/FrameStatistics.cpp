#include "FrameStatistics.h"

#include <algorithm>
#include <limits>
#include <vector>

void CFrameStatistics::Add(uint64_t uMicroseconds, uint64_t nowMs)
{
    double dSeconds = static_cast<double>(uMicroseconds) / 1e6;
    auto it = std::lower_bound(BUCKET_BOUNDS.begin(), BUCKET_BOUNDS.end(), dSeconds);
    if (it != BUCKET_BOUNDS.end())
        ++m_Buckets[static_cast<size_t>(it - BUCKET_BOUNDS.begin())];
    ++m_uCount;
    m_uSumMicroseconds += uMicroseconds;
    uint32_t uClamped = static_cast<uint32_t>(std::min<uint64_t>(uMicroseconds, std::numeric_limits<uint32_t>::max()));
    m_Recent.push_back(tFrame{nowMs, uClamped});
    DropOld(nowMs);
}

std::array<uint64_t, CFrameStatistics::BUCKET_BOUNDS.size()> CFrameStatistics::GetCumulativeCounts() const
{
    std::array<uint64_t, BUCKET_BOUNDS.size()> cumulative = {};
    uint64_t running = 0;
    for (size_t i = 0; i < m_Buckets.size(); ++i)
    {
        running += m_Buckets[i];
        cumulative[i] = running;
    }
    return cumulative;
}

double CFrameStatistics::GetRecentQuantileMs(double quantile, uint64_t nowMs)
{
    DropOld(nowMs);
    if (m_Recent.empty())
        return 0.0;
    std::vector<uint32_t> durations;
    durations.reserve(m_Recent.size());
    for (const tFrame& frame : m_Recent)
        durations.push_back(frame.m_uMicroseconds);
    quantile = std::clamp(quantile, 0.0, 1.0);
    size_t index = std::min(durations.size() - 1, static_cast<size_t>(quantile * static_cast<double>(durations.size())));
    std::nth_element(durations.begin(), durations.begin() + static_cast<std::ptrdiff_t>(index), durations.end());
    return durations[index] / 1000.0;
}

void CFrameStatistics::DropOld(uint64_t nowMs)
{
    while (!m_Recent.empty() && m_Recent.front().m_uEndedMs + WINDOW_MS < nowMs)
        m_Recent.pop_front();
}
