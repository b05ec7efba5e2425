// Frame-body durations: a cumulative histogram since start for the metrics page, and the
// durations of the last minute for the status view's median and 99th percentile.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

class CFrameStatistics
{
public:
    // Upper bounds of the histogram's buckets, in seconds; the last bucket (+Inf) is implied.
    static constexpr std::array<double, 11> BUCKET_BOUNDS = {
        0.0005, 0.001, 0.002, 0.005, 0.01, 0.016, 0.025, 0.05, 0.1, 0.25, 1.0};
    static constexpr uint64_t WINDOW_MS = 60000;

    // After each frame body: its duration and the time it ended.
    void Add(uint64_t uMicroseconds, uint64_t nowMs);

    // Frames per bucket bound, each counting every frame at or below it (as the format wants).
    std::array<uint64_t, BUCKET_BOUNDS.size()> GetCumulativeCounts() const;
    uint64_t GetCount() const { return m_uCount; }
    double GetSumSeconds() const { return static_cast<double>(m_uSumMicroseconds) / 1e6; }
    // The quantile (0..1) of the frames that ended within the last minute, in milliseconds;
    // 0 without frames.
    double GetRecentQuantileMs(double quantile, uint64_t nowMs);

private:
    struct tFrame
    {
        uint64_t m_uEndedMs;
        uint32_t m_uMicroseconds;
    };
    void DropOld(uint64_t nowMs);

    std::array<uint64_t, BUCKET_BOUNDS.size()> m_Buckets = {}; // frames within each bucket alone
    uint64_t m_uCount = 0;
    uint64_t m_uSumMicroseconds = 0;
    std::deque<tFrame> m_Recent;
};
