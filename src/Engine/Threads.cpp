#include "Engine/Threads.h"

#include "Engine/Assert.h"

namespace Corvane3D {

Thread::~Thread()
{
    if (m_bThread)
        pthread_detach(m_Handle);
}

bool Thread::Start()
{
    GASSERT(!m_bThread);
    if (m_bThread)
        return false;
    if (pthread_create(&m_Handle, nullptr, &Thread::Entry, this) != 0)
        return false;
    // The kernel keeps at most 15 characters of a thread name.
    char szName[16] = {};
    for (size_t i = 0; i < sizeof(szName) - 1 && m_szName && m_szName[i]; ++i)
        szName[i] = m_szName[i];
    pthread_setname_np(m_Handle, szName);
    m_bThread = true;
    return true;
}

int Thread::Join()
{
    if (!m_bThread)
        return 0;
    pthread_join(m_Handle, nullptr);
    m_bThread = false;
    return m_iResult;
}

void* Thread::Entry(void* pThis)
{
    Thread* pThread = static_cast<Thread*>(pThis);
    pThread->m_Running.Signal();
    pThread->m_iResult = pThread->Main();
    pThread->m_Running.Reset();
    return nullptr;
}

void CPumpedEventLoop::Push(void* pItem)
{
    {
        CAutoLock lock(m_Lock);
        m_Pending.push_back(pItem);
    }
    m_Signal.Signal();
}

void CPumpedEventLoop::Pump(Handler handler, void* pUser)
{
    if (m_Current.empty() && m_Signal.IsSignalled())
    {
        CAutoLock lock(m_Lock);
        m_Current.swap(m_Pending);
        m_Signal.Reset();
    }
    // Items queued while these run wait for the next pass.
    for (size_t i = 0; i < m_Current.size(); ++i)
        handler(m_Current[i], pUser);
    for (void* pItem : m_Current)
        m_Finaliser(pItem);
    m_Current.clear();
}

void CPumpedEventLoop::Clear()
{
    CAutoLock lock(m_Lock);
    for (void* pItem : m_Pending)
        m_Finaliser(pItem);
    for (void* pItem : m_Current)
        m_Finaliser(pItem);
    m_Pending.clear();
    m_Current.clear();
    m_Signal.Reset();
}

} // namespace Corvane3D
