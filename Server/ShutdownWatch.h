// The last line of shutdown: a termination signal that arrives while the main thread is stuck
// in a script (in code no deadline reaches) would otherwise be ignored until SIGKILL. A thread
// of its own waits for the signal; when the main thread has then spent GRACE_MS in one script
// entry, it names the resource, writes that to the log and ends the process with status 1,
// so a service manager restarts the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace Corvane3D {
class CScriptDeadline;
}

class CShutdownWatch
{
public:
    static constexpr uint64_t GRACE_MS = 3000;
    static constexpr int STUCK_EXIT_STATUS = 1;

    // Starts the watching thread; the deadline must outlive the watch.
    explicit CShutdownWatch(const Corvane3D::CScriptDeadline& deadline);
    // Stops and joins the thread.
    ~CShutdownWatch();
    CShutdownWatch(const CShutdownWatch&) = delete;
    CShutdownWatch& operator=(const CShutdownWatch&) = delete;

    // Called inside the signal handler: async-signal-safe, it only posts a semaphore that lives
    // as long as the process, so a signal racing the watch's end touches nothing freed.
    static void OnSignal();

private:
    void Main();
    [[noreturn]] void EndStuckProcess();

    const Corvane3D::CScriptDeadline& m_Deadline;
    std::atomic<bool> m_bStopping{false};
    std::thread m_Thread;
};
