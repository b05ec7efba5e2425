#include "SquirrelScripting/SqGuard.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "Engine/Context.h"
#include "SquirrelScripting/SqScripting.h"

// The library's own frame functions, which the definitions below replace for every caller
// inside the library; each forwards to the original after its check.
class SQObjectPtr;
struct SQVM
{
    bool EnterFrame(SQInteger newbase, SQInteger newtop, bool tailcall);
    void LeaveFrame();
    void CallErrorHandler(SQObjectPtr& error);
};

namespace Corvane3D::SqGuard {

namespace {

typedef bool (*EnterFrameProc)(SQVM*, SQInteger, SQInteger, bool);
typedef void (*LeaveFrameProc)(SQVM*);
typedef void (*CallErrorHandlerProc)(SQVM*, SQObjectPtr&);

constexpr const char* ENTER_FRAME = "_ZN4SQVM10EnterFrameExxb";
constexpr const char* LEAVE_FRAME = "_ZN4SQVM10LeaveFrameEv";
constexpr const char* CALL_ERROR_HANDLER = "_ZN4SQVM16CallErrorHandlerER11SQObjectPtr";
constexpr const char* EXECUTE = "_ZN4SQVM7ExecuteER11SQObjectPtrxxS1_yNS_13ExecutionTypeE";

// Refuse new frames once less than this much machine stack is left: natives, metamethods and
// threads made by scripts all nest on the machine stack.
constexpr size_t STACK_RESERVE = 1024 * 1024;

EnterFrameProc g_pEnterFrame = nullptr;
LeaveFrameProc g_pLeaveFrame = nullptr;
CallErrorHandlerProc g_pCallErrorHandler = nullptr;

// Main thread only.
CSqScripting* g_pActiveBridge = nullptr;
int32_t g_iDepth = 0;
// Whether this entry already reported running out of stack.
bool g_bOverflowReported = false;
// Set while the VM calls its error handler: that one frame is let through.
bool g_bErrorHandlerFrame = false;

// The lowest stack address a new frame may start from, per thread (0: not yet known).
thread_local uintptr_t t_uStackLimit = 0;
thread_local uintptr_t t_uStackLow = 0;

void FindStack()
{
    pthread_attr_t attributes;
    void* pBase = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
    {
        t_uStackLimit = 1;
        return;
    }
    pthread_attr_getstack(&attributes, &pBase, &size);
    pthread_attr_destroy(&attributes);
    t_uStackLow = reinterpret_cast<uintptr_t>(pBase);
    t_uStackLimit = t_uStackLow + STACK_RESERVE;
}

// Called for every frame, so it is one comparison once the thread's stack is known.
bool IsStackLow()
{
    if (t_uStackLimit == 0)
        FindStack();
    char cHere;
    return reinterpret_cast<uintptr_t>(&cHere) < t_uStackLimit;
}

// ---- the stuck-script monitor ----

// Where the running code is, sampled on the main thread by a signal while it runs inside
// the interpreter loop (where the call stack is consistent).
struct tSample
{
    char m_szResource[128];
    char m_szSource[256];
    SQInteger m_iLine;
};
tSample g_Sample;
std::atomic<uint32_t> g_uSampleCount{0};
char g_szRunningResource[128];
std::atomic<HSQUIRRELVM> g_RunningThread{nullptr};
std::atomic<bool> g_bMainThreadKnown{false};
pthread_t g_MainThread;
uintptr_t g_uExecuteStart = 0;
uintptr_t g_uExecuteEnd = 0;

void SampleSignal(int, siginfo_t*, void* pContext)
{
    auto* pUser = static_cast<ucontext_t*>(pContext);
    uintptr_t uPc = static_cast<uintptr_t>(pUser->uc_mcontext.gregs[REG_RIP]);
    HSQUIRRELVM v = g_RunningThread.load();
    if (!v || uPc < g_uExecuteStart || uPc >= g_uExecuteEnd)
        return;
    SQStackInfos info;
    if (SQ_FAILED(sq_stackinfos(v, 0, &info)))
        return;
    strncpy(g_Sample.m_szResource, g_szRunningResource, sizeof(g_Sample.m_szResource) - 1);
    strncpy(g_Sample.m_szSource, info.source ? info.source : "unknown_source_file", sizeof(g_Sample.m_szSource) - 1);
    g_Sample.m_iLine = info.line;
    g_uSampleCount.fetch_add(1);
}

constexpr int SAMPLE_SIGNAL = SIGURG;

class CMonitor
{
public:
    ~CMonitor() { Stop(); }

    void Request(CSqScripting* pBridge)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_pBridge = pBridge;
        m_bRequested = true;
        if (!m_Thread.joinable())
            m_Thread = std::thread([this] { Main(); });
        m_Wake.notify_all();
    }

    void Forget(CSqScripting* pBridge)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_pBridge == pBridge)
        {
            m_pBridge = nullptr;
            m_bRequested = false;
        }
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bStopping = true;
        }
        m_Wake.notify_all();
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    // Once per second while the entry stays overrun: sample where it is and log it.
    void Main()
    {
        pthread_setname_np(pthread_self(), "SqStuckMonitor");
        std::unique_lock<std::mutex> lock(m_Mutex);
        while (!m_bStopping)
        {
            m_Wake.wait(lock, [this] { return m_bStopping || m_bRequested; });
            if (m_Wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_bStopping; }))
                break;
            if (!m_pBridge || !m_pBridge->IsExpired())
            {
                m_bRequested = false;
                continue;
            }
            Report();
        }
    }

    void Report()
    {
        uint32_t uBefore = g_uSampleCount.load();
        for (int i = 0; i < 20 && g_uSampleCount.load() == uBefore; ++i)
        {
            if (g_bMainThreadKnown.load())
                pthread_kill(g_MainThread, SAMPLE_SIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Context* pContext = Context::Get();
        if (!pContext)
            return;
        if (g_uSampleCount.load() == uBefore)
        {
            pContext->LogError("A Squirrel script is still running past its time limit");
            return;
        }
        pContext->LogError("Squirrel script of resource '%s' is still running past its time limit at %s line %d; "
                           "a loop that calls no function cannot be stopped",
            g_Sample.m_szResource, g_Sample.m_szSource, int(g_Sample.m_iLine));
    }

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::thread m_Thread;
    CSqScripting* m_pBridge = nullptr;
    bool m_bRequested = false;
    bool m_bStopping = false;
};

CMonitor g_Monitor;

bool FindExecuteBounds()
{
    void* pExecute = dlsym(RTLD_DEFAULT, EXECUTE);
    Dl_info info;
    ElfW(Sym)* pSymbol = nullptr;
    if (!pExecute || !dladdr1(pExecute, &info, reinterpret_cast<void**>(&pSymbol), RTLD_DL_SYMENT) || !pSymbol)
        return false;
    g_uExecuteStart = reinterpret_cast<uintptr_t>(pExecute);
    g_uExecuteEnd = g_uExecuteStart + pSymbol->st_size;
    return true;
}

void InstallSampleSignal()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = SampleSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SAMPLE_SIGNAL, &action, nullptr);
}

} // namespace

bool Install()
{
    if (g_pEnterFrame)
        return true;
    g_pEnterFrame = reinterpret_cast<EnterFrameProc>(dlsym(RTLD_NEXT, ENTER_FRAME));
    g_pLeaveFrame = reinterpret_cast<LeaveFrameProc>(dlsym(RTLD_NEXT, LEAVE_FRAME));
    g_pCallErrorHandler = reinterpret_cast<CallErrorHandlerProc>(dlsym(RTLD_NEXT, CALL_ERROR_HANDLER));
    if (!g_pEnterFrame || !g_pLeaveFrame || !g_pCallErrorHandler)
    {
        g_pEnterFrame = nullptr;
        return false;
    }
    if (FindExecuteBounds())
        InstallSampleSignal();
    return true;
}

size_t GetStackLeft()
{
    if (t_uStackLimit == 0)
        FindStack();
    char cHere;
    uintptr_t uHere = reinterpret_cast<uintptr_t>(&cHere);
    return uHere > t_uStackLow ? uHere - t_uStackLow : 0;
}

void SetActiveBridge(CSqScripting* pBridge)
{
    g_pActiveBridge = pBridge;
}

void ClearActiveBridge(CSqScripting* pBridge)
{
    if (g_pActiveBridge == pBridge)
        g_pActiveBridge = nullptr;
}

CSqScripting* GetActiveBridge()
{
    return g_pActiveBridge;
}

void BeginOutermostEntry()
{
    g_iDepth = 0;
    g_bErrorHandlerFrame = false;
    g_bOverflowReported = false;
}

bool TakeOverflowReport(const char* szError)
{
    if (!szError || strcmp(szError, OVERFLOW_ERROR) != 0)
        return true;
    if (g_bOverflowReported)
        return false;
    g_bOverflowReported = true;
    return true;
}

int32_t GetCallDepth()
{
    return g_iDepth;
}

void RequestStuckReport(CSqScripting* pBridge)
{
    g_Monitor.Request(pBridge);
}

void StopMonitor(CSqScripting* pBridge)
{
    g_Monitor.Forget(pBridge);
}

void SetRunningCode(const char* szResource, HSQUIRRELVM thread)
{
    if (!g_bMainThreadKnown.load())
    {
        g_MainThread = pthread_self();
        g_bMainThreadKnown.store(true);
    }
    g_RunningThread.store(nullptr);
    strncpy(g_szRunningResource, szResource ? szResource : "", sizeof(g_szRunningResource) - 1);
    g_RunningThread.store(thread);
}

} // namespace Corvane3D::SqGuard

using namespace Corvane3D;

// A frame is refused, with a script error, when the call stack or the machine stack is
// exhausted or the running entry overran its deadline. The error handler's own frame is let
// through so that the error can be reported; whatever that handler calls is checked again.
bool SQVM::EnterFrame(SQInteger newbase, SQInteger newtop, bool tailcall)
{
    HSQUIRRELVM v = this;
    bool bHandlerFrame = SqGuard::g_bErrorHandlerFrame;
    SqGuard::g_bErrorHandlerFrame = false;
    if (!bHandlerFrame)
    {
        if (SqGuard::g_iDepth >= CSqScripting::MAX_CALL_DEPTH || SqGuard::IsStackLow())
        {
            sq_throwerror(v, SqGuard::OVERFLOW_ERROR);
            return false;
        }
        CSqScripting* pBridge = SqGuard::g_pActiveBridge;
        if (pBridge && pBridge->IsExpired())
        {
            pBridge->ThrowTimeout(v);
            return false;
        }
    }
    if (!tailcall)
        ++SqGuard::g_iDepth;
    return SqGuard::g_pEnterFrame(this, newbase, newtop, tailcall);
}

void SQVM::LeaveFrame()
{
    if (SqGuard::g_iDepth > 0)
        --SqGuard::g_iDepth;
    SqGuard::g_pLeaveFrame(this);
}

void SQVM::CallErrorHandler(SQObjectPtr& error)
{
    SqGuard::g_bErrorHandlerFrame = true;
    SqGuard::g_pCallErrorHandler(this, error);
    SqGuard::g_bErrorHandlerFrame = false;
}
