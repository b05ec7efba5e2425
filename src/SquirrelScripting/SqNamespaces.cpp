// Reflected namespaces as tables: functions as native closures, classes by their class
// objects, child namespaces as nested tables, and properties through the delegate's _get and
// _set.
#include <cstring>

#include "Engine/Assert.h"
#include "SquirrelScripting/SqNativeCall.h"
#include "SquirrelScripting/SqScripting.h"

namespace Corvane3D::SqNamespaces {

namespace {

ReflectedProperty* FindProperty(HSQUIRRELVM v, ReflectedNamespace* pNamespace)
{
    const SQChar* szKey = nullptr;
    if (sq_gettype(v, 2) != OT_STRING || SQ_FAILED(sq_getstring(v, 2, &szKey)))
        return nullptr;
    return pNamespace->FindProperty(szKey);
}

ReflectedNamespace* GetNamespace(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    sq_getuserpointer(v, sq_gettop(v), &p);
    return static_cast<ReflectedNamespace*>(p);
}

// (table, key)
SQInteger NamespaceGet(HSQUIRRELVM v)
{
    ReflectedProperty* pProperty = FindProperty(v, GetNamespace(v));
    if (!pProperty)
        return SqNativeCall::ThrowMissing(v);
    return SqNativeCall::GetProperty(v, pProperty, nullptr);
}

// (table, key, value)
SQInteger NamespaceSet(HSQUIRRELVM v)
{
    ReflectedProperty* pProperty = FindProperty(v, GetNamespace(v));
    if (!pProperty || pProperty->IsReadOnly())
        return SqNativeCall::ThrowMissing(v);
    return SqNativeCall::SetProperty(v, pProperty, nullptr, 3);
}

void SetDelegate(HSQUIRRELVM v, ReflectedNamespace* pNamespace)
{
    sq_newtable(v);
    sq_pushstring(v, "_get", -1);
    SqNativeCall::PushClosure(v, NamespaceGet, "_get", "..", {pNamespace});
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "_set", -1);
    SqNativeCall::PushClosure(v, NamespaceSet, "_set", "...", {pNamespace});
    sq_newslot(v, -3, SQFalse);
    sq_setdelegate(v, -2);
}

} // namespace

void Publish(HSQUIRRELVM v, ReflectedNamespace* pNamespace)
{
    sq_reservestack(v, 8);
    SetDelegate(v, pNamespace);
    for (ReflectedFunction* pFunction : pNamespace->m_Functions)
    {
        const char* szName = pFunction->m_Function.GetName();
        sq_pushstring(v, szName, -1);
        SqNativeCall::PushClosure(v, SqNativeCall::StaticFunction, szName, nullptr,
            {&pFunction->m_Function, pFunction->m_pData});
        sq_newslot(v, -3, SQFalse);
    }
    CSqScripting* pBridge = CSqScripting::FromVM(v);
    for (ReflectedClass* pClass : pNamespace->m_Classes)
    {
        void** ppHandle = pClass->m_UserData.GetUserData(pBridge->GetIdentifier());
        auto* pSqType = ppHandle ? static_cast<tSquirrelStrongReference*>(*ppHandle) : nullptr;
        GASSERT(pSqType);
        if (!pSqType)
            continue;
        sq_pushstring(v, pClass->GetName(), -1);
        sq_pushobject(v, pSqType->GetObject());
        sq_newslot(v, -3, SQFalse);
    }
    for (ReflectedNamespace* pChild : pNamespace->m_Namespaces)
    {
        sq_pushstring(v, pChild->GetName(), -1);
        sq_newtable(v);
        Publish(v, pChild);
        if (pChild->GetAlias())
        {
            sq_pushstring(v, pChild->GetAlias(), -1);
            sq_push(v, -2);
            sq_newslot(v, -5, SQFalse);
        }
        sq_newslot(v, -3, SQFalse);
    }
}

} // namespace Corvane3D::SqNamespaces
