#include "ShutdownWatch.h"

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "Engine/Context.h"
#include "Engine/ScriptDeadline.h"

using namespace Corvane3D;

namespace {

sem_t* Semaphore()
{
    static sem_t* s_pSemaphore = [] {
        static sem_t semaphore;
        sem_init(&semaphore, 0, 0);
        return &semaphore;
    }();
    return s_pSemaphore;
}

} // namespace

CShutdownWatch::CShutdownWatch(const CScriptDeadline& deadline) : m_Deadline(deadline)
{
    Semaphore();
    m_Thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "ShutdownWatch");
        Main();
    });
}

CShutdownWatch::~CShutdownWatch()
{
    m_bStopping.store(true);
    sem_post(Semaphore());
    if (m_Thread.joinable())
        m_Thread.join();
}

void CShutdownWatch::OnSignal()
{
    sem_post(Semaphore());
}

// After the signal the orderly shutdown gets its chance; only an entry into script code that
// has lasted the whole grace period counts as stuck.
void CShutdownWatch::Main()
{
    while (sem_wait(Semaphore()) != 0)
    {
    }
    if (m_bStopping.load())
        return;
    auto signalled = std::chrono::steady_clock::now();
    while (!m_bStopping.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
        if (uint64_t(waited.count()) >= GRACE_MS && m_Deadline.GetEntryAgeMs() >= GRACE_MS && !m_bStopping.load())
            EndStuckProcess();
    }
}

void CShutdownWatch::EndStuckProcess()
{
    std::string resource = m_Deadline.GetRunningResource();
    if (Context* pContext = Context::Get())
        pContext->LogMessage(LOGTYPE_CRITICAL,
            "Shutdown: the script of resource '%s' does not return; ending the server without an orderly shutdown",
            resource.c_str());
    std::fflush(nullptr);
    _exit(STUCK_EXIT_STATUS);
}
