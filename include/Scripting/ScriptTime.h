// How long each resource's code runs: a running total and a decaying average of the time per
// second, so an operator can find the resource that makes frames long. Main thread only.
#pragma once

#include <cstdint>

namespace Corvane3D {

class CResource;

// Whether runs are timed with the processor's time-stamp counter, which costs a few
// nanoseconds a reading against some twenty for the monotonic clock (and there are two readings
// per event); the kernel's choice of clock decides.
bool ScriptTimeCountsProcessorTicks();

class CScriptTime
{
public:
    // Weight of the newest second in the average: about the last ten seconds count.
    static constexpr double AVERAGE_WEIGHT = 0.1;

    CScriptTime() = default;
    // An open run charging this account stops charging it.
    ~CScriptTime();
    CScriptTime(const CScriptTime&) = delete;
    CScriptTime& operator=(const CScriptTime&) = delete;

    void AddTicks(uint64_t uTicks) { m_uTicks += uTicks; }
    // Once a second: folds the time since the previous sample into the total and the average.
    void Sample();
    // As of the last sample.
    uint64_t GetTotalNanoseconds() const { return m_uTotalNs; }
    // Milliseconds of script time per second of wall time, averaged.
    double GetAverageMsPerSecond() const { return m_dAverageMs; }

private:
    uint64_t m_uTicks = 0;
    uint64_t m_uSampledTicks = 0;
    uint64_t m_uTotalNs = 0;
    double m_dAverageMs = 0.0;
};

// Times the runs of consecutive handlers of one resource: Switch at each handler, and the
// clock is read only when the resource changes. A dispatch nested in a handler (an event that
// handler triggers) pauses the run around it, so no time is counted twice: the outer resource
// is charged its own code and the natives it calls, the inner one its handlers. Scopes nest
// strictly (they live on the stack), and the runs in progress form a chain from the innermost.
// A resource that goes away meanwhile (a handler may drop it) is no longer charged, so the
// scope needs no reference to it. Main thread only (the chain is per thread).
class CScriptTimeScope
{
public:
    CScriptTimeScope() = default;
    explicit CScriptTimeScope(CResource* pResource) { Switch(pResource); }
    ~CScriptTimeScope()
    {
        if (m_pResource)
            Change(nullptr);
    }
    CScriptTimeScope(const CScriptTimeScope&) = delete;
    CScriptTimeScope& operator=(const CScriptTimeScope&) = delete;

    // Null ends the run without starting another (code of no resource follows).
    void Switch(CResource* pResource)
    {
        if (pResource != m_pResource)
            Change(pResource);
    }

    // Called as an account dies: no run charges it any more.
    static void Forget(CScriptTime* pTime);

private:
    void Change(CResource* pResource);

    CResource* m_pResource = nullptr; // whose run is open; compared, never followed
    CScriptTime* m_pTime = nullptr;   // that resource's account, null once it has gone
    uint64_t m_uStarted = 0;          // ticks when the run (or its latest resumption) began
    CScriptTimeScope* m_pPaused = nullptr; // the run this one interrupted
};

} // namespace Corvane3D
