// How long each resource's code runs: a running total and a decaying average of the time per
// second, so an operator can find the resource that makes frames long. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>


namespace Corvane3D {

class CResource;

class CScriptTime
{
public:
    // Weight of the newest second in the average: about the last ten seconds count.
    static constexpr double AVERAGE_WEIGHT = 0.1;

    void Add(uint64_t uNanoseconds) { m_uTotalNs += uNanoseconds; }
    uint64_t GetTotalNanoseconds() const { return m_uTotalNs; }
    // Once a second: folds the time since the previous sample into the average.
    void Sample();
    // Milliseconds of script time per second of wall time, averaged.
    double GetAverageMsPerSecond() const { return m_dAverageMs; }

private:
    uint64_t m_uTotalNs = 0;
    uint64_t m_uSampledNs = 0;
    double m_dAverageMs = 0.0;
};

// Times the runs of consecutive handlers of one resource: Switch at each handler, and the
// clock is read only when the resource changes. Holds the resource, which may stop itself
// from inside its own handler.
class CScriptTimeScope
{
public:
    CScriptTimeScope() = default;
    explicit CScriptTimeScope(CResource* pResource) { Switch(pResource); }
    ~CScriptTimeScope() { Close(); }
    CScriptTimeScope(const CScriptTimeScope&) = delete;
    CScriptTimeScope& operator=(const CScriptTimeScope&) = delete;

    void Switch(CResource* pResource)
    {
        if (pResource != m_pResource)
            Begin(pResource);
    }

private:
    void Begin(CResource* pResource);
    void Close();

    CResource* m_pResource = nullptr; // a reference held while timing

    std::chrono::steady_clock::time_point m_Started;
};

} // namespace Corvane3D
