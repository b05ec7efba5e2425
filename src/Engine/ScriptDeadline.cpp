#include "Engine/ScriptDeadline.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>

namespace Corvane3D {

namespace {

// While entries come and go the watchdog checks a few times per limit; after a second without
// any entry it sleeps until the next one, so an idle server has no wake-ups.
constexpr int64_t IDLE_AFTER_NS = 1000000000;
constexpr uint32_t MIN_SLICE_MS = 2;
constexpr uint32_t MAX_SLICE_MS = 100;

} // namespace

CScriptDeadline::CScriptDeadline()
{
    m_Watchdog = std::thread([this] {
        pthread_setname_np(pthread_self(), "ScriptWatchdog");
        WatchdogMain();
    });
}

CScriptDeadline::~CScriptDeadline()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopping = true;
    }
    m_Wake.notify_all();
    if (m_Watchdog.joinable())
        m_Watchdog.join();
}

int64_t CScriptDeadline::Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CScriptDeadline::AddInterruptRequester(std::function<void()> request)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Requesters.push_back(std::move(request));
}

// The hot path of every script call: a few atomic stores, and a lock only to wake an idle
// watchdog.
void CScriptDeadline::Enter()
{
    if (m_iDepth++ > 0)
        return;
    m_iOuterStartNs.store(Now());
    uint32_t uLimit = m_uLimitMs.load();
    if (uLimit == 0)
        return;
    m_uEntryLimitMs.store(uLimit);
    m_iEntryStartNs.store(Now());
    m_uActiveEntry.store(++m_uLastEntry);
    if (m_bWatchdogIdle.load())
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Wake.notify_all();
    }
}

void CScriptDeadline::Leave()
{
    if (m_iDepth <= 0 || --m_iDepth > 0)
        return;
    m_uActiveEntry.store(0);
    m_iOuterStartNs.store(0);
}

void CScriptDeadline::PushResource(const char* szName)
{
    std::lock_guard<std::mutex> lock(m_ResourceMutex);
    m_ResourceStack.push_back(szName ? szName : "");
}

void CScriptDeadline::PopResource()
{
    std::lock_guard<std::mutex> lock(m_ResourceMutex);
    if (!m_ResourceStack.empty())
        m_ResourceStack.pop_back();
}

std::string CScriptDeadline::GetRunningResource() const
{
    std::lock_guard<std::mutex> lock(m_ResourceMutex);
    return m_ResourceStack.empty() ? std::string() : std::string(m_ResourceStack.back());
}

uint64_t CScriptDeadline::GetEntryAgeMs() const
{
    int64_t iStart = m_iOuterStartNs.load();
    return iStart == 0 ? 0 : uint64_t(std::max<int64_t>(Now() - iStart, 0) / 1000000);
}

std::string CScriptDeadline::DescribeTimeout(const char* szResource) const
{
    return "script of resource '" + std::string(szResource ? szResource : "") + "' ran longer than " +
        std::to_string(m_uLimitMs.load()) + " ms and was stopped";
}

// Checks the running entry a few times per limit; marks it expired once it has run past its
// limit and asks every engine to interrupt. Entry numbers keep a late verdict from touching the
// entry after it.
void CScriptDeadline::WatchdogMain()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    int64_t iLastSeenActive = Now();
    while (!m_bStopping)
    {
        if (m_uActiveEntry.load() == 0 && Now() - iLastSeenActive > IDLE_AFTER_NS)
        {
            m_bWatchdogIdle.store(true);
            m_Wake.wait(lock, [this] { return m_bStopping || m_uActiveEntry.load() != 0; });
            m_bWatchdogIdle.store(false);
            iLastSeenActive = Now();
            continue;
        }
        uint32_t uLimit = std::max<uint32_t>(m_uEntryLimitMs.load(), 1);
        uint32_t uSlice = std::clamp<uint32_t>(uLimit / 8, MIN_SLICE_MS, MAX_SLICE_MS);
        if (m_Wake.wait_for(lock, std::chrono::milliseconds(uSlice), [this] { return m_bStopping; }))
            break;

        uint64_t uEntry = m_uActiveEntry.load();
        if (uEntry == 0)
            continue;
        iLastSeenActive = Now();
        if (m_uExpiredEntry.load() == uEntry)
            continue;
        int64_t iElapsedNs = Now() - m_iEntryStartNs.load();
        if (iElapsedNs < int64_t(m_uEntryLimitMs.load()) * 1000000 || m_uActiveEntry.load() != uEntry)
            continue;
        m_uExpiredEntry.store(uEntry);
        for (const std::function<void()>& request : m_Requesters)
            request();
    }
}

} // namespace Corvane3D
