#include "Scripting/TimerHandlers.h"

#include "Engine/NativeBinder.h"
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

using Timers = Data<CTimerHandlers>;

// Shared by the three creators: the function, the delay, and the arguments stored for every
// run. Null when the timer table is full.
CScriptTimer* CreateTimer(Timers pTimers, Caller caller, CFunction* pFunction, uint32_t uDelayMs, int32_t iRuns,
    CNativeArguments arguments)
{
    CScriptTimer* pTimer = pTimers->AddTimer(caller.m_pResource, pFunction, uDelayMs / 1000.0, iRuns);
    if (!pTimer)
        return nullptr;
    arguments.CopyTo(&pTimer->GetArguments());
    return pTimer;
}

CScriptTimer* SetTimeout(Timers pTimers, Caller caller, CFunction* pFunction, uint32_t uDelayMs, CNativeArguments rest)
{
    return CreateTimer(pTimers, caller, pFunction, uDelayMs, 1, rest);
}

CScriptTimer* SetInterval(Timers pTimers, Caller caller, CFunction* pFunction, uint32_t uDelayMs, CNativeArguments rest)
{
    return CreateTimer(pTimers, caller, pFunction, uDelayMs, 0, rest);
}

CScriptTimer* SetImmediate(Timers pTimers, Caller caller, CFunction* pFunction, CNativeArguments rest)
{
    return CreateTimer(pTimers, caller, pFunction, 0, 1, rest);
}

bool ClearTimer(Timers pTimers, CScriptTimer* pTimer)
{
    return pTimers->RemoveTimer(pTimer);
}

} // namespace

void CTimerHandlers::RegisterFunctions(CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    m_pTimerClass = global.NewClass("Timer");
    pScripting->SetNativeClass<CScriptTimer>(m_pTimerClass);
    global.Bind<&SetTimeout>("setTimeout", "ci*", this);
    global.Bind<&SetInterval>("setInterval", "ci*", this);
    global.Bind<&SetImmediate>("setImmediate", "c*", this);
    global.Bind<&ClearTimer>("clearTimeout", "x", this);
    global.Bind<&ClearTimer>("clearInterval", "x", this);
    global.Bind<&ClearTimer>("clearImmediate", "x", this);
}

} // namespace Corvane3D
