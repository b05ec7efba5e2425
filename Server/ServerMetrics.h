// The server's figures for operators: collected on the main thread after each frame and, once
// a second, written as a metrics page (the Prometheus text format) that the HTTP thread serves
// from its own copy. Also answers the status view.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FrameStatistics.h"
#include "Multiplayer/MetricsPage.h"
#include "Network/NetSystem.h"

namespace Corvane3D {
class CNetMachines;
class CResourceMgr;
}

// Where the figures come from; each reader may answer null while its part does not exist.
struct tMetricsSources
{
    const Corvane3D::CNetMachines* m_pMachines = nullptr;
    const std::map<uint32_t, uint64_t>* m_pRefusals = nullptr;
    std::function<const Corvane3D::tTrafficCounts*()> m_GetTraffic;
    std::function<Corvane3D::CResourceMgr*()> m_GetResources;
    std::function<unsigned int()> m_GetDownloads;
    // Adds the count of each element type, by the type's name.
    std::function<void(std::map<std::string, size_t>&)> m_CountElements;
};

struct tResourceScriptTime
{
    std::string m_Name;
    double m_dAverageMsPerSecond = 0.0;
    double m_dTotalSeconds = 0.0;
};

class CServerMetrics
{
public:
    static constexpr uint64_t PUBLISH_INTERVAL_MS = 1000;

    explicit CServerMetrics(tMetricsSources sources);

    // Main thread, after each frame body: its duration and the time it ended. Samples the
    // script times and publishes the page once a second.
    void OnFrame(uint64_t uMicroseconds, uint64_t nowMs);

    // The page the HTTP server reads; only published to while bPublishing (metrics on).
    Corvane3D::CMetricsPage& GetPage() { return m_Page; }
    void SetPublishing(bool bPublishing) { m_bPublishing = bPublishing; }

    // The status view, as lines of text.
    std::vector<std::string> DescribeStatus(uint64_t nowMs);

private:
    void Sample(uint64_t nowMs);
    std::string WritePage() const;
    void CountPlayers(size_t& joined, size_t& connecting) const;

    tMetricsSources m_Sources;
    Corvane3D::CMetricsPage m_Page;
    CFrameStatistics m_Frames;
    bool m_bPublishing = false;
    uint64_t m_uStartedMs = 0;
    uint64_t m_uLastSampleMs = 0;
    uint64_t m_uFramesAtSample = 0;
    double m_dFramesPerSecond = 0.0;
    // Sorted by the average, highest first; refreshed at each sample.
    std::vector<tResourceScriptTime> m_ScriptTimes;
    size_t m_uRunningResources = 0;
};
