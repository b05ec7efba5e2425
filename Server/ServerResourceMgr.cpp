#include "ServerResourceMgr.h"

#include <algorithm>
#include <memory>

#include "PacketRouter.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/Stream.h"
#include "Multiplayer/NetMachine.h"
#include "Engine/VirtualFileMgr.h"
#include "Scripting/DocumentationDump.h"
#include "Engine/Scripting.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/TimerHandlers.h"

// Each bridge is optional: a build without one runs resources in the other languages.
#if __has_include("LuaScripting/LuaScripting.h")
#include "LuaScripting/LuaScripting.h"
#define TARVIC_HAVE_LUA 1
#endif
#if __has_include("JSScripting/JSScripting.h")
#include "JSScripting/JSScripting.h"
#define TARVIC_HAVE_JS 1
#endif
#if __has_include("SquirrelScripting/SquirrelScripting.h")
#include "SquirrelScripting/SquirrelScripting.h"
#define TARVIC_HAVE_SQUIRREL 1
#endif

using namespace Corvane3D;

namespace {

// dumpdoc: the whole scripting interface as XML files below the server folder.
class CDumpDocumentationCommandHandler : public CCommandHandler
{
public:
    explicit CDumpDocumentationCommandHandler(CServerResourceMgr* pManager) : m_pManager(pManager) {}

    void Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient) override
    {
        std::string root;
        Context* pContext = m_pManager->GetContext();
        if (!pContext->GetFileSystem()->ResolvePath(root))
            return;
        if (!DumpDocumentation(root.c_str(), CollectSources()))
        {
            Reply(LOGTYPE_ERROR, "Unable to write the documentation to %sDocumentation", root.c_str());
            return;
        }
        Reply(LOGTYPE_INFO, "Documentation dumped");
    }

private:
    tDocumentationSources CollectSources() const
    {
        tDocumentationSources sources;
        sources.m_pScripting = m_pManager->GetScripting();
        sources.m_pDefines = &m_pManager->GetScripting()->GetDefines();
        for (const auto& entry : m_pManager->GetEventHandlers()->GetEventTypes())
        {
            const CEventType* pType = entry.second.get();
            sources.m_EventTypes.push_back(
                {pType->GetName(), pType->GetDescription(), pType->GetKey(), pType->m_iArgumentCount, pType->m_bCancellable});
        }
        for (const CCommandHandler* pHandler : m_pManager->GetCommandHandlers()->GetHandlers())
            sources.m_Commands.push_back({pHandler->m_Name, pHandler->m_uiKey});
        // The registries are hash maps: sort so that the files are stable from run to run.
        std::sort(sources.m_EventTypes.begin(), sources.m_EventTypes.end(),
            [](const auto& a, const auto& b) { return a.m_Name < b.m_Name; });
        std::sort(sources.m_Commands.begin(), sources.m_Commands.end(),
            [](const auto& a, const auto& b) { return a.m_Name < b.m_Name; });
        return sources;
    }

    CServerResourceMgr* m_pManager;
};

} // namespace

CServerResourceMgr::CServerResourceMgr(CCommandHandlers* pCommands, CNetMachines& machines)
    : CResourceMgr(nullptr, pCommands, true), m_ServerEvents(*GetEventHandlers()), m_NetworkEvents(machines),
      m_ClientResources(*this, machines)
{
    m_NetworkEvents.RegisterFunctions(GetScripting());
    pCommands->m_bPassClient = true;
    GetKeyBinds()->SetPassClient(true);
    RegisterCommands();
    auto pDumpDoc = std::make_unique<CDumpDocumentationCommandHandler>(this);
    if (pCommands->AddCommandHandler(pDumpDoc.get(), "dumpdoc"))
        pDumpDoc.release();
    CreateEngines();
}

// The dumpdoc handler points at this manager: it must not outlive it.
CServerResourceMgr::~CServerResourceMgr()
{
    if (m_pRouter)
    {
        m_pRouter->Unregister(PACKET_KEY);
        m_pRouter->Unregister(PACKET_NETWORK_EVENT);
    }
    GetCommandHandlers()->RemoveCommandHandler("dumpdoc");
}

void CServerResourceMgr::StopLater(CScriptEnvironment* pEnvironment)
{
    if (CResource* pResource = pEnvironment ? pEnvironment->GetResource() : nullptr)
        m_PendingStops.push_back(pResource->GetName());
}

void CServerResourceMgr::StopPendingResources()
{
    std::vector<std::string> names;
    names.swap(m_PendingStops);
    for (const std::string& name : names)
    {
        CResource* pResource = FindResourceByName(name.c_str());
        if (pResource && pResource->IsStarted())
            pResource->Stop(false);
    }
}

void CServerResourceMgr::CreateEngines()
{
#ifdef TARVIC_HAVE_JS
    auto JSOptions = [this] {
        tJSScriptingOptions options;
        options.m_ResourceStopRequest = [this](CScriptEnvironment* pEnvironment) { StopLater(pEnvironment); };
        return options;
    };
#endif
    CScripting* pScripting = GetScripting();
    CScriptingVM* rgpEngines[] = {
#ifdef TARVIC_HAVE_LUA
        CreateLuaScripting(pScripting),
#endif
#ifdef TARVIC_HAVE_JS
        CreateJSScripting(pScripting, JSOptions()),
#endif
#ifdef TARVIC_HAVE_SQUIRREL
        CreateSquirrelScripting(pScripting),
#endif
        nullptr,
    };
    for (CScriptingVM* pEngine : rgpEngines)
    {
        if (pEngine)
            pScripting->AddVM(pEngine);
    }
}

bool CServerResourceMgr::DefineClasses()
{
    if (GetScripting()->DefineClasses())
        return true;
    GetContext()->LogError("Unable to define all classes");
    return false;
}

void CServerResourceMgr::StartResources(const std::vector<std::string>& names)
{
    Context* pContext = GetContext();
    pContext->Log("Starting resources...");
    int iStarted = 0;
    int iFailed = 0;
    for (const std::string& name : names)
    {
        CResource* pResource = FindResourceByName(name.c_str());
        if (!pResource)
        {
            pContext->LogError("Error loading resource %s: resource not found!", name.c_str());
            ++iFailed;
            continue;
        }
        // Started already (as another one's dependency) counts as loaded.
        if (pResource->IsStarted() || pResource->Start())
        {
            ++iStarted;
            continue;
        }
        pContext->LogError("Error loading resource %s!", name.c_str());
        ++iFailed;
    }
    pContext->LogMessage(iFailed ? LOGTYPE_WARN : LOGTYPE_INFO, "%i/%i Resources loaded, %i failed", iStarted,
        static_cast<int>(names.size()), iFailed);
}

void CServerResourceMgr::Process(const FrameTimeInfo& info)
{
    StopPendingResources();
    GetTimers()->Process(info.m_dDelta);
    m_NetworkEvents.FlushLog(OS::GetMilliseconds());
}

void CServerResourceMgr::RefreshResourceState(CResource* pResource)
{
    m_ClientResources.AnnounceState(pResource);
}

void CServerResourceMgr::OnResourcesRefreshed()
{
    m_ClientResources.PublishCatalog();
}

void CServerResourceMgr::Stop()
{
    ClearAllResources();
}

void CServerResourceMgr::RemoveThingsAssociatedWithResource(CResource* pResource)
{
    if (m_ElementRemover)
        m_ElementRemover(pResource);
    m_NetworkEvents.GetHandlers().RemoveHandlers(pResource);
    CResourceMgr::RemoveThingsAssociatedWithResource(pResource);
}

bool CServerResourceMgr::LoadMap(CElementChunk* pRoot, CResource* pResource)
{
    return m_MapLoader ? m_MapLoader(pRoot, pResource) : CResourceMgr::LoadMap(pRoot, pResource);
}

void CServerResourceMgr::OnResourceStarted(CResource* pResource)
{
    if (m_pListeners)
        m_pListeners->Tell(&IServerListener::OnResourceStarted, pResource);
}

void CServerResourceMgr::OnResourceStopped(CResource* pResource)
{
    if (m_pListeners)
        m_pListeners->Tell(&IServerListener::OnResourceStopped, pResource);
}

void CServerResourceMgr::RegisterPackets(CPacketRouter& router)
{
    m_pRouter = &router;
    router.Register(PACKET_KEY, GATE_ADMITTED,
        [this](const tRoutedPacket& packet) { HandleKey(packet.m_pClient, packet.m_pStream); });
    router.Register(PACKET_NETWORK_EVENT, GATE_ADMITTED,
        [this](const tRoutedPacket& packet) { m_NetworkEvents.ProcessPacket(packet.m_pClient, packet.m_pStream); });
}

// A key the client pressed or released goes to the key binds of every resource. A short packet
// is dropped whole.
void CServerResourceMgr::HandleKey(CNetMachine* pClient, Stream* pStream)
{
    uint8_t flags = 0;
    uint32_t scanCode = 0;
    uint32_t keyCode = 0;
    uint16_t modifiers = 0;
    uint32_t repeat = 0;
    if (!pStream->ReadUInt8(flags) || !pStream->ReadUInt32(scanCode) || !pStream->ReadUInt32(keyCode)
        || !pStream->ReadUInt16(modifiers) || !pStream->ReadUInt32(repeat))
        return;
    GetKeyBinds()->Dispatch(pClient, keyCode, static_cast<int32_t>(scanCode), static_cast<int16_t>(modifiers),
        static_cast<int32_t>(repeat), (flags & 1) != 0);
}
