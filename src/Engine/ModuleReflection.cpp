// The reflection registry as modules see it: IReflectedNamespace and IReflectedClass, which
// register module callbacks beside the server's own natives.
#include <cstddef>

#include "Engine/Assert.h"
#include "Engine/ModuleInterface.h"
#include "Engine/Reflection.h"
#include "ModuleWrappers.h"

namespace Corvane3D {

namespace {

ReflectedNamespace* NamespaceOf(IReflectedNamespace* p)
{
    return static_cast<CReflectedNamespaceImpl*>(p)->m_pNamespace;
}

ReflectedClass* ClassOf(IReflectedClass* p)
{
    return static_cast<CReflectedClassImpl*>(p)->m_pClass;
}

// Shared by both wrappers: the count, and letting go of the registry object at zero.
template <typename Impl>
int32_t AddRefOf(Impl* pImpl)
{
    return ++pImpl->m_iRefs;
}

template <typename Impl, typename Target>
int32_t ReleaseOf(Impl* pImpl, Target* Impl::*pMember)
{
    int32_t iCount = --pImpl->m_iRefs;
    if (iCount != 0)
        return iCount;
    if (Target* pTarget = pImpl->*pMember)
        pTarget->m_pModuleWrapper = nullptr;
    delete pImpl;
    return 0;
}

template <typename Impl>
Result GetInterfaceOf(Impl* pImpl, const tModuleGUID& own, const tModuleGUID* pIdentifier, void** ppOut)
{
    if (!pIdentifier)
        return MODULE_NULL_POINTER;
    if (!ModuleGUIDEquals(pIdentifier, &own))
        return GiveInterface(ppOut, nullptr);
    Result result = GiveInterface(ppOut, pImpl);
    if (result == MODULE_OK)
        AddRefOf(pImpl);
    return result;
}

ReflectedProperty* AddModuleProperty(std::vector<ReflectedProperty*>& properties, void* pUser, const char* szName,
    uint8_t type, ModuleNativeFunction pGetter, ModuleNativeFunction pSetter)
{
    auto* pProperty = new ReflectedProperty(pUser, szName, type, nullptr, nullptr, false);
    pProperty->m_Getter = ScriptFunction::FromModule("", "t", pGetter);
    if (pSetter)
        pProperty->m_Setter = ScriptFunction::FromModule("", "t", pSetter);
    properties.push_back(pProperty);
    return pProperty;
}

ReflectedFunction* AddModuleFunction(std::vector<ReflectedFunction*>& functions, const char* szName,
    const char* szMask, ModuleNativeFunction pCallback, void* pUser)
{
    auto* pFunction = new ReflectedFunction{false, ScriptFunction::FromModule(szName, szMask ? szMask : "", pCallback), pUser};
    functions.push_back(pFunction);
    return pFunction;
}

// A hook replaces the earlier one of its kind.
Result SetHook(IReflectedClass* p, ReflectedFunction ReflectedClass::*pHook, const char* szName, const char* szMask,
    ModuleNativeFunction pCallback, void* pUser)
{
    ReflectedClass* pClass = ClassOf(p);
    if (!pCallback)
        return MODULE_NULL_POINTER;
    if (!pClass)
        return MODULE_NOT_FOUND;
    pClass->*pHook = ReflectedFunction{false, ScriptFunction::FromModule(szName ? szName : pClass->GetName(), szMask, pCallback), pUser};
    return MODULE_OK;
}

const IReflectedNamespaceVtbl g_NamespaceVtbl = {
    [](IReflectedNamespace* p, const tModuleGUID* pId, void** ppOut) {
        return GetInterfaceOf(static_cast<CReflectedNamespaceImpl*>(p), IID_IReflectedNamespace, pId, ppOut);
    },
    [](IReflectedNamespace* p) { return AddRefOf(static_cast<CReflectedNamespaceImpl*>(p)); },
    [](IReflectedNamespace* p) {
        return ReleaseOf(static_cast<CReflectedNamespaceImpl*>(p), &CReflectedNamespaceImpl::m_pNamespace);
    },
    [](IReflectedNamespace* p) -> Result {
        if (!NamespaceOf(p))
            return MODULE_NOT_FOUND;
        NamespaceOf(p)->Clear();
        return MODULE_OK;
    },
    [](IReflectedNamespace* p, const char* szName, IReflectedNamespace** ppOut) -> Result {
        if (!szName || !ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = nullptr;
        ReflectedNamespace* pNamespace = NamespaceOf(p);
        ReflectedNamespace* pChild = pNamespace ? pNamespace->GetNamespace(szName) : nullptr;
        if (!pChild)
            return MODULE_NOT_FOUND;
        *ppOut = WrapNamespace(pChild);
        return MODULE_OK;
    },
    [](IReflectedNamespace* p, const char* szName, IReflectedNamespace** ppOut) -> Result {
        if (!szName || !ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = nullptr;
        ReflectedNamespace* pNamespace = NamespaceOf(p);
        ReflectedNamespace* pChild = pNamespace && *szName ? pNamespace->AddNamespace(szName) : nullptr;
        if (!pChild)
            return MODULE_NOT_FOUND;
        *ppOut = WrapNamespace(pChild);
        return MODULE_OK;
    },
    [](IReflectedNamespace* p, const char* szName, const char* szMask, ModuleNativeFunction pCallback,
        void* pUser) -> Result {
        ReflectedNamespace* pNamespace = NamespaceOf(p);
        if (!pNamespace || !szName || !*szName || !pCallback)
            return MODULE_REFUSED;
        AddModuleFunction(pNamespace->m_Functions, szName, szMask, pCallback, pUser);
        return MODULE_OK;
    },
    [](IReflectedNamespace* p, void* pUser, const char* szName, uint8_t type, ModuleNativeFunction pGetter,
        ModuleNativeFunction pSetter) -> Result {
        if (!szName || !pGetter)
            return MODULE_NULL_POINTER;
        if (!NamespaceOf(p))
            return MODULE_NOT_FOUND;
        AddModuleProperty(NamespaceOf(p)->m_Properties, pUser, szName, type, pGetter, pSetter);
        return MODULE_OK;
    },
    [](IReflectedNamespace* p, IReflectedClass** ppOut, const char* szName, IReflectedClass* pBase) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = nullptr;
        ReflectedNamespace* pNamespace = NamespaceOf(p);
        // A base class must exist already, or engines could not define the new one.
        if (!pNamespace || !szName || !*szName || (pBase && !Unwrap(pBase)))
            return MODULE_REFUSED;
        *ppOut = WrapClass(pNamespace->NewClass(szName, Unwrap(pBase)));
        return MODULE_OK;
    },
    [](IReflectedNamespace* p) -> const char* { return NamespaceOf(p) ? NamespaceOf(p)->GetName() : ""; },
};

const IReflectedClassVtbl g_ClassVtbl = {
    [](IReflectedClass* p, const tModuleGUID* pId, void** ppOut) {
        return GetInterfaceOf(static_cast<CReflectedClassImpl*>(p), IID_IReflectedClass, pId, ppOut);
    },
    [](IReflectedClass* p) { return AddRefOf(static_cast<CReflectedClassImpl*>(p)); },
    [](IReflectedClass* p) { return ReleaseOf(static_cast<CReflectedClassImpl*>(p), &CReflectedClassImpl::m_pClass); },
    [](IReflectedClass* p) -> const char* { return ClassOf(p) ? ClassOf(p)->GetName() : ""; },
    [](IReflectedClass* p) -> Result {
        if (!ClassOf(p))
            return MODULE_NOT_FOUND;
        ClassOf(p)->Clear();
        return MODULE_OK;
    },
    [](IReflectedClass* p, IReflectedClass* pOther) -> Result {
        if (!pOther)
            return MODULE_NULL_POINTER;
        if (!ClassOf(p) || !Unwrap(pOther))
            return MODULE_NOT_FOUND;
        return ClassOf(p)->IsA(Unwrap(pOther)) ? MODULE_YES : MODULE_NO;
    },
    [](IReflectedClass* p, const char* szMask, ModuleNativeFunction pCallback, void* pUser) {
        return SetHook(p, &ReflectedClass::m_Constructor, nullptr, szMask ? szMask : "", pCallback, pUser);
    },
    [](IReflectedClass* p, ModuleNativeFunction pCallback, void* pUser) {
        return SetHook(p, &ReflectedClass::m_Clone, "clone", "t", pCallback, pUser);
    },
    [](IReflectedClass* p, ModuleNativeFunction pCallback, void* pUser) {
        return SetHook(p, &ReflectedClass::m_Move, "move", "t", pCallback, pUser);
    },
    [](IReflectedClass* p, ModuleNativeFunction pCallback, void* pUser) {
        return SetHook(p, &ReflectedClass::m_ToString, "toString", "t", pCallback, pUser);
    },
    [](IReflectedClass* p, const char* szName, const char* szMask, ModuleNativeFunction pCallback,
        void* pUser) -> Result {
        if (!ClassOf(p) || !szName || !*szName || !pCallback)
            return MODULE_REFUSED;
        AddModuleFunction(ClassOf(p)->m_Functions, szName, szMask, pCallback, pUser);
        return MODULE_OK;
    },
    [](IReflectedClass* p, void* pUser, const char* szName, uint8_t type, ModuleNativeFunction pGetter,
        ModuleNativeFunction pSetter) -> Result {
        if (!szName || !pGetter)
            return MODULE_NULL_POINTER;
        if (!ClassOf(p))
            return MODULE_NOT_FOUND;
        AddModuleProperty(ClassOf(p)->m_Properties, pUser, szName, type, pGetter, pSetter);
        return MODULE_OK;
    },
};

// The cached wrapper of a registry object, made on first request; the caller gets one reference.
template <typename Impl, typename Target, typename Interface, typename Vtbl>
Interface* WrapRegistryObject(Target* pTarget, Target* Impl::*pMember, const Vtbl* pVtbl)
{
    if (!pTarget)
        return nullptr;
    if (auto* pImpl = static_cast<Impl*>(pTarget->m_pModuleWrapper))
    {
        AddRefOf(pImpl);
        return pImpl;
    }
    Impl* pImpl = new Impl;
    pImpl->lpVtbl = pVtbl;
    pImpl->*pMember = pTarget;
    pTarget->m_pModuleWrapper = pImpl;
    return pImpl;
}

} // namespace

IReflectedNamespace* WrapNamespace(ReflectedNamespace* pNamespace)
{
    return WrapRegistryObject<CReflectedNamespaceImpl, ReflectedNamespace, IReflectedNamespace>(
        pNamespace, &CReflectedNamespaceImpl::m_pNamespace, &g_NamespaceVtbl);
}

IReflectedClass* WrapClass(ReflectedClass* pClass)
{
    return WrapRegistryObject<CReflectedClassImpl, ReflectedClass, IReflectedClass>(
        pClass, &CReflectedClassImpl::m_pClass, &g_ClassVtbl);
}

IReflectedNamespace* GetNamespaceInterface(ReflectedNamespace* pNamespace)
{
    return WrapNamespace(pNamespace);
}

ReflectedNamespace* Unwrap(IReflectedNamespace* p)
{
    return p && p->lpVtbl == &g_NamespaceVtbl ? NamespaceOf(p) : nullptr;
}

ReflectedClass* Unwrap(IReflectedClass* p)
{
    return p && p->lpVtbl == &g_ClassVtbl ? ClassOf(p) : nullptr;
}

void DetachModuleWrapper(ReflectedNamespace* pNamespace)
{
    if (auto* pImpl = static_cast<CReflectedNamespaceImpl*>(pNamespace->m_pModuleWrapper))
        pImpl->m_pNamespace = nullptr;
    pNamespace->m_pModuleWrapper = nullptr;
}

void DetachModuleWrapper(ReflectedClass* pClass)
{
    if (auto* pImpl = static_cast<CReflectedClassImpl*>(pClass->m_pModuleWrapper))
        pImpl->m_pClass = nullptr;
    pClass->m_pModuleWrapper = nullptr;
}

#define SLOT(Vtbl, Name, Position) static_assert(offsetof(Vtbl, Name) == (Position) * sizeof(void*), #Name)
SLOT(IReflectedNamespaceVtbl, Clear, 3);
SLOT(IReflectedNamespaceVtbl, RegisterFunction, 6);
SLOT(IReflectedNamespaceVtbl, NewClass, 8);
SLOT(IReflectedNamespaceVtbl, GetName, 9);
SLOT(IReflectedClassVtbl, GetName, 3);
SLOT(IReflectedClassVtbl, RegisterConstructor, 6);
SLOT(IReflectedClassVtbl, RegisterToString, 9);
SLOT(IReflectedClassVtbl, AddProperty, 11);
#undef SLOT

} // namespace Corvane3D
