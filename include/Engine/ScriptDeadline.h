// A time limit on every entry from native code into script code. The outermost entry arms it;
// entries nested inside (script -> native -> script) count against the outermost one. A
// watchdog thread only raises a flag and calls the engines' own thread-safe interrupt
// requests; each engine notices the flag on the main thread and unwinds the whole entry.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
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
    void AddInterruptRequester(std::function<void()> request);

    // Main thread: an entry into script code begins or ends. Pairs must nest.
    void Enter();
    void Leave();
    int32_t GetDepth() const { return m_iDepth; }

    // True from the moment the current outermost entry overran until it has unwound. Cheap:
    // engines poll it from their hooks.
    bool IsExpired() const { return m_bExpired.load(std::memory_order_relaxed); }
    // Expires the current entry at once (tests, and engines that detect overruns themselves).
    void Expire();

private:
    void WatchdogMain();

    std::atomic<uint32_t> m_uLimitMs{DEFAULT_LIMIT_MS};
    std::atomic<bool> m_bExpired{false};
    int32_t m_iDepth = 0;

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_bArmed = false;
    bool m_bStopping = false;
    uint64_t m_uGeneration = 0;
    std::chrono::steady_clock::time_point m_Deadline;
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
