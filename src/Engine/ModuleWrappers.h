// The wrappers behind the module interface: each is a C interface (a pointer to a table of
// functions) over one engine object. Wrappers of registry objects and engine objects are made
// on first request and reused while a module holds them; each holds its engine object and lets
// go when its count reaches zero or when the engine object goes away first.
#pragma once

#include <atomic>
#include <cstdint>

#include "ModuleSDK/Module.h"

namespace Corvane3D {

class CArgument;
class CArgumentArray;
class CArgumentMap;
class CBaseObject;
class CDefineHandlers;
class CFunction;
class CNativeState;
class CScripting;
class ReflectedClass;
class ReflectedNamespace;
class Stream;

// One of several interfaces that a wrapper answers, with the way back to the wrapper.
template <typename Interface, typename Owner>
struct tModuleFace : Interface
{
    Owner* m_pOwner = nullptr;
};

struct CModuleInterfaceImpl : IModuleInterface
{
    std::atomic<int32_t> m_iRefs{1};
    CScripting* m_pScripting = nullptr;
    ReflectedNamespace* m_pNamespace = nullptr;
    bool m_bError = false;
};

struct CDefineHandlersImpl;

// Cached on the host; the constants wrapper is cached here in turn.
struct CScriptingImpl : IScripting
{
    std::atomic<int32_t> m_iRefs{1};
    CScripting* m_pScripting = nullptr;
    CDefineHandlersImpl* m_pDefines = nullptr;
};

// Holds the scripting wrapper, so the host it reaches is the one that is still alive.
struct CDefineHandlersImpl : IDefineHandlers
{
    std::atomic<int32_t> m_iRefs{1};
    CScriptingImpl* m_pOwner = nullptr;
};

struct CReflectedNamespaceImpl : IReflectedNamespace
{
    std::atomic<int32_t> m_iRefs{1};
    ReflectedNamespace* m_pNamespace = nullptr;
};

struct CReflectedClassImpl : IReflectedClass
{
    std::atomic<int32_t> m_iRefs{1};
    ReflectedClass* m_pClass = nullptr;
};

struct CArgumentFactoryImpl : IArgumentFactory
{
    std::atomic<int32_t> m_iRefs{1};
};

// Lives on the stack for one call; the module must not keep it.
struct CNativeStateImpl : INativeState
{
    int32_t m_iRefs = 1;
    CNativeState* m_pState = nullptr;
};

// One script value as IArgument, and as IArray or IDictionary when it is one.
struct CArgumentImpl
{
    tModuleFace<IArgument, CArgumentImpl> m_Argument;
    tModuleFace<IArray, CArgumentImpl> m_Array;
    tModuleFace<IDictionary, CArgumentImpl> m_Dictionary;
    std::atomic<int32_t> m_iRefs{1};
    CArgument* m_pValue = nullptr; // one counted reference
};

// One engine object as IBaseObject, and as IFunction or IStream when it is one.
struct CBaseObjectImpl
{
    tModuleFace<IBaseObject, CBaseObjectImpl> m_Object;
    tModuleFace<IFunction, CBaseObjectImpl> m_Function;
    tModuleFace<IStream, CBaseObjectImpl> m_Stream;
    std::atomic<int32_t> m_iRefs{1};
    CBaseObject* m_pObject = nullptr; // one counted reference; null once detached
};

// ---- wrapping: each returns a new reference for the caller, or null for null ----
IScripting* WrapScripting(CScripting* pScripting);
IReflectedNamespace* WrapNamespace(ReflectedNamespace* pNamespace);
IReflectedClass* WrapClass(ReflectedClass* pClass);
IArgumentFactory* CreateArgumentFactory();
// Takes a reference of its own on the value.
IArgument* WrapArgument(CArgument* pValue);
// Takes over the caller's reference on the value.
IArgument* AdoptArgument(CArgument* pValue);
IArray* AdoptArray(CArgumentArray* pValue);
IDictionary* AdoptDictionary(CArgumentMap* pValue);
IBaseObject* WrapObject(CBaseObject* pObject);
IFunction* WrapFunction(CFunction* pFunction);
// A script stream object or a plain stream; null for anything else or a closed stream.
IStream* WrapStream(CBaseObject* pObject);

// ---- unwrapping: no reference; null for null or a wrapper whose object has gone ----
CScripting* Unwrap(IScripting* pScripting);
ReflectedNamespace* Unwrap(IReflectedNamespace* pNamespace);
ReflectedClass* Unwrap(IReflectedClass* pClass);
CArgument* Unwrap(IArgument* pArgument);
CArgumentArray* Unwrap(IArray* pArray);
CArgumentMap* Unwrap(IDictionary* pDictionary);
// Accepts an IStream passed in its place, as CreateObject and ReturnObject allow.
CBaseObject* Unwrap(IBaseObject* pObject);
CFunction* Unwrap(IFunction* pFunction);
Stream* Unwrap(IStream* pStream);

// A new module-made function value: calls pCallback with the script's arguments.
CFunction* CreateModuleFunction(CScripting* pScripting, ModuleNativeFunction pCallback, void* pUser);

// Fills the out pointer; -6 when there is nowhere to put it. Shared by every GetInterface.
Result GiveInterface(void** ppOut, void* pInterface);

// The first two entries of an interface whose object answers only to its own identifier: the
// identity query (which counts the reference it gives out) and the reference count.
template <typename Interface, typename Impl, const tModuleGUID* pIdentifier>
Result QueryOwnInterface(Interface* p, const tModuleGUID* pId, void** ppOut)
{
    if (!pId)
        return MODULE_NULL_POINTER;
    if (!ModuleGUIDEquals(pId, pIdentifier))
        return GiveInterface(ppOut, nullptr);
    Result result = GiveInterface(ppOut, p);
    if (result == MODULE_OK)
        ++static_cast<Impl*>(p)->m_iRefs;
    return result;
}

template <typename Interface, typename Impl>
int32_t AddReference(Interface* p)
{
    return ++static_cast<Impl*>(p)->m_iRefs;
}

} // namespace Corvane3D
