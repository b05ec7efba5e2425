// Error reports, promise jobs and unhandled promise rejections.
#include "JSBridge.h"

#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Promise.h>

#include <algorithm>

#include "Engine/Assert.h"
#include "Engine/Context.h"

namespace Corvane3D {

// ---- error reports ----

void CJSScripting::ReportPendingException()
{
    if (!JS_IsExceptionPending(m_cx))
    {
        // An uncatchable abort: the deadline logged its own lines when it struck.
        if (!m_bAborting)
            Context::Get()->LogError("%s", "JavaScript: the script was terminated");
        return;
    }
    JS::ExceptionStack exception(m_cx);
    if (!JS::StealPendingExceptionStack(m_cx, &exception))
    {
        JS_ClearPendingException(m_cx);
        return;
    }
    ReportValue(exception.exception(), exception.stack());
}

// The message, then where it came from. Converting the value may run script (a toString
// that throws, too): the builder swallows that and falls back to a generic text.
void CJSScripting::ReportValue(JS::HandleValue exception, JS::HandleObject stack)
{
    JS::ExceptionStack exceptionStack(m_cx, exception, stack);
    JS::ErrorReportBuilder report(m_cx);
    if (!report.init(m_cx, exceptionStack, JS::ErrorReportBuilder::WithSideEffects))
    {
        JS_ClearPendingException(m_cx);
        Context::Get()->LogError("%s", "JavaScript: an error that cannot be described was thrown");
        return;
    }
    JSErrorReport* pReport = report.report();
    GASSERT(!pReport->isWarning());
    Context::Get()->LogError("%s", report.toStringResult().c_str());
    if (pReport->filename)
        Context::Get()->LogError("File: %s Line: %d Column: %d", pReport->filename, int(pReport->lineno),
            int(pReport->column));
}

// ---- promise jobs ----

void CJSScripting::EnqueueJob(JS::HandleObject job)
{
    tJob entry;
    entry.m_pFunction = std::make_unique<CJSRoot>();
    entry.m_pFunction->Set(this, JS::ObjectValue(*job));
    entry.m_pEnvironment = GetRealmEnvironment(JS::GetCurrentRealmOrNull(m_cx));
    m_Jobs.push_back(std::move(entry));
}

// Runs every queued job in order, including those queued meanwhile, each in its own realm
// with its environment pushed. Jobs of stopped environments are dropped. When the deadline
// strikes, the jobs of the environment that overran are dropped and the others wait.
void CJSScripting::RunJobs()
{
    if (m_bRunningJobs || !m_cx)
        return;
    m_bRunningJobs = true;
    ++m_iEntryDepth;
    while (!m_Jobs.empty())
    {
        tJob job = std::move(m_Jobs.front());
        m_Jobs.pop_front();
        CJSScriptEnvironment* pEnvironment = job.m_pEnvironment.Get();
        if (!pEnvironment || pEnvironment->IsDestroyed() || !pEnvironment->GetGlobal())
            continue;
        if (!CountJob(pEnvironment))
            continue;
        if (GetHost()->GetDeadline().IsExpired())
        {
            // The time is up between two jobs: said once, the rest waits for the next entry.
            CEnvironmentScope scope(pEnvironment);
            CheckDeadline();
            DropJobs(pEnvironment);
            break;
        }
        JS::RootedObject function(m_cx, job.m_pFunction->GetObject());
        JSAutoRealm realm(m_cx, function);
        CEnvironmentScope scope(pEnvironment);
        JS::RootedValue functionValue(m_cx, JS::ObjectValue(*function));
        JS::RootedValue result(m_cx);
        if (!JS::Call(m_cx, JS::UndefinedHandleValue, functionValue, JS::HandleValueArray::empty(), &result))
            ReportPendingException();
        m_bAborting = false;
        RecoverHeap();
    }
    --m_iEntryDepth;
    m_JobCounts.clear();
    m_bRunningJobs = false;
}

// ---- unhandled rejections: logged after the jobs of the entry ran, if still unhandled ----

void CJSScripting::RejectionTracker(JSContext* cx, bool bMutedErrors, JS::HandleObject promise,
    JS::PromiseRejectionHandlingState state, void* pData)
{
    static_cast<CJSScripting*>(pData)->TrackRejection(promise, state == JS::PromiseRejectionHandlingState::Handled);
}

void CJSScripting::TrackRejection(JS::HandleObject promise, bool bHandled)
{
    if (bHandled)
    {
        m_Rejections.erase(std::remove_if(m_Rejections.begin(), m_Rejections.end(),
                               [&](const tRejection& rejection) { return rejection.m_pPromise->GetObject() == promise; }),
            m_Rejections.end());
        return;
    }
    tRejection rejection;
    rejection.m_pPromise = std::make_unique<CJSRoot>();
    rejection.m_pPromise->Set(this, JS::ObjectValue(*promise));
    rejection.m_pEnvironment = GetRealmEnvironment(JS::GetCurrentRealmOrNull(m_cx));
    m_Rejections.push_back(std::move(rejection));
}

void CJSScripting::ReportRejections()
{
    std::vector<tRejection> rejections;
    rejections.swap(m_Rejections);
    for (tRejection& rejection : rejections)
    {
        if (rejection.m_pEnvironment && rejection.m_pEnvironment->IsDestroyed())
            continue;
        JS::RootedObject promise(m_cx, rejection.m_pPromise->GetObject());
        JSAutoRealm realm(m_cx, promise);
        JS::RootedValue result(m_cx, JS::GetPromiseResult(promise));
        JS::RootedObject stack(m_cx);
        ReportValue(result, stack);
    }
}

} // namespace Corvane3D
