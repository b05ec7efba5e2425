#include "Scripting/TimerHandlers.h"

#include "Engine/Scripting.h"
#include "Scripting/ScriptTime.h"

namespace Corvane3D {

// ---- timers ----

CScriptTimer::CScriptTimer(CTimerHandlers* pOwner, CResource* pResource, CFunction* pFunction, double dInterval,
    int32_t iRemainingRuns)
    : m_pOwner(pOwner), m_pResource(pResource), m_dInterval(dInterval), m_iRemainingRuns(iRemainingRuns),
      m_pFunction(pFunction)
{
    m_pFunction->AddRef();
    SetReflectedClass(pOwner->GetTimerClass());
}

CScriptTimer::~CScriptTimer()
{
    m_pFunction->Release();
}

CTimerHandlers::CTimerHandlers() = default;

CTimerHandlers::~CTimerHandlers()
{
    RemoveTimers();
}

CScriptTimer* CTimerHandlers::AddTimer(CResource* pResource, CFunction* pFunction, double dInterval,
    int32_t iRemainingRuns)
{
    if (m_Timers.IsFull() || !pFunction)
        return nullptr;
    CScriptTimer* pTimer = new CScriptTimer(this, pResource, pFunction, dInterval, iRemainingRuns);
    pTimer->m_iSlot = m_Timers.Add(pTimer);
    return pTimer;
}

bool CTimerHandlers::RemoveTimer(CScriptTimer* pTimer)
{
    // A timer that left its slot must not free the slot's next occupant.
    if (!pTimer || pTimer->m_pOwner != this || !pTimer->IsActive() || m_Timers.GetAt(pTimer->m_iSlot) != pTimer)
        return false;
    m_Timers.RemoveAt(pTimer->m_iSlot);
    pTimer->m_iSlot = -1;
    pTimer->Release();
    return true;
}

size_t CTimerHandlers::RemoveTimers(CResource* pResource)
{
    size_t removed = 0;
    for (size_t i = 0; i < MAX_TIMERS && m_Timers.GetCount() > 0; ++i)
    {
        if (!m_Timers.IsUsed(i))
            continue;
        CScriptTimer* pTimer = m_Timers.GetAt(i);
        if (pResource && pTimer->GetResource() != pResource)
            continue;
        if (RemoveTimer(pTimer))
            ++removed;
    }
    return removed;
}

// Every due timer runs once per frame at most; lateness is not carried over. Timers created
// during the pass in a higher slot may run in this same pass.
void CTimerHandlers::Process(double dTimeStep)
{
    CScriptTimeScope scriptTime;
    for (size_t i = 0; i < MAX_TIMERS && m_Timers.GetCount() > 0; ++i)
    {
        if (!m_Timers.IsUsed(i))
            continue;
        Strong<CScriptTimer> pTimer(m_Timers.GetAt(i));
        pTimer->m_dElapsed += dTimeStep;
        if (pTimer->m_dInterval > pTimer->m_dElapsed)
            continue;
        scriptTime.Switch(pTimer->GetResource());
        pTimer->m_pFunction->Call(&pTimer->m_Arguments);
        pTimer->m_dElapsed = 0.0;
        // The function may have cleared its own timer, or its resource may have stopped.
        if (!pTimer->IsActive())
            continue;
        if (pTimer->m_iRemainingRuns > 0 && --pTimer->m_iRemainingRuns == 0)
            RemoveTimer(pTimer.Get());
    }
}

// ---- script functions ----

namespace {

CTimerHandlers* Timers(void* pData)
{
    return static_cast<CTimerHandlers*>(pData);
}

// Shared by the three creators: argument 0 the function, then optionally the delay, then the
// arguments stored for every run.
bool CreateTimer(CNativeState* pState, int32_t iArgumentCount, void* pData, bool bHasDelay, int32_t iRuns)
{
    CFunction* pFunction = pState->CheckFunction(0);
    if (!pFunction)
        return false;
    uint32_t uDelayMs = 0;
    if (bHasDelay && !pState->CheckNumber(1, uDelayMs))
        return false;
    CScriptTimer* pTimer = Timers(pData)->AddTimer(pState->m_pResource, pFunction, uDelayMs / 1000.0, iRuns);
    if (!pTimer)
    {
        pState->m_RVal.AddNull();
        return true;
    }
    for (int32_t i = bHasDelay ? 2 : 1; i < iArgumentCount; ++i)
    {
        CArgument* pArgument = pState->GetArgument(i);
        if (pArgument)
            pTimer->GetArguments().Add(pArgument);
        else
            pTimer->GetArguments().AddNull();
    }
    pState->m_RVal.AddObject(pTimer);
    return true;
}

bool FunctionSetTimeout(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    return CreateTimer(pState, iArgumentCount, pData, true, 1);
}

bool FunctionSetInterval(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    return CreateTimer(pState, iArgumentCount, pData, true, 0);
}

bool FunctionSetImmediate(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    return CreateTimer(pState, iArgumentCount, pData, false, 1);
}

bool FunctionClearTimer(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CScriptTimer* pTimer = nullptr;
    if (!pState->CheckClass(Timers(pData)->GetTimerClass(), 0, false, &pTimer))
        return false;
    pState->m_RVal.AddBoolean(Timers(pData)->RemoveTimer(pTimer));
    return true;
}

} // namespace

void CTimerHandlers::RegisterFunctions(CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    m_pTimerClass = global.NewClass("Timer");
    global.RegisterFunction("setTimeout", "ci*", FunctionSetTimeout, this);
    global.RegisterFunction("setInterval", "ci*", FunctionSetInterval, this);
    global.RegisterFunction("setImmediate", "c*", FunctionSetImmediate, this);
    global.RegisterFunction("clearTimeout", "x", FunctionClearTimer, this);
    global.RegisterFunction("clearInterval", "x", FunctionClearTimer, this);
    global.RegisterFunction("clearImmediate", "x", FunctionClearTimer, this);
}

} // namespace Corvane3D
