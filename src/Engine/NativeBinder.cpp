#include "Engine/NativeBinder.h"

#include "Engine/Assert.h"
#include "Engine/ScriptLibrary.h"
#include "Engine/Scripting.h"

namespace Corvane3D::Binder {

ReflectedClass* GetNativeClass(CScripting* pScripting, std::type_index type)
{
    return pScripting ? pScripting->GetNativeClass(type) : nullptr;
}

ReflectedClass* GetResultClass(CScripting* pScripting, const ScriptFunction& function)
{
    const std::type_info* pType = function.GetResultNativeType();
    return pType ? GetNativeClass(pScripting, std::type_index(*pType)) : nullptr;
}

bool Reader<Stream*>::Read(const CNativeCall& call, int32_t iIndex, Stream*& pValue)
{
    CBaseObject* pObject = ArgumentCheck::StreamObject(call.Get(iIndex), call.m_pScripting);
    if (!pObject)
        return ArgumentCheck::Expected("Stream", iIndex);
    pValue = static_cast<CScriptStream*>(pObject)->GetStream();
    return pValue || SetError("Stream closed");
}

bool ReadThis(const CNativeCall& call, const ScriptFunction& function, CBaseObject*& pThis)
{
    pThis = call.m_pThis;
    if (!pThis)
        return SetError("'this' is null");
    ReflectedClass* pClass = function.GetThisClass();
    if (!pClass)
        return true;
    ReflectedClass* pInstanceClass = pThis->GetReflectedClass();
    GASSERT(pInstanceClass);
    if (!pInstanceClass || !pInstanceClass->IsA(pClass))
        return SetError("%s expected for 'this'", pClass->GetName());
    return true;
}

void PrepareFrame(const CNativeCall& call, CNativeState& state)
{
    state.m_pEnvironment = call.m_pEnvironment;
    state.SetThis(call.m_pThis);
}

bool FinishFrame(CNativeCall& call, CNativeState& state)
{
    if (state.HasError())
        return false;
    if (!call.GetResult())
    {
        if (CArgument* pResult = state.GetReturnArgument())
        {
            pResult->AddRef();
            call.SetResult(pResult);
        }
    }
    return true;
}

} // namespace Corvane3D::Binder
