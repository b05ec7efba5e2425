#include "Scripting/Resource.h"

#include <cstring>

#include "Engine/Assert.h"
#include "Engine/ConfinedFiles.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/MemoryStream.h"
#include "Engine/Scripting.h"
#include "Engine/TARArchive.h"
#include "Engine/VirtualFileMgr.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Multiplayer/HTTPMgr.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/TimerHandlers.h"
#include "Scripting/ResourceMgr.h"

namespace Corvane3D {

std::string JoinResourcePath(const std::string& first, const std::string& second)
{
    if (first.empty() || second.empty())
        return first + second;
    char last = first.back();
    if (last == '/' || last == '\\')
        return first + second;
    return first + "/" + second;
}

bool IsUnsafeResourcePath(const char* szPath)
{
    return !szPath || std::strstr(szPath, "..") != nullptr || std::strchr(szPath, '\\') != nullptr;
}

CResource::CResource(CResourceMgr* pManager, const char* szName) : m_pManager(pManager), m_Name(szName ? szName : "")
{
    SetReflectedClass(pManager ? pManager->GetResourceClass() : nullptr);
}

CResource::~CResource()
{
    UnloadFileSystem();
}

void CResource::SetPaths(const char* szFolder, const char* szArchive)
{
    m_FolderPath = szFolder ? szFolder : "";
    m_ArchivePath = szArchive ? szArchive : "";
}

void CResource::ClearScripts()
{
    m_ServerScripts.clear();
    m_ClientScripts.clear();
}

// ---- files ----

bool CResource::LoadFileSystem()
{
    if (m_pArchive)
        return true;
    if (m_ArchivePath.empty())
        return !m_FolderPath.empty();
    Strong<Stream> pStream =
        Strong<Stream>::Adopt(m_pManager->GetContext()->GetFileSystem()->Open(m_ArchivePath.c_str(), false));
    if (!pStream)
        return false;
    CTARArchive* pArchive = new CTARArchive;
    if (!pArchive->Read(pStream.Get()))
    {
        delete pArchive;
        return false;
    }
    m_pArchive = pArchive;
    return true;
}

void CResource::UnloadFileSystem()
{
    delete m_pArchive;
    m_pArchive = nullptr;
}

// ---- paths scripts may use ----
//
// A relative path names a file of the resource; an absolute one may only read another
// resource's files ("/resources/<name>/...") and the built-in archive's public files (the game
// headers and the colour tables). Anything else (the configuration with its passwords, the
// log) looks exactly like a missing file. Folder files are opened through ConfinedFiles, so no
// symbolic link leads out of the resource's folder.

namespace {

bool IsPublicBuiltinPath(const char* szPath)
{
    const char* szName = nullptr;
    if (std::strncmp(szPath, "/GTAInterface/", 14) == 0)
        szName = szPath + 14;
    else if (std::strncmp(szPath, "/vehiclecolours", 15) == 0)
    {
        size_t length = std::strlen(szPath);
        if (length < 5 || std::strcmp(szPath + length - 5, ".conf") != 0)
            return false;
        szName = szPath + 1;
    }
    return szName && *szName && !std::strchr(szName, '/');
}

// "/resources/<name>/<rest>": the folder "resources/<name>" and the rest (maybe empty).
bool SplitOtherResourcePath(const char* szPath, std::string& folder, const char*& szRest)
{
    constexpr size_t PREFIX = 11; // "/resources/"
    if (std::strncmp(szPath, "/resources/", PREFIX) != 0)
        return false;
    const char* szName = szPath + PREFIX;
    const char* szEnd = std::strchr(szName, '/');
    size_t length = szEnd ? size_t(szEnd - szName) : std::strlen(szName);
    if (length == 0)
        return false;
    folder = std::string("resources/").append(szName, length);
    szRest = szEnd ? szEnd + 1 : "";
    return true;
}

} // namespace

bool CResource::GetHostPath(const std::string& virtualPath, std::string& hostPath) const
{
    if (!m_pManager->GetContext()->GetFileSystem()->ResolvePath(hostPath))
        return false;
    hostPath += virtualPath[0] == '/' ? virtualPath.substr(1) : virtualPath;
    return true;
}

Stream* CResource::OpenFile(const char* szPath, bool bWrite)
{
    if (!LoadFileSystem() || IsUnsafeResourcePath(szPath))
        return nullptr;
    std::string root;
    if (szPath[0] == '/')
    {
        const char* szRest = nullptr;
        if (bWrite)
            return nullptr;
        if (IsPublicBuiltinPath(szPath))
            return m_pManager->GetContext()->GetFileSystem()->Open(szPath, false);
        std::string folder;
        if (!SplitOtherResourcePath(szPath, folder, szRest) || !GetHostPath(folder, root))
            return nullptr;
        return ConfinedFiles::Open(root, szRest, false);
    }
    if (m_pArchive)
        return bWrite ? nullptr : m_pArchive->Open(szPath, false);
    if (m_FolderPath.empty() || !GetHostPath(m_FolderPath, root))
        return nullptr;
    return ConfinedFiles::Open(root, szPath, bWrite);
}

Stream* CResource::CreateFile(const char* szPath)
{
    std::string root;
    if (!m_ArchivePath.empty() || m_FolderPath.empty() || IsUnsafeResourcePath(szPath) || szPath[0] == '/' ||
        szPath[0] == '\0' || !GetHostPath(m_FolderPath, root))
        return nullptr;
    return ConfinedFiles::Create(root, szPath);
}

bool CResource::FileExists(const char* szPath, bool bFiles, bool bDirectories)
{
    if (IsUnsafeResourcePath(szPath))
        return false;
    std::string root;
    if (szPath[0] == '/')
    {
        const char* szRest = nullptr;
        if (IsPublicBuiltinPath(szPath))
            return m_pManager->GetContext()->GetFileSystem()->Exists(szPath, bFiles, bDirectories);
        std::string folder;
        return SplitOtherResourcePath(szPath, folder, szRest) && GetHostPath(folder, root) &&
            ConfinedFiles::Exists(root, szRest, bFiles, bDirectories);
    }
    if (!LoadFileSystem())
        return false;
    if (m_pArchive)
        return m_pArchive->Exists(szPath, bFiles, bDirectories);
    return GetHostPath(m_FolderPath, root) && ConfinedFiles::Exists(root, szPath, bFiles, bDirectories);
}

// ---- starting and stopping ----

bool CResource::Start()
{
    Context* pContext = m_pManager->GetContext();
    pContext->Log("START: Starting resource %s...", GetName());
    if (m_bStarting)
    {
        pContext->LogWarn("START: Resource %s already starting!", GetName());
        return false;
    }
    if (m_bStarted)
    {
        pContext->LogWarn("START: Resource %s already running!", GetName());
        return false;
    }
    // A script of this start may drop the last other reference (a refresh, for example).
    Strong<CResource> pKeepAlive(this);
    m_bStarting = true;
    if (!StartDependencies())
    {
        pContext->LogError("START: Failed to start dependant resources for %s!", GetName());
        m_bStarting = false;
        return false;
    }
    CreateEnvironments();
    m_bStarted = true;
    if (!LoadFileSystem() || !RunScripts())
    {
        pContext->LogError("START: Resource %s failed to load!", GetName());
        StopFailedStart();
        return false;
    }
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddObject(this);
    bool bPrevented = false;
    m_pManager->GetResourceStartEvent()->Trigger(pArguments.Get(), bPrevented);
    if (bPrevented)
    {
        pContext->LogError("START: Resource %s failed to load!", GetName());
        StopFailedStart();
        return false;
    }
    pContext->Log("START: Resource %s started.", GetName());
    m_bStarting = false;
    m_pManager->OnResourceStarted(this);
    return true;
}

// Dependencies already starting are skipped, so a cycle ends where it began.
bool CResource::StartDependencies()
{
    for (const Weak<CResource>& dependency : m_Dependencies)
    {
        CResource* pDependency = dependency.Get();
        if (!pDependency)
            return false; // dropped since the manifest was read
        if (pDependency->IsStarting() || pDependency->IsStarted())
            continue;
        if (!pDependency->Start())
            return false;
    }
    return true;
}

bool CResource::CreateEnvironments()
{
    CScripting* pScripting = m_pManager->GetScripting();
    for (size_t i = 0; i < pScripting->GetVMCount(); ++i)
    {
        CScriptingVM* pVM = pScripting->GetVMAt(i);
        if (pVM->GetSlot() >= MAX_SCRIPT_ENGINES)
            continue;
        CScriptEnvironment* pEnvironment = pVM->CreateEnvironment(GetName());
        m_rgEnvironments[pVM->GetSlot()] = pEnvironment;
        if (pEnvironment)
            pEnvironment->SetResource(this);
    }
    return true;
}

CScriptEnvironment* CResource::GetEnvironment(const CScriptingVM* pVM) const
{
    return pVM && pVM->GetSlot() < MAX_SCRIPT_ENGINES ? m_rgEnvironments[pVM->GetSlot()] : nullptr;
}

CScriptEnvironment* CResource::GetEnvironment(const char* szEngine) const
{
    return GetEnvironment(m_pManager->GetScripting()->GetVM(szEngine));
}

bool CResource::RunScripts()
{
    const std::vector<tResourceScript>& scripts = m_pManager->GetPublish() ? m_ServerScripts : m_ClientScripts;
    for (const tResourceScript& script : scripts)
    {
        if (!RunScript(script))
            return false;
    }
    return true;
}

bool CResource::RunScript(const tResourceScript& script)
{
    // The stream borrows the bytes; the resource keeps them until its next manifest load.
    uint8_t* pData = const_cast<uint8_t*>(script.m_Content.data());
    Strong<Stream> pStream = Strong<Stream>::Adopt(
        new CMemoryStream(nullptr, pData, script.m_Content.size(), CMemoryStream::ACCESS_READ));
    if (script.m_Type == SCRIPT_MAP)
    {
        std::unique_ptr<CElementChunk> pRoot(CElementChunk::Load(pStream.Get()));
        if (!pRoot)
        {
            m_pManager->GetContext()->LogError(
                "unable to parse map %s in resource %s: %s", script.m_Path.c_str(), GetName(), GetLastErrorText());
            return false;
        }
        return m_pManager->LoadMap(pRoot.get(), this);
    }
    CScriptEnvironment* pEnvironment =
        GetEnvironment(m_pManager->GetScripting()->GetVMForLanguage(script.m_Language.c_str()));
    if (!pEnvironment)
    {
        m_pManager->GetContext()->LogError("no script engine runs %s in resource %s!", script.m_Path.c_str(), GetName());
        return false;
    }
    return pEnvironment->DoFile(pStream.Get(), script.m_Path.c_str());
}

bool CResource::IsRunningScript() const
{
    for (CScriptEnvironment* pEnvironment : m_rgEnvironments)
    {
        if (pEnvironment && pEnvironment->GetVM()->IsEnvironmentActive(pEnvironment))
            return true;
    }
    return false;
}

// Handlers, commands and exports go before the environments, so nothing calls into a
// destroyed environment; the environments go in the order the engines were registered.
void CResource::DestroyEnvironments()
{
    m_pManager->RemoveThingsAssociatedWithResource(this);
    m_pManager->GetEventHandlers()->RemoveHandlers(this);
    if (CCommandHandlers* pCommands = m_pManager->GetCommandHandlers())
        pCommands->RemoveHandlers(this);
    m_pManager->GetTimers()->RemoveTimers(this);
    m_pManager->GetKeyBinds()->RemoveHandlers(this);
    m_pManager->GetHTTPRequests()->CancelRequests(this);
    m_Exports.Clear();
    CScripting* pScripting = m_pManager->GetScripting();
    for (size_t i = 0; i < pScripting->GetVMCount(); ++i)
    {
        size_t uSlot = pScripting->GetVMAt(i)->GetSlot();
        CScriptEnvironment* pEnvironment = uSlot < MAX_SCRIPT_ENGINES ? m_rgEnvironments[uSlot] : nullptr;
        if (uSlot < MAX_SCRIPT_ENGINES)
            m_rgEnvironments[uSlot] = nullptr;
        if (pEnvironment)
            pEnvironment->Destroy();
    }
    UnloadFileSystem();
    m_bStarted = false;
}

void CResource::StopNow()
{
    bool bWasStarted = m_bStarted && !m_bStarting;
    DestroyEnvironments();
    m_bStarting = false;
    if (bWasStarted)
        m_pManager->OnResourceStopped(this);
}

// A failed start is undone as a stop: the resource's own scripts may have run and registered
// their clean-up for OnResourceStop. A handler that prevents the event is not obeyed here: a
// half-started resource must not stay behind with its handlers, timers and exports.
void CResource::StopFailedStart()
{
    Context* pContext = m_pManager->GetContext();
    pContext->Log("STOP: Stopping resource %s...", GetName());
    Strong<CResource> pKeepAlive(this);
    RaiseStopEvent(false);
    StopNow();
    pContext->Log("STOP: Resource %s stopped.", GetName());
}

// True when a handler prevented the stop.
bool CResource::RaiseStopEvent(bool bRestarting)
{
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddObject(this);
    pArguments->AddBoolean(bRestarting);
    bool bPrevented = false;
    m_pManager->GetResourceStopEvent()->Trigger(pArguments.Get(), bPrevented);
    return bPrevented;
}

bool CResource::Stop(bool bRestarting)
{
    Context* pContext = m_pManager->GetContext();
    pContext->Log("STOP: Stopping resource %s...", GetName());
    if (!m_bStarted)
    {
        pContext->LogWarn("STOP: Resource %s already stopped!", GetName());
        return false;
    }
    // Tearing down an environment whose code is on the stack would pull it from under the
    // running script; a start in progress finishes (or fails) on its own.
    if (m_bStarting || IsRunningScript())
    {
        pContext->LogError("STOP: Resource %s failed to stop!", GetName());
        return false;
    }
    Strong<CResource> pKeepAlive(this);
    bool bPrevented = RaiseStopEvent(bRestarting);
    if (bPrevented || !m_bStarted)
    {
        pContext->LogError("STOP: Resource %s failed to stop!", GetName());
        return false;
    }
    DestroyEnvironments();
    pContext->Log("STOP: Resource %s stopped.", GetName());
    m_pManager->OnResourceStopped(this);
    return true;
}

bool CResource::Restart()
{
    m_pManager->GetContext()->Log("RESTART: Restarting resource %s...", GetName());
    if (!m_bStarted || !Stop(true))
        return false;
    return Start();
}

} // namespace Corvane3D
