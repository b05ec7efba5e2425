// The reflection namespace: clone, move and toString through a class's hooks, and function
// values as objects.
#include <cstring>

#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/NativeBinder.h"
#include "Engine/ScriptLibraryParts.h"
#include "Engine/Scripting.h"

namespace Corvane3D {

namespace {

// Argument iIndex (pArgument) as an object whose class is part of the registry. Vectors and
// matrices cross from scripts as values, so they are boxed again into pBoxed.
bool CheckReflectedObject(CNativeState& state, CArgument* pArgument, int32_t iIndex, CBaseObject** ppObject,
    ReflectedClass** ppClass, Strong<CBaseObject>& pBoxed)
{
    CBaseObject* pObject = pArgument && pArgument->IsObject() ? pArgument->ToObject() : nullptr;
    if (!pObject && pArgument && (pArgument->IsVector2D() || pArgument->IsVector3D() || pArgument->IsMatrix4x4()))
    {
        pBoxed = Strong<CBaseObject>::Adopt(Reflection::Box(state.m_pScripting, pArgument));
        pObject = pBoxed.Get();
    }
    if (!pObject)
        return state.Error("Expected %s for argument %d", "Object", iIndex + 1);
    *ppObject = pObject;
    *ppClass = pObject->GetReflectedClass();
    if (!*ppClass)
        return state.Error("Class not part of reflection");
    return true;
}

// Runs a hook with 'this' set; on failure the hook's own error text is raised again.
bool CallHook(CNativeState& state, const ReflectedFunction& hook, CBaseObject* pThis, CArgumentArray* pArguments,
    CReturnValue& result)
{
    CNativeState hookState(state.m_pScripting, pArguments, state.m_pResource);
    hookState.m_pEnvironment = state.m_pEnvironment;
    hookState.SetThis(pThis);
    int32_t iCount = pArguments ? static_cast<int32_t>(pArguments->GetCount()) : 0;
    if (!hook.Call(&hookState, iCount))
        return state.Error("%s", GetLastErrorText());
    hookState.m_RVal.Move(&result);
    return true;
}

void Clone(CNativeState& state, CArgument* pArgument)
{
    CBaseObject* pObject = nullptr;
    ReflectedClass* pClass = nullptr;
    Strong<CBaseObject> pBoxed;
    if (!CheckReflectedObject(state, pArgument, 0, &pObject, &pClass, pBoxed))
        return;
    if (!pClass->m_Clone.IsSet())
    {
        state.Error("Class is not cloneable");
        return;
    }
    CReturnValue result;
    if (!CallHook(state, pClass->m_Clone, pObject, nullptr, result))
        return;
    CArgument* pClone = result.GetReturnArgument();
    if (!pClone || !pClone->IsObject())
        state.Error("Clone didn't return anything");
    else
        state.m_RVal.Add(pClone);
}

bool Move(CNativeState& state, CArgument* pFirst, CArgument* pSecond)
{
    if (!pFirst || !pFirst->IsObject() || !pFirst->ToObject())
        return state.Error("Expected %s for argument %d", "Object", 1);
    if (!pSecond || !pSecond->IsObject() || !pSecond->ToObject())
        return state.Error("Expected %s for argument %d", "Object", 2);
    if (pFirst->ToObject() == pSecond->ToObject())
        return state.Error("Cannot move to same place");
    CBaseObject* pTarget = nullptr;
    ReflectedClass* pClass = nullptr;
    Strong<CBaseObject> pBoxed;
    if (!CheckReflectedObject(state, pFirst, 0, &pTarget, &pClass, pBoxed))
        return false;
    if (!pClass->m_Move.IsSet())
        return state.Error("Class is not movable");
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->Add(pSecond);
    CReturnValue result;
    return CallHook(state, pClass->m_Move, pTarget, pArguments.Get(), result);
}

void ToString(CNativeState& state, CArgument* pArgument)
{
    CBaseObject* pObject = nullptr;
    ReflectedClass* pClass = nullptr;
    Strong<CBaseObject> pBoxed;
    if (!CheckReflectedObject(state, pArgument, 0, &pObject, &pClass, pBoxed))
        return;
    if (!pClass->m_ToString.IsSet())
    {
        state.Error("Class doesn't implement ToString");
        return;
    }
    CReturnValue result;
    if (!CallHook(state, pClass->m_ToString, pObject, nullptr, result))
        return;
    CArgument* pText = result.GetReturnArgument();
    if (!pText)
        state.Error("ToString didn't return anything");
    else if (!pText->IsString())
        state.Error("ToString didn't return a string");
    else
    {
        size_t length = 0;
        const char* szText = pText->ToString(&length);
        state.m_RVal.AddString(szText, length);
    }
}

CFunction* CreateFunction(CFunction* pFunction)
{
    return pFunction;
}

// The function's own success is not passed on: a failed call simply gives no value.
void Call(CNativeState& state, CArgument* pFirst, CNativeArguments rest)
{
    ReflectedClass* pFunctionClass = state.m_pScripting->m_pFunctionClass;
    CFunction* pFunction = static_cast<CFunction*>(ArgumentCheck::Instance(pFirst, pFunctionClass));
    if (!pFunction)
    {
        state.ExpectedError(pFunctionClass ? pFunctionClass->GetName() : "Instance", 0);
        return;
    }
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    rest.CopyTo(pArguments.Get());
    CReturnValue result;
    pFunction->Call(pArguments.Get(), &result);
    if (CArgument* pResult = result.GetReturnArgument())
        state.m_RVal.Add(pResult);
}

} // namespace

void RegisterReflectionFunctions(CScripting* pScripting)
{
    ReflectedNamespace* pReflection = pScripting->m_pReflectionNamespace;
    pReflection->Bind<&Clone>("clone", "x", pScripting);
    pReflection->Bind<&Move>("move", "xx", pScripting);
    pReflection->Bind<&ToString>("tostring", "x", pScripting);
    pReflection->Bind<&CreateFunction>("createFunction", "c", pScripting);
    pReflection->Bind<&Call>("call", "x", pScripting);
}

} // namespace Corvane3D
