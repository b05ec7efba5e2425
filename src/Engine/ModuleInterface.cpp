// The objects a module reaches first: its IModuleInterface, the scripting host (IScripting),
// the constants registry (IDefineHandlers) and the value factory (IArgumentFactory).
#include "Engine/ModuleInterface.h"

#include <cstdint>
#include <cstring>

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentKinds.h"
#include "Engine/ArgumentMap.h"
#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/Scripting.h"
#include "ModuleWrappers.h"

namespace Corvane3D {

namespace {

// ---- the module interface ----

CModuleInterfaceImpl* ImplOf(IModuleInterface* p)
{
    return static_cast<CModuleInterfaceImpl*>(p);
}

Result ModuleCreateInstance(IModuleInterface* p, const tModuleGUID* pIdentifier, void** ppOut)
{
    if (!ppOut || !pIdentifier)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    if (ModuleGUIDEquals(pIdentifier, &IID_IArgumentFactory))
        return GiveInterface(ppOut, CreateArgumentFactory());
    if (!ModuleGUIDEquals(pIdentifier, &IID_IBaseObject))
        return MODULE_NOT_FOUND;
    // The wrapper takes its own reference; dropping ours leaves it the only one.
    Strong<CBaseObject> pObject = Strong<CBaseObject>::Adopt(new CBaseObject);
    return GiveInterface(ppOut, WrapObject(pObject.Get()));
}

Result ModuleSetInternalName(IModuleInterface* p, const char* szName)
{
    CModuleInterfaceImpl* pImpl = ImplOf(p);
    if (!szName)
        return MODULE_NULL_POINTER;
    if (pImpl->m_pNamespace)
    {
        SetError("Module already registered");
        return MODULE_FAILED;
    }
    if (!*szName)
        return MODULE_REFUSED;
    pImpl->m_pNamespace = pImpl->m_pScripting->m_Global.AddNamespace(szName);
    return MODULE_OK;
}

const IModuleInterfaceVtbl g_ModuleVtbl = {
    QueryOwnInterface<IModuleInterface, CModuleInterfaceImpl, &IID_IModuleInterface>,
    AddReference<IModuleInterface, CModuleInterfaceImpl>,
    [](IModuleInterface* p) -> int32_t {
        int32_t iCount = --ImplOf(p)->m_iRefs;
        if (iCount == 0)
            delete ImplOf(p);
        return iCount;
    },
    [](IModuleInterface* p, uint32_t* pMajor, uint32_t* pMinor) -> Result {
        if (!pMajor || !pMinor)
            return MODULE_NULL_POINTER;
        *pMajor = MODULE_API_VERSION_MAJOR;
        *pMinor = MODULE_API_VERSION_MINOR;
        return MODULE_OK;
    },
    ModuleCreateInstance,
    [](IModuleInterface* p, IScripting** ppOut) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = WrapScripting(ImplOf(p)->m_pScripting);
        return MODULE_OK;
    },
    [](IModuleInterface* p, IReflectedNamespace** ppOut) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = WrapNamespace(ImplOf(p)->m_pNamespace);
        if (*ppOut)
            return MODULE_OK;
        SetError("Module not registered");
        return MODULE_FAILED;
    },
    ModuleSetInternalName,
    [](IModuleInterface* p, uint32_t level, const char* szText) -> Result {
        if (level > LOGTYPE_CRITICAL)
            return MODULE_OUT_OF_RANGE;
        if (!szText)
            return MODULE_NULL_POINTER;
        Context::Get()->LogMessage(static_cast<eLogType>(level), "%s", szText);
        return MODULE_OK;
    },
    [](IModuleInterface* p, const char* szText) -> Result {
        SetError("%s", szText ? szText : "");
        ImplOf(p)->m_bError = true;
        return MODULE_OK;
    },
    [](IModuleInterface* p) -> const char* {
        // A copy, so that later errors do not change the text under the module's feet.
        static char s_szError[1024];
        std::strncpy(s_szError, GetLastErrorText(), sizeof(s_szError) - 1);
        s_szError[sizeof(s_szError) - 1] = '\0';
        return s_szError;
    },
};

// ---- scripting host and constants ----

CScriptingImpl* ImplOf(IScripting* p)
{
    return static_cast<CScriptingImpl*>(p);
}

CDefineHandlersImpl* ImplOf(IDefineHandlers* p)
{
    return static_cast<CDefineHandlersImpl*>(p);
}

int32_t ReleaseScripting(CScriptingImpl* pImpl)
{
    int32_t iCount = --pImpl->m_iRefs;
    if (iCount != 0)
        return iCount;
    if (pImpl->m_pScripting)
        pImpl->m_pScripting->m_pModuleWrapper = nullptr;
    delete pImpl;
    return 0;
}

CDefineHandlers* DefinesOf(IDefineHandlers* p)
{
    CScripting* pScripting = ImplOf(p)->m_pOwner->m_pScripting;
    return pScripting ? &pScripting->GetDefines() : nullptr;
}

const IDefineHandlersVtbl g_DefinesVtbl = {
    QueryOwnInterface<IDefineHandlers, CDefineHandlersImpl, &IID_IDefineHandlers>,
    AddReference<IDefineHandlers, CDefineHandlersImpl>,
    [](IDefineHandlers* p) -> int32_t {
        CDefineHandlersImpl* pImpl = ImplOf(p);
        int32_t iCount = --pImpl->m_iRefs;
        if (iCount != 0)
            return iCount;
        pImpl->m_pOwner->m_pDefines = nullptr;
        ReleaseScripting(pImpl->m_pOwner);
        delete pImpl;
        return 0;
    },
    [](IDefineHandlers* p, const char* szName, int32_t value) -> Result {
        if (!szName)
            return MODULE_NULL_POINTER;
        if (!DefinesOf(p))
            return MODULE_NOT_FOUND;
        DefinesOf(p)->Define(szName, value);
        return MODULE_OK;
    },
    [](IDefineHandlers* p, const char* szName, uint32_t value) -> Result {
        if (!szName)
            return MODULE_NULL_POINTER;
        if (!DefinesOf(p))
            return MODULE_NOT_FOUND;
        DefinesOf(p)->Define(szName, value);
        return MODULE_OK;
    },
};

const IScriptingVtbl g_ScriptingVtbl = {
    QueryOwnInterface<IScripting, CScriptingImpl, &IID_IScripting>,
    AddReference<IScripting, CScriptingImpl>,
    [](IScripting* p) { return ReleaseScripting(ImplOf(p)); },
    [](IScripting* p, IReflectedNamespace** ppOut) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        CScripting* pScripting = ImplOf(p)->m_pScripting;
        *ppOut = pScripting ? WrapNamespace(&pScripting->m_Global) : nullptr;
        return *ppOut ? MODULE_OK : MODULE_NOT_FOUND;
    },
    [](IScripting* p) -> Result {
        if (!ImplOf(p)->m_pScripting)
            return MODULE_NOT_FOUND;
        ImplOf(p)->m_pScripting->CollectGarbage();
        return MODULE_OK;
    },
    [](IScripting* p, IDefineHandlers** ppOut) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        CScriptingImpl* pImpl = ImplOf(p);
        if (CDefineHandlersImpl* pDefines = pImpl->m_pDefines)
        {
            ++pDefines->m_iRefs;
            *ppOut = pDefines;
            return MODULE_OK;
        }
        auto* pDefines = new CDefineHandlersImpl;
        pDefines->lpVtbl = &g_DefinesVtbl;
        pDefines->m_pOwner = pImpl;
        ++pImpl->m_iRefs;
        pImpl->m_pDefines = pDefines;
        *ppOut = pDefines;
        return MODULE_OK;
    },
};

// ---- value factory ----

// Every Create takes the out pointer first and gives the new value with one reference.
Result Made(IArgument** ppOut, CArgument* pValue)
{
    if (!ppOut)
    {
        if (pValue)
            pValue->Release();
        return MODULE_NULL_POINTER;
    }
    *ppOut = AdoptArgument(pValue);
    return pValue ? MODULE_OK : MODULE_RETURN_SET;
}

CArgumentFactoryImpl* ImplOf(IArgumentFactory* p)
{
    return static_cast<CArgumentFactoryImpl*>(p);
}

const IArgumentFactoryVtbl g_FactoryVtbl = {
    QueryOwnInterface<IArgumentFactory, CArgumentFactoryImpl, &IID_IArgumentFactory>,
    AddReference<IArgumentFactory, CArgumentFactoryImpl>,
    [](IArgumentFactory* p) -> int32_t {
        int32_t iCount = --ImplOf(p)->m_iRefs;
        if (iCount == 0)
            delete ImplOf(p);
        return iCount;
    },
    [](IArgumentFactory* p, IArgument** ppOut) { return Made(ppOut, new CArgument(ARGUMENT_NIL)); },
    [](IArgumentFactory* p, IArgument** ppOut, bool value) { return Made(ppOut, new CArgumentBoolean(value)); },
    [](IArgumentFactory* p, IArgument** ppOut, const char* szText, uint64_t length) -> Result {
        if (!szText && length)
            return MODULE_NULL_POINTER;
        return Made(ppOut, new CArgumentString(szText ? szText : "", static_cast<size_t>(length)));
    },
    [](IArgumentFactory* p, IArgument** ppOut, const char* szText) -> Result {
        if (!szText)
            return MODULE_NULL_POINTER;
        return Made(ppOut, new CArgumentString(szText));
    },
    [](IArgumentFactory* p, IArgument** ppOut, IBaseObject* pObject) -> Result {
        CBaseObject* pEngineObject = Unwrap(pObject);
        if (!pEngineObject)
            return MODULE_NULL_POINTER;
        return Made(ppOut, new CArgumentObject(pEngineObject));
    },
    [](IArgumentFactory* p, IArgument** ppOut, const tModuleVector2D* pValue) -> Result {
        if (!pValue)
            return MODULE_NULL_POINTER;
        return Made(ppOut, new CArgumentVector2D({pValue->x, pValue->y}));
    },
    [](IArgumentFactory* p, IArgument** ppOut, const tModuleVector3D* pValue) -> Result {
        if (!pValue)
            return MODULE_NULL_POINTER;
        return Made(ppOut, new CArgumentVector3D({pValue->x, pValue->y, pValue->z}));
    },
    // Scripts have no four-component vectors.
    [](IArgumentFactory* p, IArgument** ppOut, const tModuleVector4D* pValue) -> Result {
        return pValue && ppOut ? MODULE_NOT_FOUND : MODULE_NULL_POINTER;
    },
    [](IArgumentFactory* p, IArgument** ppOut, const float* pValues) -> Result {
        if (!pValues)
            return MODULE_NULL_POINTER;
        tMatrix4x4 value;
        std::memcpy(value.m, pValues, sizeof(value.m));
        return Made(ppOut, new CArgumentMatrix4x4(value));
    },
    [](IArgumentFactory* p, IArgument** ppOut, int32_t value) { return Made(ppOut, new CArgumentInteger(value)); },
    [](IArgumentFactory* p, IArgument** ppOut, uint32_t value) -> Result {
        if (value <= static_cast<uint32_t>(INT32_MAX))
            return Made(ppOut, new CArgumentInteger(static_cast<int32_t>(value)));
        return Made(ppOut, new CArgumentLongInteger(value));
    },
    [](IArgumentFactory* p, IArgument** ppOut, int64_t value) { return Made(ppOut, new CArgumentLongInteger(value)); },
    [](IArgumentFactory* p, IArgument** ppOut, uint64_t value) -> Result {
        if (value <= static_cast<uint64_t>(INT64_MAX))
            return Made(ppOut, new CArgumentLongInteger(static_cast<int64_t>(value)));
        return Made(ppOut, new CArgumentDouble(static_cast<double>(value)));
    },
    [](IArgumentFactory* p, IArgument** ppOut, float value) { return Made(ppOut, new CArgumentFloat(value)); },
    [](IArgumentFactory* p, IArgument** ppOut, double value) { return Made(ppOut, new CArgumentDouble(value)); },
    [](IArgumentFactory* p, IArray** ppOut) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = AdoptArray(new CArgumentArray);
        return MODULE_OK;
    },
    [](IArgumentFactory* p, IDictionary** ppOut) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = AdoptDictionary(new CArgumentMap);
        return MODULE_OK;
    },
    [](IArgumentFactory* p, IArgument** ppOut) { return Made(ppOut, new CArgument(ARGUMENT_UNDEFINED)); },
    [](IArgumentFactory* p, IArgument** ppOut, IScripting* pScripting, ModuleNativeFunction pCallback,
        void* pUser) -> Result {
        if (!ppOut || !pScripting || !pCallback)
            return MODULE_NULL_POINTER;
        *ppOut = nullptr;
        CScripting* pHost = Unwrap(pScripting);
        if (!pHost)
            return MODULE_RETURN_SET;
        Strong<CFunction> pFunction = Strong<CFunction>::Adopt(CreateModuleFunction(pHost, pCallback, pUser));
        return Made(ppOut, new CArgumentFunction(pFunction.Get()));
    },
};

} // namespace

IModuleInterface* CreateModuleInterface(CScripting* pScripting)
{
    auto* pImpl = new CModuleInterfaceImpl;
    pImpl->lpVtbl = &g_ModuleVtbl;
    pImpl->m_pScripting = pScripting;
    return pImpl;
}

bool ModuleInterfaceHasError(IModuleInterface* pModule)
{
    return ImplOf(pModule)->m_bError;
}

void ReleaseModuleInterface(IModuleInterface* pModule)
{
    pModule->lpVtbl->Release(pModule);
}

IScripting* WrapScripting(CScripting* pScripting)
{
    if (!pScripting)
        return nullptr;
    if (auto* pImpl = static_cast<CScriptingImpl*>(pScripting->m_pModuleWrapper))
    {
        ++pImpl->m_iRefs;
        return pImpl;
    }
    auto* pImpl = new CScriptingImpl;
    pImpl->lpVtbl = &g_ScriptingVtbl;
    pImpl->m_pScripting = pScripting;
    pScripting->m_pModuleWrapper = pImpl;
    return pImpl;
}

CScripting* Unwrap(IScripting* p)
{
    return p && p->lpVtbl == &g_ScriptingVtbl ? ImplOf(p)->m_pScripting : nullptr;
}

IArgumentFactory* CreateArgumentFactory()
{
    auto* pImpl = new CArgumentFactoryImpl;
    pImpl->lpVtbl = &g_FactoryVtbl;
    return pImpl;
}

void DetachModuleWrapper(CScripting* pScripting)
{
    if (auto* pImpl = static_cast<CScriptingImpl*>(pScripting->m_pModuleWrapper))
        pImpl->m_pScripting = nullptr;
    pScripting->m_pModuleWrapper = nullptr;
}

#define SLOT(Vtbl, Name, Position) static_assert(offsetof(Vtbl, Name) == (Position) * sizeof(void*), #Name)
SLOT(IModuleInterfaceVtbl, GetAPIVersion, 3);
SLOT(IModuleInterfaceVtbl, GetError, 10);
SLOT(IScriptingVtbl, GetDefineHandlers, 5);
SLOT(IDefineHandlersVtbl, DefineUnsigned, 4);
SLOT(IArgumentFactoryVtbl, CreateNull, 3);
SLOT(IArgumentFactoryVtbl, CreateMatrix4x4, 11);
SLOT(IArgumentFactoryVtbl, CreateFunction, 21);
SLOT(IArgumentVtbl, Clone, 3);
SLOT(IArgumentVtbl, IsNull, 6);
SLOT(IArgumentVtbl, IsFunction, 17);
SLOT(IArgumentVtbl, ToBoolean, 18);
SLOT(IArgumentVtbl, ToInt32, 25);
SLOT(IArgumentVtbl, ToStream, 32);
SLOT(IArrayVtbl, Move, 8);
SLOT(IDictionaryVtbl, Set, 7);
SLOT(IFunctionVtbl, Call, 3);
SLOT(IBaseObjectVtbl, GetReflectedClass, 8);
static_assert(sizeof(IStreamVtbl) == 3 * sizeof(void*), "IStream has no operations of its own");
#undef SLOT

} // namespace Corvane3D
