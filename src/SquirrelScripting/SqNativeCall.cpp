#include "SquirrelScripting/SqNativeCall.h"

#include <iterator>
#include <vector>

#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/NativeCall.h"
#include "Engine/NativeState.h"
#include "SquirrelScripting/SqScripting.h"

namespace Corvane3D::SqNativeCall {

namespace {

// The free variables of a closure sit above its arguments.
void* GetFreeVariable(HSQUIRRELVM v, SQInteger iFromTop)
{
    SQUserPointer p = nullptr;
    sq_getuserpointer(v, sq_gettop(v) - iFromTop, &p);
    return p;
}

// Argument arrays are reused while nobody keeps them past the call: one per nesting level,
// since natives call scripts that call natives. Only the arrays are kept, never their values.
std::vector<Strong<CArgumentArray>> g_ArgumentPool;
size_t g_PoolDepth = 0;

class CPooledArguments
{
public:
    explicit CPooledArguments(size_t count)
    {
        if (g_PoolDepth >= g_ArgumentPool.size())
            g_ArgumentPool.resize(g_PoolDepth + 1);
        Strong<CArgumentArray>& pSlot = g_ArgumentPool[g_PoolDepth++];
        if (!pSlot || pSlot->GetRefCount() != 1)
        {
            pSlot = Strong<CArgumentArray>::Adopt(new CArgumentArray);
            pSlot->Resize(count);
        }
        else
            pSlot->Resize(count);
        m_pArguments = pSlot;
    }
    // The values go at once, so that objects passed to a native live no longer than the call.
    ~CPooledArguments()
    {
        --g_PoolDepth;
        if (m_pArguments->GetRefCount() == 2)
            m_pArguments->Clear();
    }
    CPooledArguments(const CPooledArguments&) = delete;
    CPooledArguments& operator=(const CPooledArguments&) = delete;
    CArgumentArray* operator->() const { return m_pArguments.Get(); }
    CArgumentArray* Get() const { return m_pArguments.Get(); }

private:
    Strong<CArgumentArray> m_pArguments;
};

// Finishes a call that has run: the timeout wins over everything, then the error, then the
// first result.
SQInteger Finish(HSQUIRRELVM v, CSqScripting* pBridge, bool bResult, const CArgument* pResult)
{
    if (pBridge->IsExpired())
        return pBridge->ThrowTimeout(v);
    if (!bResult)
        return sq_throwerror(v, GetLastErrorText());
    if (!pResult)
        return 0;
    pBridge->PushArgument(pResult, v);
    return 1;
}

SQInteger Finish(HSQUIRRELVM v, CSqScripting* pBridge, CNativeState& State, bool bResult)
{
    GASSERT(bResult != State.m_bHasError);
    return Finish(v, pBridge, bResult, State.GetReturnArgument());
}

// A typed binding reads the arguments straight off the stack into the call.
SQInteger CallTyped(HSQUIRRELVM v, CSqScripting* pBridge, const ScriptFunction& function, void* pData,
    CBaseObject* pThis, SQInteger iFirst, SQInteger iCount)
{
    CNativeCall call(pBridge->GetScripting(), pThis);
    for (SQInteger i = 0; i < iCount; ++i)
        pBridge->AddArgument(v, iFirst + i, call);
    pBridge->PrepareNativeCall(call);
    bool bResult = function.CallTyped(call, pData);
    return Finish(v, pBridge, bResult, call.GetResult());
}

} // namespace

SQInteger ThrowMissing(HSQUIRRELVM v)
{
    sq_pushnull(v);
    return sq_throwobject(v);
}

SQInteger Call(HSQUIRRELVM v, const ScriptFunction& function, void* pData, CBaseObject* pThis, SQInteger iFirst,
    SQInteger iCount)
{
    CSqScripting* pBridge = CSqScripting::FromVM(v);
    if (!pBridge)
        return sq_throwerror(v, "native call outside the bridge");
    if (pBridge->IsExpired())
        return pBridge->ThrowTimeout(v);
    if (function.IsTyped())
        return CallTyped(v, pBridge, function, pData, pThis, iFirst, iCount);
    CPooledArguments pArguments{size_t(iCount)};
    for (SQInteger i = 0; i < iCount; ++i)
        pArguments->Append(pBridge->CreateArgument(v, iFirst + i));

    CNativeState state(pBridge->GetScripting(), pArguments.Get());
    pBridge->PrepareNativeState(state);
    state.SetThis(pThis);
    bool bResult = function.Call(&state, int32_t(iCount), pData);
    return Finish(v, pBridge, state, bResult);
}

SQInteger GetProperty(HSQUIRRELVM v, ReflectedProperty* pProperty, CBaseObject* pThis)
{
    CSqScripting* pBridge = CSqScripting::FromVM(v);
    if (!pBridge)
        return ThrowMissing(v);
    CNativeState state(pBridge->GetScripting(), nullptr);
    pBridge->PrepareNativeState(state);
    state.SetThis(pThis);
    bool bResult = pProperty->Get(&state);
    return Finish(v, pBridge, state, bResult);
}

SQInteger SetProperty(HSQUIRRELVM v, ReflectedProperty* pProperty, CBaseObject* pThis, SQInteger iValue)
{
    CSqScripting* pBridge = CSqScripting::FromVM(v);
    if (!pBridge)
        return ThrowMissing(v);
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->Append(pBridge->CreateArgument(v, iValue));
    CNativeState state(pBridge->GetScripting(), pArguments.Get());
    pBridge->PrepareNativeState(state);
    state.SetThis(pThis);
    bool bResult = pProperty->Set(&state);
    SQInteger iReturned = Finish(v, pBridge, state, bResult);
    // A setter's result is not the assignment's value.
    if (iReturned > 0)
        sq_pop(v, 1);
    return iReturned < 0 ? iReturned : 0;
}

void PushClosure(HSQUIRRELVM v, SQFUNCTION function, const char* szName, const char* szParamCheck,
    std::initializer_list<void*> freeVariables)
{
    // The closure takes its free variables from the stack top down; pushing them in reverse
    // puts them above the arguments in the order given.
    for (auto it = std::rbegin(freeVariables); it != std::rend(freeVariables); ++it)
        sq_pushuserpointer(v, *it);
    sq_newclosure(v, function, freeVariables.size());
    if (szParamCheck)
        sq_setparamscheck(v, SQ_MATCHTYPEMASKSTRING, szParamCheck);
    if (szName)
        sq_setnativeclosurename(v, -1, szName);
}

// Free variables: the ScriptFunction and its data pointer.
SQInteger StaticFunction(HSQUIRRELVM v)
{
    const ScriptFunction* pFunction = static_cast<const ScriptFunction*>(GetFreeVariable(v, 1));
    void* pData = GetFreeVariable(v, 0);
    SQInteger iCount = sq_gettop(v) - 3;
    return Call(v, *pFunction, pData, nullptr, 2, iCount);
}

SQInteger MethodFunction(HSQUIRRELVM v)
{
    const ScriptFunction* pFunction = static_cast<const ScriptFunction*>(GetFreeVariable(v, 1));
    void* pData = GetFreeVariable(v, 0);
    SQInteger iCount = sq_gettop(v) - 3;
    CSqScripting* pBridge = CSqScripting::FromVM(v);
    CBaseObject* pThis = pBridge ? pBridge->GetNativeObject(v, 1) : nullptr;
    return Call(v, *pFunction, pData, pThis, 2, iCount);
}

} // namespace Corvane3D::SqNativeCall
