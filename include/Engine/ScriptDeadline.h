// A time limit on every entry from native code into script code. The outermost entry arms it;
// entries nested inside (script -> native -> script) count against the outermost one. A
// watchdog thread only raises a flag and calls the engines' own thread-safe interrupt
// requests; each engine notices the flag on the main thread and unwinds the whole entry.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Corvane3D {

class CScriptDeadline
{
public:
    static constexpr uint32_t DEFAULT_LIMIT_MS = 5000;

    CScriptDeadline();
    // Stops and joins the watchdog.
    ~CScriptDeadline();
    CScriptDeadline(const CScriptDeadline&) = delete;
    CScriptDeadline& operator=(const CScriptDeadline&) = delete;

    // 0 switches the limit off. Takes effect at the next outermost entry.
    void SetLimit(uint32_t uMilliseconds) { m_uLimitMs.store(uMilliseconds); }
    uint32_t GetLimit() const { return m_uLimitMs.load(); }

    // Called on the watchdog thread when an entry overruns; must be safe from any thread
    // (set a flag, or call the engine's own thread-safe interrupt request) and must not block.
    // It may also come just after the entry ended: the engine checks IsExpired before acting.
    void AddInterruptRequester(std::function<void()> request);

    // Main thread: an entry into script code begins or ends. Pairs must nest.
    void Enter();
    void Leave();
    int32_t GetDepth() const { return m_iDepth; }

    // True from the moment the current outermost entry overran until it has unwound. Cheap:
    // engines poll it from their hooks.
    bool IsExpired() const
    {
        uint64_t uActive = m_uActiveEntry.load(std::memory_order_relaxed);
        return uActive != 0 && m_uExpiredEntry.load(std::memory_order_relaxed) == uActive;
    }
    // Expires the current entry at once (tests, and engines that detect overruns themselves).
    void Expire() { m_uExpiredEntry.store(m_uActiveEntry.load()); }

    // Main thread: the resource whose code an engine starts or stops running (innermost last).
    // The name must stay valid while it is on the stack.
    void PushResource(const char* szName);
    void PopResource();
    // Any thread: the innermost resource whose code runs, empty when none does.
    std::string GetRunningResource() const;
    // Any thread: how long the outermost entry has been running (0 when none), limit or not.
    uint64_t GetEntryAgeMs() const;

    // The error every engine raises when it aborts an overrunning entry, so that operators see
    // one wording whatever the language: names the resource; the engine adds file and line.
    std::string DescribeTimeout(const char* szResource) const;

private:
    void WatchdogMain();
    static int64_t Now();

    std::atomic<uint32_t> m_uLimitMs{DEFAULT_LIMIT_MS};
    int32_t m_iDepth = 0;
    uint64_t m_uLastEntry = 0;

    // The number of the running outermost entry (0: none), when it began and its limit; the
    // number of the entry that overran.
    std::atomic<uint64_t> m_uActiveEntry{0};
    std::atomic<int64_t> m_iEntryStartNs{0};
    std::atomic<uint32_t> m_uEntryLimitMs{0};
    std::atomic<uint64_t> m_uExpiredEntry{0};

    std::atomic<int64_t> m_iOuterStartNs{0};
    mutable std::mutex m_ResourceMutex;
    std::vector<const char*> m_ResourceStack;

    std::atomic<bool> m_bWatchdogIdle{false};
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_bStopping = false;
    std::vector<std::function<void()>> m_Requesters;
    std::thread m_Watchdog;
};

// Holds one entry for its scope.
class CScriptEntry
{
public:
    explicit CScriptEntry(CScriptDeadline& deadline) : m_Deadline(deadline) { m_Deadline.Enter(); }
    ~CScriptEntry() { m_Deadline.Leave(); }
    CScriptEntry(const CScriptEntry&) = delete;
    CScriptEntry& operator=(const CScriptEntry&) = delete;

private:
    CScriptDeadline& m_Deadline;
};

} // namespace Corvane3D
