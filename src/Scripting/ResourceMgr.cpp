#include "Scripting/ResourceMgr.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "Engine/CRC32.h"
#include "Engine/Context.h"
#include "Engine/Scripting.h"
#include "Engine/VirtualFileMgr.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Engine/ScriptLibraryParts.h"
#include "Multiplayer/HTTPMgr.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/NativeModules.h"
#include "Scripting/TimerHandlers.h"
#include "Scripting/XmlInterface.h"
#include "Scripting/ResourceCommands.h"

namespace Corvane3D {

namespace {

constexpr size_t MAX_RESOURCE_NAME = 128;
// Grouping folders may nest, but a link that loops must not recurse without end.
constexpr int MAX_GROUP_DEPTH = 8;

struct tScan
{
    CResourceMgr* m_pManager;
    bool m_bVerbose;
    int m_iDepth;
    std::vector<std::string>* m_pFound;
};

bool HasTarExtension(const char* szName, size_t& stem)
{
    const char* szDot = std::strrchr(szName, '.');
    if (!szDot || strcasecmp(szDot + 1, "tar") != 0)
        return false;
    stem = static_cast<size_t>(szDot - szName);
    return true;
}

bool OnScanEntry(const CFileMgr::tDirectoryEntry& entry, void* pUserData)
{
    tScan* pScan = static_cast<tScan*>(pUserData);
    const char* szName = entry.m_szName;
    size_t length = std::strlen(szName);
    if (length == 0 || szName[0] == '.')
        return true;
    std::string path = JoinResourcePath(entry.m_szDirectory, szName);
    if (entry.m_bDirectory && szName[0] == '[' && szName[length - 1] == ']')
    {
        if (pScan->m_iDepth >= MAX_GROUP_DEPTH)
            return true;
        tScan inner = *pScan;
        ++inner.m_iDepth;
        Context::Get()->GetFileSystem()->Enumerate(path.c_str(), OnScanEntry, &inner);
        return true;
    }
    std::string name;
    std::string folder;
    std::string archive;
    size_t stem = 0;
    if (entry.m_bDirectory)
    {
        name = szName;
        folder = path;
    }
    else if (entry.m_bFile && HasTarExtension(szName, stem))
    {
        name.assign(szName, stem);
        archive = path;
    }
    else
        return true;
    if (!CResourceMgr::IsValidResourceName(name.c_str()))
    {
        Context::Get()->LogWarn("Skipping %s: not a valid resource name", path.c_str());
        return true;
    }
    pScan->m_pManager->EnsureLoadedResource(name.c_str(), folder.c_str(), archive.c_str(),
        pScan->m_pManager->GetPublish(), pScan->m_bVerbose);
    pScan->m_pFound->push_back(name);
    return true;
}

} // namespace

CResourceMgr::CResourceMgr(Context* pContext, CCommandHandlers* pCommands, bool bPublish)
    : m_pContext(pContext), m_pCommands(pCommands), m_bPublish(bPublish), m_pScripting(std::make_unique<CScripting>())
{
    m_pEventHandlers = std::make_unique<CEventHandlers>(m_pScripting.get());
    m_pOnResourceStart = m_pEventHandlers->CreateEventType("OnResourceStart", "Called when a resource starts", 1, true);
    m_pOnResourceStart->m_iSourceArgument = 0;
    m_pOnResourceStop = m_pEventHandlers->CreateEventType("OnResourceStop", "Called when a resource stops", 2, true);
    m_pOnResourceStop->m_iSourceArgument = 0;
    m_pTimers = std::make_unique<CTimerHandlers>();
    m_pTimers->RegisterFunctions(m_pScripting.get());
    m_pKeyBinds = std::make_unique<CKeyBinds>();
    m_pKeyBinds->RegisterFunctions(m_pScripting.get());
    RegisterKeyDefines(m_pScripting->GetDefines());
    m_pXml = std::make_unique<CXmlInterface>();
    m_pXml->RegisterFunctions(m_pScripting.get());
    m_pModules = std::make_unique<CNativeModules>(m_pScripting.get());
    RegisterLibraryConstants(m_pScripting->GetDefines());
    RegisterPlatformProperty(m_pScripting.get());
    m_pHTTP = std::make_unique<CHTTPMgr>();
    m_pHTTP->RegisterFunctions(m_pScripting.get());
    RegisterResourceFunctions();
    RegisterFileFunctions();
    if (m_pCommands)
        RegisterCommandFunctions(m_pScripting.get(), m_pCommands);
}

// Resources stop first, so their handlers release their functions while every engine still
// exists; then the registries, then the host with its engines.
CResourceMgr::~CResourceMgr()
{
    ClearAllResources();
    // Modules say goodbye while the registry and the engines still exist ...
    m_pModules->Unregister();
    if (m_pCommands)
    {
        for (const std::string& name : m_RegisteredCommands)
            m_pCommands->RemoveCommandHandler(name.c_str());
    }
    m_pHTTP.reset();
    m_pTimers.reset();
    m_pKeyBinds.reset();
    m_pEventHandlers.reset();
    m_pXml.reset();
    m_pScripting.reset();
    // ... and their code goes only when no engine can call into it any more.
    m_pModules.reset();
}

Context* CResourceMgr::GetContext() const
{
    return m_pContext ? m_pContext : Context::Get();
}

CResource* CResourceMgr::NewResource(const char* szName)
{
    return new CResource(this, szName);
}

bool CResourceMgr::IsValidResourceName(const char* szName)
{
    if (!szName || !*szName)
        return false;
    size_t length = std::strlen(szName);
    return length <= MAX_RESOURCE_NAME && !std::strpbrk(szName, "/\\") && !std::strstr(szName, "..") &&
           szName[0] != '.';
}

CResource* CResourceMgr::FindResourceByName(const char* szName) const
{
    if (!szName)
        return nullptr;
    uint32_t uiKey = NameKey(szName);
    for (const Strong<CResource>& pResource : m_Resources)
    {
        if (NameKey(pResource->GetName()) == uiKey)
            return pResource.Get();
    }
    return nullptr;
}

CResource* CResourceMgr::EnsureLoadedResource(const char* szName, const char* szFolder, const char* szArchive,
    bool bPublish, bool bVerbose)
{
    if (CResource* pResource = FindResourceByName(szName))
    {
        if (!szFolder && !pResource->GetFolderPath().empty())
            return pResource;
        pResource->SetPaths(szFolder, szArchive);
        return pResource;
    }
    Strong<CResource> pResource = Strong<CResource>::Adopt(NewResource(szName));
    pResource->SetPaths(szFolder, szArchive);
    m_Resources.push_back(pResource);
    if (bVerbose)
        GetContext()->Log("Found new resource %s", szName);
    return pResource.Get();
}

void CResourceMgr::DropResource(CResource* pResource, bool bVerbose)
{
    // A vanished resource that still runs must not leave handlers behind.
    if (pResource->IsStarted() && !pResource->Stop(false))
        pResource->StopNow();
    if (bVerbose)
        GetContext()->Log("Removing resource %s", pResource->GetName());
    auto it = std::find_if(m_Resources.begin(), m_Resources.end(),
        [pResource](const Strong<CResource>& p) { return p.Get() == pResource; });
    if (it != m_Resources.end())
        m_Resources.erase(it);
}

bool CResourceMgr::RefreshResources(bool bVerbose)
{
    GetContext()->Log("Scanning resources...");
    for (const Strong<CResource>& pResource : m_Resources)
    {
        pResource->SetPaths("", "");
        pResource->UnloadFileSystem();
    }
    std::vector<std::string> found;
    tScan scan{this, bVerbose, 0, &found};
    bool bListed = GetContext()->GetFileSystem()->Enumerate("/resources", OnScanEntry, &scan);
    std::vector<Strong<CResource>> resources = m_Resources;
    if (bListed)
    {
        for (const Strong<CResource>& pResource : resources)
        {
            bool bFound = std::any_of(found.begin(), found.end(),
                [&](const std::string& name) { return NameKey(name.c_str()) == NameKey(pResource->GetName()); });
            // A resource whose script asked for this refresh stays until its code returns.
            if (!bFound && !pResource->IsRunningScript())
                DropResource(pResource.Get(), bVerbose);
        }
    }
    GetContext()->Log("Loading resources...");
    resources = m_Resources;
    for (const Strong<CResource>& pResource : resources)
    {
        // A resource in the middle of its start runs the scripts it read before; it reloads
        // with the next refresh.
        if (pResource->IsStarting() || pResource->LoadMeta(m_bPublish))
            continue;
        GetContext()->LogWarn("Failed to load resource %s!", pResource->GetName());
        if (!pResource->IsRunningScript())
            DropResource(pResource.Get(), false);
    }
    GetContext()->Log("%d resources in the resource cache", static_cast<int>(m_Resources.size()));
    OnResourcesRefreshed();
    return bListed;
}

int32_t CResourceMgr::StopAllResources()
{
    int32_t iStopped = 0;
    std::vector<Strong<CResource>> resources = m_Resources;
    for (const Strong<CResource>& pResource : resources)
    {
        if (!pResource->IsStarted() || !pResource->Stop(false))
            continue;
        ++iStopped;
        RefreshResourceState(pResource.Get());
    }
    return iStopped;
}

void CResourceMgr::ClearAllResources()
{
    std::vector<Strong<CResource>> resources = m_Resources;
    for (const Strong<CResource>& pResource : resources)
    {
        if (pResource->IsStarted() && !pResource->Stop(false))
            pResource->StopNow();
    }
    m_Resources.clear();
    resources.clear();
    m_pScripting->CollectGarbage();
}

void CResourceMgr::RegisterCommands()
{
    if (!m_pCommands)
        return;
    struct
    {
        const char* m_szName;
        CCommandHandler* m_pHandler;
    } rgCommands[] = {
        {"start", new CStartResourceCommandHandler(this)},
        {"stop", new CStopResourceCommandHandler(this)},
        {"restart", new CRestartResourceCommandHandler(this)},
        {"stopall", new CStopAllResourcesCommandHandler(this)},
        {"refresh", new CRefreshResourcesCommandHandler(this)},
    };
    for (auto& command : rgCommands)
    {
        if (m_pCommands->AddCommandHandler(command.m_pHandler, command.m_szName))
            m_RegisteredCommands.push_back(command.m_szName);
        else
            delete command.m_pHandler;
    }
}

} // namespace Corvane3D
