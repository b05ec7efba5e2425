#include "Scripting/NativeModules.h"

#include <dlfcn.h>
#include <string>

#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/ModuleInterface.h"
#include "Engine/Scripting.h"
#include "ModuleSDK/Module.h"

namespace Corvane3D {

namespace {

// A symbol as given, else with one leading underscore (some toolchains decorate C names).
void* FindSymbol(void* pHandle, const char* szName)
{
    if (void* pSymbol = dlsym(pHandle, szName))
        return pSymbol;
    std::string decorated = std::string("_") + szName;
    return dlsym(pHandle, decorated.c_str());
}

} // namespace

CNativeModules::~CNativeModules()
{
    GASSERT(m_bUnregistered || m_Modules.empty());
    for (const tModule& module : m_Modules)
        dlclose(module.m_pHandle);
    for (void* pHandle : m_FailedHandles)
        dlclose(pHandle);
}

const char* CNativeModules::GetShortName(const char* szSource)
{
    const char* szShort = szSource;
    for (const char* p = szSource; *p; ++p)
    {
        if (*p == '/' || *p == '\\')
            szShort = p + 1;
    }
    return szShort;
}

bool CNativeModules::IsLoaded(void* pHandle) const
{
    for (const tModule& module : m_Modules)
    {
        if (module.m_pHandle == pHandle)
            return true;
    }
    for (void* pFailed : m_FailedHandles)
    {
        if (pFailed == pHandle)
            return true;
    }
    return false;
}

bool CNativeModules::Load(const char* szSource, const char* szLibrary)
{
    Context* pContext = Context::Get();
    const char* szShortName = GetShortName(szSource);
    void* pHandle = dlopen(szLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!pHandle)
    {
        pContext->LogWarn("Module %s failed to load!", szShortName);
        if (const char* szReason = dlerror())
            pContext->LogWarn("%s", szReason);
        pContext->LogError("Error loading module %s!", szSource);
        return false;
    }
    // The loader hands out the same handle for the same file, whatever path named it: a second
    // entry would register everything twice.
    if (IsLoaded(pHandle))
    {
        dlclose(pHandle);
        pContext->LogWarn("Module %s is already loaded!", szShortName);
        pContext->LogError("Error loading module %s!", szSource);
        return false;
    }
    if (!Register(pHandle, szShortName))
    {
        pContext->LogError("Error loading module %s!", szSource);
        return false;
    }
    pContext->Log("Loaded module %s", szSource);
    return true;
}

bool CNativeModules::Register(void* pHandle, const char* szShortName)
{
    Context* pContext = Context::Get();
    auto** ppName = static_cast<const char**>(FindSymbol(pHandle, "MODULE_NAME"));
    auto pRegister = reinterpret_cast<RegisterModuleProc>(FindSymbol(pHandle, "RegisterModule"));
    if (!pRegister)
    {
        pContext->LogWarn("'RegisterModule' undefined in module %s!", szShortName);
        dlclose(pHandle);
        return false;
    }
    tModule module;
    module.m_pHandle = pHandle;
    if (ppName && *ppName && **ppName)
        module.m_pNamespace = m_pScripting->m_Global.AddNamespace(*ppName);

    // The module keeps its own references if it wants them; the server drops its own after the call.
    IModuleInterface* pInterface = CreateModuleInterface(m_pScripting);
    IReflectedNamespace* pNamespace = GetNamespaceInterface(module.m_pNamespace);
    ClearLastError();
    module.m_pRegistration = pRegister(pNamespace, pInterface);
    if (pNamespace)
        pNamespace->lpVtbl->Release(pNamespace);
    bool bFailed = ModuleInterfaceHasError(pInterface);
    if (bFailed)
        pContext->LogWarn("Module %s failed to register: %s", szShortName, GetLastErrorText());
    ReleaseModuleInterface(pInterface);
    if (bFailed)
    {
        m_FailedHandles.push_back(pHandle);
        return false;
    }
    m_Modules.push_back(module);
    return true;
}

void CNativeModules::Unregister()
{
    if (m_bUnregistered)
        return;
    m_bUnregistered = true;
    for (const tModule& module : m_Modules)
    {
        auto pUnregister = reinterpret_cast<UnregisterModuleProc>(FindSymbol(module.m_pHandle, "UnregisterModule"));
        if (pUnregister)
            pUnregister(module.m_pRegistration);
    }
}

} // namespace Corvane3D
