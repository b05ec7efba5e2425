#include "Engine/ScriptDeadline.h"

#include <pthread.h>

namespace Corvane3D {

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

void CScriptDeadline::AddInterruptRequester(std::function<void()> request)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Requesters.push_back(std::move(request));
}

void CScriptDeadline::Enter()
{
    if (m_iDepth++ > 0)
        return;
    m_bExpired.store(false);
    uint32_t uLimit = m_uLimitMs.load();
    if (uLimit == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bArmed = true;
        ++m_uGeneration;
        m_Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(uLimit);
    }
    m_Wake.notify_all();
}

void CScriptDeadline::Leave()
{
    if (m_iDepth <= 0 || --m_iDepth > 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bArmed = false;
        ++m_uGeneration;
    }
    m_bExpired.store(false);
}

void CScriptDeadline::Expire()
{
    if (m_iDepth > 0)
        m_bExpired.store(true);
}

// Sleeps until the armed deadline of the current generation passes; an entry that ends or a
// new entry bumps the generation so a stale deadline never fires.
void CScriptDeadline::WatchdogMain()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_bStopping)
    {
        if (!m_bArmed)
        {
            m_Wake.wait(lock);
            continue;
        }
        uint64_t uGeneration = m_uGeneration;
        if (m_Wake.wait_until(lock, m_Deadline, [&] { return m_bStopping || m_uGeneration != uGeneration; }))
            continue;
        m_bExpired.store(true);
        m_bArmed = false;
        for (const std::function<void()>& request : m_Requesters)
            request();
    }
}

} // namespace Corvane3D
