// Reflected classes as Squirrel classes: metamethods for type names, property access,
// construction and cloning; scripts can neither derive from them nor clone them without a
// clone hook.
#include "Engine/Assert.h"
#include "Engine/NativeState.h"
#include "SquirrelScripting/SqNativeCall.h"
#include "SquirrelScripting/SqScripting.h"

namespace Corvane3D {

namespace {

ReflectedClass* GetClass(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    sq_getuserpointer(v, sq_gettop(v), &p);
    return static_cast<ReflectedClass*>(p);
}

SQInteger ThrowInherited(HSQUIRRELVM v)
{
    return sq_throwerror(v, "this class cannot be inherited");
}

SQInteger ThrowCloned(HSQUIRRELVM v)
{
    return sq_throwerror(v, "instances of this class cannot be cloned");
}

SQInteger TypeOf(HSQUIRRELVM v)
{
    sq_pushstring(v, GetClass(v)->GetName(), -1);
    return 1;
}

ReflectedProperty* FindProperty(HSQUIRRELVM v, ReflectedClass* pClass)
{
    const SQChar* szKey = nullptr;
    if (sq_gettype(v, 2) != OT_STRING || SQ_FAILED(sq_getstring(v, 2, &szKey)))
        return nullptr;
    return pClass->GetProperty(szKey);
}

// (instance, key)
SQInteger InstanceGet(HSQUIRRELVM v)
{
    ReflectedProperty* pProperty = FindProperty(v, GetClass(v));
    if (!pProperty)
        return SqNativeCall::ThrowMissing(v);
    CSqScripting* pBridge = CSqScripting::FromVM(v);
    return SqNativeCall::GetProperty(v, pProperty, pBridge->GetNativeObject(v, 1));
}

// (instance, key, value)
SQInteger InstanceSet(HSQUIRRELVM v)
{
    ReflectedProperty* pProperty = FindProperty(v, GetClass(v));
    if (!pProperty || pProperty->IsReadOnly())
        return SqNativeCall::ThrowMissing(v);
    CSqScripting* pBridge = CSqScripting::FromVM(v);
    return SqNativeCall::SetProperty(v, pProperty, pBridge->GetNativeObject(v, 1), 3);
}

SQInteger ToString(HSQUIRRELVM v)
{
    ReflectedClass* pClass = GetClass(v);
    CSqScripting* pBridge = CSqScripting::FromVM(v);
    return SqNativeCall::Call(v, pClass->m_ToString.m_Function, pClass->m_ToString.m_pData,
        pBridge->GetNativeObject(v, 1), 2, 0);
}

// Checks what a constructor or clone hook returned and binds it to the instance at 1.
SQInteger BindResult(HSQUIRRELVM v, CSqScripting* pBridge, CNativeState& State, bool bResult)
{
    GASSERT(bResult != State.m_bHasError);
    if (pBridge->IsExpired())
        return pBridge->ThrowTimeout(v);
    if (!bResult)
        return sq_throwerror(v, GetLastErrorText());
    GASSERT(State.m_RVal.GetReturnArgument());
    CArgument* pResult = State.GetReturnArgument();
    if (!pResult)
        return sq_throwerror(v, "Constructor didn't return anything");
    GASSERT(State.m_RVal.GetReturnArgument()->IsObject());
    if (!pResult->IsObject())
        return sq_throwerror(v, "Constructor didn't return object");
    CBaseObject* pObject = pResult->ToObject();
    if (!pObject)
        return sq_throwerror(v, "Constructor returned null");
    if (!pObject->GetReflectedClass())
        return sq_throwerror(v, "Class not part of reflection");
    pBridge->BindInstance(v, 1, pObject);
    return 0;
}

// (instance, arguments...): the native constructor runs without 'this'.
SQInteger Constructor(HSQUIRRELVM v)
{
    ReflectedClass* pClass = GetClass(v);
    CSqScripting* pBridge = CSqScripting::FromVM(v);
    if (pBridge->IsExpired())
        return pBridge->ThrowTimeout(v);
    SQInteger iCount = sq_gettop(v) - 2;
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->Resize(size_t(iCount));
    for (SQInteger i = 0; i < iCount; ++i)
        pArguments->Append(pBridge->CreateArgument(v, 2 + i));
    CNativeState state(pBridge->GetScripting(), pArguments.Get());
    pBridge->PrepareNativeState(state);
    bool bResult = pClass->m_Constructor.Call(&state, int32_t(iCount));
    return BindResult(v, pBridge, state, bResult);
}

// (new instance, original): the clone hook copies the original's object.
SQInteger Cloned(HSQUIRRELVM v)
{
    ReflectedClass* pClass = GetClass(v);
    CSqScripting* pBridge = CSqScripting::FromVM(v);
    CBaseObject* pOriginal = pBridge->GetNativeObject(v, 2);
    if (!pOriginal)
        return sq_throwerror(v, "instances of this class cannot be cloned");
    CNativeState state(pBridge->GetScripting(), nullptr);
    pBridge->PrepareNativeState(state);
    state.SetThis(pOriginal);
    bool bResult = pClass->m_Clone.Call(&state, 0);
    return BindResult(v, pBridge, state, bResult);
}

void AddMember(HSQUIRRELVM v, const char* szName, SQFUNCTION function, const char* szParamCheck,
    std::initializer_list<void*> freeVariables)
{
    sq_pushstring(v, szName, -1);
    SqNativeCall::PushClosure(v, function, szName, szParamCheck, freeVariables);
    sq_newslot(v, -3, SQFalse);
}

// The class object is on top of the stack.
void AddMembers(HSQUIRRELVM v, ReflectedClass* pClass)
{
    AddMember(v, "_inherited", ThrowInherited, nullptr, {});
    if (pClass->m_Clone.IsSet())
        AddMember(v, "_cloned", Cloned, "xx", {pClass});
    else
        AddMember(v, "_cloned", ThrowCloned, nullptr, {});
    if (pClass->m_Constructor.IsSet())
        AddMember(v, "constructor", Constructor, nullptr, {pClass});
    if (pClass->m_ToString.IsSet())
        AddMember(v, "_tostring", ToString, "x", {pClass});
    AddMember(v, "_typeof", TypeOf, "x", {pClass});
    AddMember(v, "_get", InstanceGet, "x.", {pClass});
    AddMember(v, "_set", InstanceSet, "x..", {pClass});
    for (ReflectedFunction* pFunction : pClass->m_Functions)
    {
        AddMember(v, pFunction->m_Function.GetName(), SqNativeCall::MethodFunction, nullptr,
            {&pFunction->m_Function, pFunction->m_pData});
    }
}

void ReleaseClassHandle(void** ppValue)
{
    delete static_cast<tSquirrelStrongReference*>(*ppValue);
    *ppValue = nullptr;
}

tSquirrelStrongReference* GetClassHandle(ReflectedClass* pClass, uint32_t uIdentifier)
{
    void** ppHandle = pClass->m_UserData.GetUserData(uIdentifier);
    return ppHandle ? static_cast<tSquirrelStrongReference*>(*ppHandle) : nullptr;
}

} // namespace

bool CSqScripting::DefineClasses()
{
    if (!m_VM)
        return false;
    return DefineNamespaceClasses(&GetScripting()->m_Global);
}

bool CSqScripting::DefineNamespaceClasses(ReflectedNamespace* pNamespace)
{
    for (ReflectedClass* pClass : pNamespace->m_Classes)
    {
        if (!GetClassHandle(pClass, GetIdentifier()) && !DefineClass(pClass))
            return false;
    }
    for (ReflectedNamespace* pChild : pNamespace->m_Namespaces)
    {
        if (!DefineNamespaceClasses(pChild))
            return false;
    }
    return true;
}

bool CSqScripting::DefineClass(ReflectedClass* pClass)
{
    HSQUIRRELVM v = m_VM;
    if (ReflectedClass* pParent = pClass->GetParent())
    {
        tSquirrelStrongReference* pSqType = GetClassHandle(pParent, GetIdentifier());
        GASSERT(pSqType);
        if (!pSqType)
            return false;
        sq_pushobject(v, pSqType->GetObject());
        if (SQ_FAILED(sq_newclass(v, SQTrue)))
            return false;
    }
    else
    {
        sq_newclass(v, SQFalse);
    }
    HSQOBJECT classObject;
    sq_getstackobj(v, -1, &classObject);
    void** ppSlot = pClass->m_UserData.AddUserData(GetIdentifier(), ReleaseClassHandle);
    if (!ppSlot)
    {
        sq_pop(v, 1);
        return false;
    }
    tSquirrelStrongReference* pHandle = new tSquirrelStrongReference(this, classObject);
    *ppSlot = pHandle;
    sq_settypetag(v, -1, pHandle);
    m_TypeTags.insert(pHandle);
    AddMembers(v, pClass);
    // One class object serves every resource: none may change what another one calls.
    sq_sealclass(v, -1);
    sq_pop(v, 1);
    return true;
}

} // namespace Corvane3D
