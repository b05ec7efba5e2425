#include "SquirrelScripting/SqFunction.h"

#include "Engine/Assert.h"
#include "SquirrelScripting/SqHandlers.h"
#include "SquirrelScripting/SqScriptEnvironment.h"

namespace Corvane3D {

CSqFunction::CSqFunction(CSqScripting* pBridge, CScriptEnvironment* pEnvironment, const HSQOBJECT& closure)
    : CFunction(pBridge->GetScripting(), pEnvironment), m_Closure(pBridge, closure)
{
}

// Runs the closure with the environment's root table as 'this'. Squirrel functions give no
// result to native code.
bool CSqFunction::Invoke(CArgumentArray* pArguments, CReturnValue* pReturnValue)
{
    GASSERT(!pReturnValue);
    CSqScripting* pBridge = m_Closure.GetBridge();
    auto* pEnvironment = static_cast<CSqScriptEnvironment*>(GetEnvironment());
    if (!pBridge || !pEnvironment->IsUsable())
        return false;
    pBridge->BeginEntry();
    size_t count = pArguments ? pArguments->GetCount() : 0;
    bool bResult = pEnvironment->Run([&](HSQUIRRELVM t) {
        if (SQ_FAILED(sq_reservestack(t, SQInteger(count) + 8)))
            return false;
        sq_pushobject(t, m_Closure.GetObject());
        sq_pushroottable(t);
        for (size_t i = 0; i < count; ++i)
            pBridge->PushArgument(pArguments->Get(i), t);
        bool bCalled = SQ_SUCCEEDED(sq_call(t, SQInteger(count) + 1, SQFalse, SQTrue));
        sq_pop(t, 1);
        if (!bCalled && pBridge->IsExpired() && pBridge->TakeTimeoutReport())
        {
            SqHandlers::LogRuntimeError(t,
                GetScripting()->GetDeadline().DescribeTimeout(pEnvironment->GetName()).c_str());
        }
        return bCalled;
    });
    pEnvironment->EndRun();
    return bResult;
}

IScriptValueHandle* CSqValueHandle::Duplicate() const
{
    if (!GetBridge())
        return nullptr;
    return new CSqValueHandle(GetBridge(), GetObject());
}

} // namespace Corvane3D
