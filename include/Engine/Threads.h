// Locks, pollable signals, named threads and the producer/consumer queue. The design is
// poll-based: no thread ever blocks on a signal; loops check flags and sleep.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace Corvane3D {

// A recursive mutex: the owning thread may lock it again and must unlock as often.
class CLockable
{
public:
    void Lock() { m_Mutex.lock(); }
    void Unlock() { m_Mutex.unlock(); }

private:
    std::recursive_mutex m_Mutex;
};

// RAII holder for a CLockable.
class CAutoLock
{
public:
    explicit CAutoLock(CLockable& lockable) : m_Lockable(lockable) { m_Lockable.Lock(); }
    ~CAutoLock() { m_Lockable.Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CLockable& m_Lockable;
};

// A flag that one thread sets and another polls. The flags are lock-free atomics so that a
// signal handler may set one without risking a deadlock on a lock its thread already holds.
class Signalable : public CLockable
{
public:
    void Signal() { m_bSignalled.store(true); }
    void Reset() { m_bSignalled.store(false); }
    // Returns the flag; with auto-reset on, clears it in the same step.
    bool IsSignalled()
    {
        if (m_bAutoReset.load())
            return m_bSignalled.exchange(false);
        return m_bSignalled.load();
    }
    void SetAutoReset(bool bAutoReset) { m_bAutoReset.store(bAutoReset); }

private:
    std::atomic<bool> m_bSignalled{false};
    std::atomic<bool> m_bAutoReset{false};
};

class Thread
{
public:
    explicit Thread(const char* szName) : m_szName(szName) {}
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A thread still started when its object dies is detached, not joined; its body must then
    // not touch the object again, so owners in this program always Join first.
    virtual ~Thread();

    // Fails when already started; the first thread keeps running.
    bool Start();
    // Waits for the thread and returns its result; 0 when it was never started.
    int Join();

    bool IsStarted() const { return m_bThread; }
    // Set while the thread body runs.
    Signalable& GetRunningSignal() { return m_Running; }
    const char* GetName() const { return m_szName; }

protected:
    // Runs on the new thread.
    virtual int Main() = 0;

private:
    static void* Entry(void* pThis);

    const char* m_szName;
    Signalable m_Running;
    bool m_bThread = false;
    pthread_t m_Handle{};
    int m_iResult = 0;
};

// A thread whose body is a plain callback.
class CThreadCB : public Thread
{
public:
    typedef int (*Callback)(CThreadCB* pThread, void* pUser);
    CThreadCB(const char* szName, Callback callback, void* pUser)
        : Thread(szName), m_Callback(callback), m_pUser(pUser)
    {
    }

protected:
    int Main() override { return m_Callback(this, m_pUser); }

private:
    Callback m_Callback;
    void* m_pUser;
};

// Producers append items under the lock and signal; the owner takes the pending items over in
// one step and handles them without holding the lock.
class CPumpedEventLoop
{
public:
    typedef void (*Finaliser)(void* pItem);
    typedef void (*Handler)(void* pItem, void* pUser);

    explicit CPumpedEventLoop(Finaliser finaliser) : m_Finaliser(finaliser) {}
    ~CPumpedEventLoop() { Clear(); }
    CPumpedEventLoop(const CPumpedEventLoop&) = delete;
    CPumpedEventLoop& operator=(const CPumpedEventLoop&) = delete;

    // Any thread.
    void Push(void* pItem);
    // Owner thread: handles every item taken over in this pass, in queue order, then frees them.
    void Pump(Handler handler, void* pUser);
    // Frees every pending and current item without handling it.
    void Clear();

private:
    CLockable m_Lock;
    Signalable m_Signal;
    std::vector<void*> m_Pending;
    std::vector<void*> m_Current;
    Finaliser m_Finaliser;
};

} // namespace Corvane3D
