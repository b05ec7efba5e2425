// The reflection namespace: clone, move and toString through a class's hooks, and function
// values as objects.
#include <cstring>

#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/ScriptLibraryParts.h"
#include "Engine/Scripting.h"

namespace Corvane3D {

namespace {

// Argument iIndex as an object whose class is part of the registry. Vectors and matrices
// cross from scripts as values, so they are boxed again into pBoxed.
bool CheckReflectedObject(CNativeState* pState, int32_t iIndex, CBaseObject** ppObject, ReflectedClass** ppClass,
    Strong<CBaseObject>& pBoxed)
{
    CArgument* pArgument = pState->GetArgument(iIndex);
    CBaseObject* pObject = pArgument && pArgument->IsObject() ? pArgument->ToObject() : nullptr;
    if (!pObject && pArgument && (pArgument->IsVector2D() || pArgument->IsVector3D() || pArgument->IsMatrix4x4()))
    {
        pBoxed = Strong<CBaseObject>::Adopt(Reflection::Box(pState->m_pScripting, pArgument));
        pObject = pBoxed.Get();
    }
    if (!pObject)
        return pState->Error("Expected %s for argument %d", "Object", iIndex + 1);
    *ppObject = pObject;
    *ppClass = pObject->GetReflectedClass();
    if (!*ppClass)
        return pState->Error("Class not part of reflection");
    return true;
}

// Runs a hook with 'this' set; on failure the hook's own error text is raised again.
bool CallHook(CNativeState* pState, const ReflectedFunction& hook, CBaseObject* pThis, CArgumentArray* pArguments,
    CReturnValue& result)
{
    CNativeState hookState(pState->m_pScripting, pArguments, pState->m_pResource);
    hookState.m_pEnvironment = pState->m_pEnvironment;
    hookState.SetThis(pThis);
    int32_t iCount = pArguments ? static_cast<int32_t>(pArguments->GetCount()) : 0;
    if (!hook.Call(&hookState, iCount))
        return pState->Error("%s", GetLastErrorText());
    hookState.m_RVal.Move(&result);
    return true;
}

bool FunctionReflectionClone(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CBaseObject* pObject = nullptr;
    ReflectedClass* pClass = nullptr;
    Strong<CBaseObject> pBoxed;
    if (!CheckReflectedObject(pState, 0, &pObject, &pClass, pBoxed))
        return false;
    if (!pClass->m_Clone.IsSet())
        return pState->Error("Class is not cloneable");
    CReturnValue result;
    if (!CallHook(pState, pClass->m_Clone, pObject, nullptr, result))
        return false;
    CArgument* pClone = result.GetReturnArgument();
    if (!pClone || !pClone->IsObject())
        return pState->Error("Clone didn't return anything");
    pState->m_RVal.Add(pClone);
    return true;
}

bool FunctionReflectionMove(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CBaseObject* pTarget = nullptr;
    ReflectedClass* pClass = nullptr;
    CArgument* pSecond = pState->GetArgument(1);
    CArgument* pFirst = pState->GetArgument(0);
    if (!pFirst || !pFirst->IsObject() || !pFirst->ToObject())
        return pState->Error("Expected %s for argument %d", "Object", 1);
    if (!pSecond || !pSecond->IsObject() || !pSecond->ToObject())
        return pState->Error("Expected %s for argument %d", "Object", 2);
    if (pFirst->ToObject() == pSecond->ToObject())
        return pState->Error("Cannot move to same place");
    Strong<CBaseObject> pBoxed;
    if (!CheckReflectedObject(pState, 0, &pTarget, &pClass, pBoxed))
        return false;
    if (!pClass->m_Move.IsSet())
        return pState->Error("Class is not movable");
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->Add(pSecond);
    CReturnValue result;
    if (!CallHook(pState, pClass->m_Move, pTarget, pArguments.Get(), result))
        return false;
    pState->m_RVal.AddBoolean(true);
    return true;
}

bool FunctionReflectionToString(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CBaseObject* pObject = nullptr;
    ReflectedClass* pClass = nullptr;
    Strong<CBaseObject> pBoxed;
    if (!CheckReflectedObject(pState, 0, &pObject, &pClass, pBoxed))
        return false;
    if (!pClass->m_ToString.IsSet())
        return pState->Error("Class doesn't implement ToString");
    CReturnValue result;
    if (!CallHook(pState, pClass->m_ToString, pObject, nullptr, result))
        return false;
    CArgument* pText = result.GetReturnArgument();
    if (!pText)
        return pState->Error("ToString didn't return anything");
    if (!pText->IsString())
        return pState->Error("ToString didn't return a string");
    size_t length = 0;
    const char* szText = pText->ToString(&length);
    pState->m_RVal.AddString(szText, length);
    return true;
}

bool FunctionReflectionCreateFunction(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CFunction* pFunction = pState->CheckFunction(0);
    if (!pFunction)
        return false;
    pState->m_RVal.AddObject(pFunction);
    return true;
}

bool FunctionReflectionCall(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CFunction* pFunction = nullptr;
    if (!pState->CheckClass(pState->m_pScripting->m_pFunctionClass, 0, false, &pFunction))
        return false;
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    for (int32_t i = 1; i < iArgumentCount; ++i)
    {
        CArgument* pArgument = pState->GetArgument(i);
        if (pArgument)
            pArguments->Add(pArgument);
        else
            pArguments->AddNull();
    }
    CReturnValue result;
    // The function's own success is not passed on: a failed call simply gives no value.
    pFunction->Call(pArguments.Get(), &result);
    if (CArgument* pResult = result.GetReturnArgument())
        pState->m_RVal.Add(pResult);
    return true;
}

} // namespace

void RegisterReflectionFunctions(CScripting* pScripting)
{
    ReflectedNamespace* pReflection = pScripting->m_pReflectionNamespace;
    pReflection->RegisterFunction("clone", "x", FunctionReflectionClone, pScripting);
    pReflection->RegisterFunction("move", "xx", FunctionReflectionMove, pScripting);
    pReflection->RegisterFunction("tostring", "x", FunctionReflectionToString, pScripting);
    pReflection->RegisterFunction("createFunction", "c", FunctionReflectionCreateFunction, pScripting);
    pReflection->RegisterFunction("call", "x", FunctionReflectionCall, pScripting);
}

} // namespace Corvane3D
