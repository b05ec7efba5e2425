#include "ModuleLoader.h"

#include <cstring>

#include "ServerConfiguration.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Scripting/NativeModules.h"

using namespace Corvane3D;

bool IsAllowedModulePath(const char* szSource)
{
    if (*szSource == '/' || *szSource == '\\')
        return false;
    // Either separator counts, as it does for the module's short name.
    const char* szSegment = szSource;
    for (const char* p = szSource;; ++p)
    {
        if (*p != '\0' && *p != '/' && *p != '\\')
            continue;
        if (p - szSegment == 2 && std::strncmp(szSegment, "..", 2) == 0)
            return false;
        if (*p == '\0')
            return true;
        szSegment = p + 1;
    }
}

namespace {

bool LoadModuleEntry(const CElementChunk* pEntry, CNativeModules& modules, const std::string& serverFolder)
{
    Context* pContext = Context::Get();
    const char* szSource = pEntry->Attribute("src");
    if (!szSource)
    {
        pContext->LogError("Error loading module: attribute src not defined!");
        return false;
    }
    if (!IsAllowedModulePath(szSource))
    {
        pContext->LogWarn("Module %s must be a path inside the server folder (no leading '/', no '..')!",
            CNativeModules::GetShortName(szSource));
        pContext->LogError("Error loading module %s!", szSource);
        return false;
    }
    // The name as written plus ".so": an entry ending in ".so" looks for ".so.so".
    std::string library = serverFolder + szSource + ".so";
    return modules.Load(szSource, library.c_str());
}

} // namespace

void LoadConfiguredModules(const CServerConfiguration& config, CNativeModules& modules, const std::string& serverFolder)
{
    const CElementChunk* pModules = config.FindElement("modules");
    if (!pModules)
        return;
    Context* pContext = Context::Get();
    pContext->Log("Loading modules...");
    int iEntries = 0;
    int iLoaded = 0;
    // The first child named module and every element sibling after it, whatever its name.
    for (const CElementChunk* pEntry = pModules->FindElement(0, "module"); pEntry; pEntry = pEntry->NextElement())
    {
        ++iEntries;
        if (LoadModuleEntry(pEntry, modules, serverFolder))
            ++iLoaded;
    }
    int iFailed = iEntries - iLoaded;
    pContext->LogMessage(iFailed == 0 ? LOGTYPE_INFO : LOGTYPE_WARN, "%i/%i Modules loaded, %i failed", iLoaded,
        iEntries, iFailed);
}
