#include "Scripting/ScriptTime.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "Engine/Assert.h"
#include "Scripting/Resource.h"

namespace Corvane3D {

// ---- the clock ----
// Ticks are either the time-stamp counter's or nanoseconds of the monotonic clock. The counter
// is read where the kernel keeps its own time with it, which it does only where the counter is
// steady and the same on every core; its rate is measured against the monotonic clock over the
// life of the process, and ticks become nanoseconds only when an account is sampled.

namespace {

uint64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

bool KernelTrustsProcessorTicks()
{
#if defined(__x86_64__) || defined(__i386__)
    FILE* pFile = std::fopen("/sys/devices/system/clocksource/clocksource0/current_clocksource", "r");
    if (!pFile)
        return false;
    char szSource[32] = {};
    bool bRead = std::fgets(szSource, sizeof(szSource), pFile) != nullptr;
    std::fclose(pFile);
    return bRead && std::strcmp(szSource, "tsc\n") == 0;
#else
    return false;
#endif
}

struct tClock
{
    bool m_bProcessorTicks = KernelTrustsProcessorTicks();
    // Where the rate is measured from.
    uint64_t m_uStartTicks = 0;
    uint64_t m_uStartNs = MonotonicNanoseconds();

    uint64_t Now() const
    {
#if defined(__x86_64__) || defined(__i386__)
        if (m_bProcessorTicks)
            return __builtin_ia32_rdtsc();
#endif
        return MonotonicNanoseconds();
    }

    tClock() { m_uStartTicks = Now(); }
};

const tClock g_Clock;

uint64_t ReadClock()
{
    return g_Clock.Now();
}

uint64_t ToNanoseconds(uint64_t uTicks)
{
    if (!g_Clock.m_bProcessorTicks)
        return uTicks;
    uint64_t uTicksSince = ReadClock() - g_Clock.m_uStartTicks;
    uint64_t uNsSince = MonotonicNanoseconds() - g_Clock.m_uStartNs;
    if (uTicksSince == 0)
        return 0;
    return static_cast<uint64_t>(static_cast<long double>(uTicks) * uNsSince / uTicksSince);
}

} // namespace

bool ScriptTimeCountsProcessorTicks()
{
    return g_Clock.m_bProcessorTicks;
}

// ---- the accounts ----

CScriptTime::~CScriptTime()
{
    CScriptTimeScope::Forget(this);
}

void CScriptTime::Sample()
{
    uint64_t uNs = ToNanoseconds(m_uTicks - m_uSampledTicks);
    m_uSampledTicks = m_uTicks;
    m_uTotalNs += uNs;
    m_dAverageMs += AVERAGE_WEIGHT * (static_cast<double>(uNs) / 1e6 - m_dAverageMs);
}

// ---- the runs ----

namespace {

// The run being charged now: the innermost open one. The program links this file itself, so
// the variable sits at a fixed offset from the thread pointer.
thread_local CScriptTimeScope* t_pRunning __attribute__((tls_model("initial-exec"))) = nullptr;

} // namespace

// One reading of the clock ends what ran before and starts what runs next: the previous run
// of this scope, or the run around it that a new run interrupts (and that resumes when this
// scope has no run any more).
void CScriptTimeScope::Change(CResource* pResource)
{
    uint64_t uNow = ReadClock();
    CScriptTimeScope* pEnded = m_pResource ? this : t_pRunning;
    GASSERT(!m_pResource || t_pRunning == this);
    if (pEnded && pEnded->m_pTime)
        pEnded->m_pTime->AddTicks(uNow - pEnded->m_uStarted);
    if (!m_pResource)
        m_pPaused = t_pRunning;

    if (pResource)
    {
        m_pResource = pResource;
        m_pTime = &pResource->GetScriptTime();
        m_uStarted = uNow;
        t_pRunning = this;
        return;
    }
    m_pResource = nullptr;
    m_pTime = nullptr;
    if (m_pPaused)
        m_pPaused->m_uStarted = uNow;
    t_pRunning = m_pPaused;
    m_pPaused = nullptr;
}

void CScriptTimeScope::Forget(CScriptTime* pTime)
{
    for (CScriptTimeScope* pScope = t_pRunning; pScope; pScope = pScope->m_pPaused)
    {
        if (pScope->m_pTime == pTime)
            pScope->m_pTime = nullptr;
    }
}

} // namespace Corvane3D
