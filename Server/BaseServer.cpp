#include "BaseServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ConsoleInput.h"
#include "ElementService.h"
#include "GameDefines.h"
#include "GameIdentifiers.h"
#include "MapLoader.h"
#include "SettingsReader.h"
#include "ServerConfiguration.h"
#include "ServerEvents.h"
#include "ServerStatusCommand.h"
#include "ServerResourceMgr.h"
#include "ServerScriptFunctions.h"
#include "Engine/Scripting.h"
#include "WebServices.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/Password.h"
#include "Engine/Strings.h"
#include "Multiplayer/HTTPMgr.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Engine/Reflection.h"

using namespace Corvane3D;

namespace {

void FreeLine(void* pItem)
{
    std::free(pItem);
}

// ---- built-in console commands ----

class CQuitCommand : public CCommandHandler
{
public:
    explicit CQuitCommand(CBaseServer* pServer) : m_pServer(pServer) {}
    void Execute(const char*, const char*, CBaseObject*) override { m_pServer->RequestQuit(); }

private:
    CBaseServer* m_pServer;
};

// The caller says the text as chat; without a calling client the console speaks.
class CSayCommand : public CCommandHandler
{
public:
    explicit CSayCommand(CBaseServer* pServer) : m_pServer(pServer) {}
    void Execute(const char*, const char* szArguments, CBaseObject* pClient) override
    {
        auto* pMachine = dynamic_cast<CNetMachine*>(pClient);
        if (!pMachine)
            pMachine = m_pServer->GetMachines().Get(CNetMachines::CONSOLE_INDEX);
        m_pServer->UserChat(pMachine, szArguments);
    }

private:
    CBaseServer* m_pServer;
};

// "elementpasses": the main thread's CPU time per element pass, for operators and load
// programs; "elementpasses reset" starts a new measurement.
class CElementPassesCommand : public CCommandHandler
{
public:
    explicit CElementPassesCommand(CBaseServer* pServer) : m_pServer(pServer) {}
    void Execute(const char*, const char* szArguments, CBaseObject*) override
    {
        CElementService* pElements = m_pServer->GetElements();
        if (pElements && szArguments && std::strcmp(szArguments, "reset") == 0)
        {
            pElements->ResetPassTimes();
            return;
        }
        double dMedian = 0.0;
        double dP99 = 0.0;
        size_t count = 0;
        if (!pElements || !pElements->GetPassTimes(dMedian, dP99, count))
            return;
        Context::Get()->Log("element passes: median %.3f ms, p99 %.3f ms over %zu passes", dMedian, dP99, count);
    }

private:
    CBaseServer* m_pServer;
};

// Unknown commands are reported to the console only: a player's are already announced to
// scripts, and an error line per typo would let players flood the log.
class CServerUnhandledCommandHandler : public CUnhandledCommandHandler
{
public:
    void Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient) override
    {
        auto* pMachine = dynamic_cast<CNetMachine*>(pClient);
        if (pMachine && !pMachine->m_bConsole)
            return;
        CUnhandledCommandHandler::Execute(szCommand, szArguments, pClient);
    }
};

} // namespace

CBaseServer::CBaseServer()
    : m_ConsoleLines(&FreeLine), m_JoinSequence(MakeJoinHooks(), *this, m_Settings, m_Machines, m_CVars, m_Listeners),
      m_Admission(*this, m_Settings, m_Bans, m_Machines, m_JoinSequence), m_Chat(*this, m_Settings, m_CommandHandlers),
      m_Metrics(MakeMetricsSources())
{
    _strlcpy(m_Settings.m_szServerListingURL, tServerSettings::DEFAULT_LISTING_HOST,
        sizeof(m_Settings.m_szServerListingURL));
    _strlcpy(m_Settings.m_szGame, GetGameIdentifier(GAME_GTA_III), sizeof(m_Settings.m_szGame));
    RegisterConsoleCommands();
    CreateResourceManager();
    CreateElementService();
    RegisterPackets();
    m_Listeners.Subscribe(&m_Chat);
    RegisterServerScriptFunctions(this, m_pResourceMgr->GetScripting());
    RegisterVersionDefines(GetDefines());
    RegisterGameDefines(GetDefines());
}

void CBaseServer::SendChatExcept(CNetMachine* pExcept, const char* szText, uint32_t colour)
{
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pClient = m_Machines.Get(i);
        if (pClient && pClient != pExcept)
            m_Chat.Send(pClient, szText, colour);
    }
}

CDefineHandlers& CBaseServer::GetDefines()
{
    return m_pResourceMgr ? m_pResourceMgr->GetScripting()->GetDefines() : m_Defines;
}

CBaseServer::~CBaseServer()
{
    Shutdown();
}

void CBaseServer::RegisterConsoleCommands()
{
    m_CommandHandlers.SetUnhandledCommandHandler(new CServerUnhandledCommandHandler());
    m_CommandHandlers.AddCommandHandler(new CSayCommand(this), "say");
    m_CommandHandlers.AddCommandHandler(new CQuitCommand(this), "quit");
    m_CommandHandlers.AddCommandHandler(new CQuitCommand(this), "exit");
    m_CommandHandlers.AddCommandHandler(new CElementPassesCommand(this), "elementpasses");
    m_CommandHandlers.AddCommandHandler(new CServerStatusCommand(m_Metrics), "serverstatus");
}

// The metrics read the parts through narrow views; the network system, the resource manager
// and the HTTP server come and go with start-up and shutdown.
tMetricsSources CBaseServer::MakeMetricsSources()
{
    tMetricsSources sources;
    sources.m_pMachines = &m_Machines;
    sources.m_pRefusals = &m_Admission.GetRefusalCounts();
    sources.m_GetTraffic = [this]() -> const tTrafficCounts* {
        CNetSystem* pNetSystem = GetNetSystem();
        return pNetSystem ? &pNetSystem->GetTraffic() : nullptr;
    };
    sources.m_GetResources = [this]() -> CResourceMgr* { return m_pResourceMgr; };
    sources.m_CountElements = [this](std::map<std::string, size_t>& counts) {
        if (!m_pElements)
            return;
        for (const CNetObjectMgr::tClassCount& entry : m_pElements->GetManager().GetClassCounts())
            counts[entry.m_pClass ? entry.m_pClass->GetName() : "Element"] += static_cast<size_t>(entry.m_iCount);
    };
    sources.m_GetDownloads = [this]() -> unsigned int {
        CHttpServer* pHttp = GetHttpServer();
        return pHttp ? pHttp->GetDownloadsInFlight() : 0;
    };
    return sources;
}

// The host and its engines exist from construction on, so classes and functions registered
// by the server's parts are all in place when the engines define them at configuration time.
void CBaseServer::CreateResourceManager()
{
    auto pResources = std::make_unique<CServerResourceMgr>(&m_CommandHandlers, m_Machines);
    m_pResourceMgr = pResources.get();
    m_Services.Plug(SERVICE_RESOURCES, std::move(pResources));
    m_Services.Plug(SERVICE_HTTP_REQUESTS, std::make_unique<CHttpRequestsService>(*m_pResourceMgr->GetHTTPRequests()));
    m_Chat.SetEvents(&m_pResourceMgr->GetServerEvents());
    m_Admission.SetEvents(&m_pResourceMgr->GetServerEvents());
    m_pResourceMgr->SetListeners(&m_Listeners);
}

// Scripts disconnect a client by closing its connection; its departure is handled when the
// transport reports it.
void CBaseServer::CreateElementService()
{
    auto pElements = std::make_unique<CElementService>(m_pResourceMgr->GetScripting(),
        m_pResourceMgr->GetEventHandlers(), *this, m_Machines, m_Settings);
    m_pElements = pElements.get();
    m_pElements->GetManager().SetDisconnectHandler([this](CNetMachine* pClient, uint32_t reason) {
        if (pClient->m_Connection.IsValid())
            m_Admission.Close(pClient->m_Connection, reason);
    });
    // A resource's elements go when it stops, also after a failed start.
    m_pResourceMgr->SetElementRemover([this](CResource* pResource) {
        if (m_pElements)
            m_pElements->GetManager().DestroyResourceElements(pResource);
    });
    m_pResourceMgr->SetMapLoader([this](CElementChunk* pRoot, CResource* pResource) {
        return !m_pElements || !pRoot || LoadMapElements(m_pElements->GetManager(), *pRoot, pResource);
    });
    m_Services.Plug(SERVICE_ELEMENTS, std::move(pElements));
}

// Each part registers the packets it handles; ids nobody registered are dropped, and so is
// anything a connection sends while it is being closed.
void CBaseServer::RegisterPackets()
{
    m_Router.SetClosingTest([this](const tConnection& connection) { return m_Admission.IsClosing(connection); });
    m_Admission.RegisterPackets(m_Router);
    m_JoinSequence.RegisterPackets(m_Router);
    m_Chat.RegisterPackets(m_Router);
    m_pResourceMgr->RegisterPackets(m_Router);
    m_pElements->RegisterPackets(m_Router);
}

CServerEvents* CBaseServer::GetServerEvents() const
{
    return m_pResourceMgr ? &m_pResourceMgr->GetServerEvents() : nullptr;
}

// Each endpoint reads its settings when the services start.
void CBaseServer::PlugWebServices()
{
    m_Services.Plug(SERVICE_REMOTE_CONSOLE, std::make_unique<CRConService>(m_Settings, m_CommandHandlers));
    std::shared_ptr<CClientFileCatalog> pClientFiles;
    if (m_pResourceMgr)
        pClientFiles = m_pResourceMgr->GetClientResources().GetCatalog();
    m_Services.Plug(SERVICE_HTTP_SERVER, std::make_unique<CHttpServerService>(m_Settings, pClientFiles, m_Metrics.GetPage()));
    m_Metrics.SetPublishing(m_Settings.m_bHTTPServer && m_Settings.m_bMetrics);
    m_Services.Plug(SERVICE_LISTING, std::make_unique<CListingService>(m_Settings, m_Machines, m_Listeners));
}

CHttpServer* CBaseServer::GetHttpServer()
{
    auto* pService = dynamic_cast<CHttpServerService*>(m_Services.Get(SERVICE_HTTP_SERVER));
    return pService ? &pService->GetHttpServer() : nullptr;
}

CRConServer* CBaseServer::GetRConServer()
{
    auto* pService = dynamic_cast<CRConService*>(m_Services.Get(SERVICE_REMOTE_CONSOLE));
    return pService ? pService->GetRConServer() : nullptr;
}

CMasterlistAnnouncer* CBaseServer::GetListing()
{
    auto* pService = dynamic_cast<CListingService*>(m_Services.Get(SERVICE_LISTING));
    return pService ? &pService->GetAnnouncer() : nullptr;
}

// ---- server name and game mode ----

void CBaseServer::SetServerName(const char* szName)
{
    _strlcpy(m_Settings.m_szServerName, szName, sizeof(m_Settings.m_szServerName));
    m_JoinSequence.SendServerText(PACKET_SERVER_NAME, m_Settings.m_szServerName, nullptr);
    m_Listeners.Tell(&IServerListener::OnServerNameChanged, m_Settings.m_szServerName);
}

// Hashed aside first: a failed hash must leave the old password in place, not an empty one.
bool CBaseServer::SetPassword(const char* szPassword)
{
    char szHash[PASSWORD_HASH_SIZE] = {};
    static_assert(sizeof(szHash) == sizeof(m_Settings.m_szPasswordHash));
    size_t length = 0;
    if (szPassword[0] != '\0' && !HashPassword(szPassword, szHash, length))
        return false;
    std::memcpy(m_Settings.m_szPasswordHash, szHash, sizeof(szHash));
    m_Settings.m_PasswordLength = length;
    ++m_Settings.m_uiPasswordGeneration;
    return true;
}

void CBaseServer::SetGameMode(const char* szGameMode)
{
    _strlcpy(m_Settings.m_szGameMode, szGameMode, sizeof(m_Settings.m_szGameMode));
    m_JoinSequence.SendServerText(PACKET_GAME_MODE, m_Settings.m_szGameMode, nullptr);
    m_Listeners.Tell(&IServerListener::OnGameModeChanged, m_Settings.m_szGameMode);
}

// ---- configuration ----

bool CBaseServer::ReadConfiguration(const CServerConfiguration& config)
{
    CSettingsReader reader(m_Settings, m_CVars, m_Rules, m_StartupResources);
    reader.SetResourceManager(m_pResourceMgr);
    if (!reader.Read(config))
        return false;
    if (m_pResourceMgr)
        m_pResourceMgr->GetScripting()->GetDeadline().SetLimit(m_Settings.m_uiScriptTimeout);
    return true;
}

void CBaseServer::ApplyCommandLine(const tCommandLine& options)
{
    if (options.m_bPortGiven)
        m_Settings.m_usPort = options.m_usPort;
    if (options.m_bHTTPPortGiven)
        m_Settings.m_usHTTPPort = options.m_usHTTPPort;
    if (options.m_bRConPortGiven)
        m_Settings.m_usRConPort = options.m_usRConPort;
    if (options.m_bMaxPlayersGiven)
        m_Settings.m_iMaxPlayers = options.m_iMaxPlayers;
    if (options.m_bBindIPGiven)
        _strlcpy(m_Settings.m_szBindIP, options.m_szBindIP, sizeof(m_Settings.m_szBindIP));
}

// ---- start-up resources ----

void CBaseServer::StartConfiguredResources()
{
    if (m_pResourceMgr)
        m_pResourceMgr->StartResources(m_StartupResources);
    m_StartupResources.clear();
}

void CBaseServer::RaiseServerStart()
{
    if (CServerEvents* pEvents = GetServerEvents())
        pEvents->ServerStart();
}

// ---- the join sequence's hooks ----

CJoinSequence::tHooks CBaseServer::MakeJoinHooks()
{
    CJoinSequence::tHooks hooks;
    hooks.m_NewMachine = [this] { return NewMachine(); };
    hooks.m_OnAdmitted = [this](CNetMachine* pClient) { OnClientAdmitted(pClient); };
    hooks.m_SendResourceList = [this](CNetMachine* pClient) { SendResourceList(pClient); };
    hooks.m_OnJoined = [this](CNetMachine* pClient) { OnClientJoined(pClient); };
    hooks.m_OnLeaving = [this](CNetMachine* pClient, uint32_t reason) { OnClientLeaving(pClient, reason); };
    return hooks;
}

void CBaseServer::OnClientAdmitted(CNetMachine* pClient)
{
    if (m_pElements)
        m_pElements->AdoptMachine(pClient);
    if (CServerEvents* pEvents = GetServerEvents())
        pEvents->PlayerJoin(pClient);
    OnGameClientAdmitted(pClient);
}

void CBaseServer::SendResourceList(CNetMachine* pClient)
{
    if (m_pResourceMgr)
        m_pResourceMgr->GetClientResources().SendStartedResources(pClient);
}

void CBaseServer::OnClientJoined(CNetMachine* pClient)
{
    OnGameClientJoined(pClient);
    if (CServerEvents* pEvents = GetServerEvents())
        pEvents->PlayerJoined(pClient);
}

void CBaseServer::OnClientLeaving(CNetMachine* pClient, uint32_t reason)
{
    if (CServerEvents* pEvents = GetServerEvents())
        pEvents->PlayerQuit(pClient, reason);
    if (m_pElements)
        m_pElements->OnClientLeaving(pClient);
}

// ---- transport events: connections go to admission, departures to the join sequence, and
// every packet to the router ----

CNetMachine* CBaseServer::NewMachine()
{
    return new CNetMachine();
}

void CBaseServer::CreateConsoleClient()
{
    Strong<CNetMachine> pConsole = Strong<CNetMachine>::Adopt(NewMachine());
    pConsole->m_iIndex = CNetMachines::CONSOLE_INDEX;
    _strlcpy(pConsole->m_szName, "Console", sizeof(pConsole->m_szName));
    pConsole->m_GameIdentifier = m_Settings.m_szGame;
    pConsole->m_iGame = m_Settings.m_iGame;
    pConsole->m_ucGameVersion = 0;
    pConsole->m_bAdministrator = true;
    pConsole->m_bConsole = true;
    if (m_pElements)
        m_pElements->AdoptMachine(pConsole.Get());
    m_Machines.Set(CNetMachines::CONSOLE_INDEX, pConsole.Get());
}

bool CBaseServer::OnPlayerConnect(const tConnection& connection)
{
    return m_Admission.OnConnect(connection);
}

void CBaseServer::DisconnectEvent(const tConnection& connection, uint32_t reason)
{
    m_Admission.OnDisconnect(connection);
    CNetCompatibilityShim::DisconnectEvent(connection, reason);
}

void CBaseServer::OnPlayerDisconnect(const tConnection& connection, uint32_t reason)
{
    m_JoinSequence.Leave(connection, reason);
}

void CBaseServer::ProcessPacket(const tPeerInfo& peer, uint32_t packetId, Stream* pStream)
{
    CNetMachine* pClient = m_Machines.GetMachineFromConnection(peer.m_Connection);
    m_Router.Route(peer.m_Connection, pClient, packetId, pStream);
}

// ---- frame loop ----

void CBaseServer::InitialiseFrameTimer()
{
    m_FrameTimer.Initialise(OS::GetPerformanceFrequency(), OS::GetPerformanceCounter());
}

bool CBaseServer::StartNetwork(std::unique_ptr<CNetSystem> pTransport)
{
    CNetSystem* pSystem = pTransport.release();
    SetNetSystem(pSystem);
    pSystem->SetConnectingLimit(static_cast<size_t>(m_Settings.m_iMaxConnectingPerAddress));
    if (!pSystem->Host(m_Settings.m_szBindIP, m_Settings.m_usPort))
    {
        SetNetSystem(nullptr);
        Context::Get()->LogError("Failed to start the server!");
        return false;
    }
    Context::Get()->Log("Server is now listening on port %hu max players %d...", m_Settings.m_usPort,
        m_Settings.m_iMaxPlayers);
    return true;
}

bool CBaseServer::ReceiveDatagram(CNetSocket* pSocket)
{
    return m_QueryHandler.ReceiveDatagram(pSocket, OS::GetMilliseconds());
}

// The next entry of a list that is refilled every frame: entries past the last frame's end are
// added, earlier ones are overwritten so that their strings keep their buffers.
template <typename T>
static T& NextEntry(std::vector<T>& list, size_t& used)
{
    if (used == list.size())
        list.emplace_back();
    return list[used++];
}

// Runs every frame, so it refills one snapshot in place rather than allocate a new one.
void CBaseServer::UpdateQuerySnapshot()
{
    tQuerySnapshot& snapshot = m_QuerySnapshot;
    snapshot.m_ucGame = static_cast<uint8_t>(m_Settings.m_iGame);
    snapshot.m_bPassword = m_Settings.m_PasswordLength != 0;
    snapshot.m_ServerName = m_Settings.m_szServerName;
    snapshot.m_GameMode = m_Settings.m_szGameMode;
    snapshot.m_ucPlayerCount = static_cast<uint8_t>(GetPlayerCount());
    // A limit set with -maxplayers is not range-checked; the answer carries one byte.
    snapshot.m_ucPlayerLimit = static_cast<uint8_t>(std::clamp(m_Settings.m_iMaxPlayers, 0, 255));
    size_t players = 0;
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = m_Machines.Get(i);
        if (!pMachine || pMachine->m_bConsole)
            continue;
        auto& player = NextEntry(snapshot.m_Players, players);
        player.first = static_cast<uint8_t>(i);
        player.second = pMachine->m_szName;
    }
    snapshot.m_Players.resize(players);
    size_t rules = 0;
    for (const tRule& rule : m_Rules.GetRules())
    {
        auto& entry = NextEntry(snapshot.m_Rules, rules);
        entry.first = rule.m_Name;
        entry.second = rule.m_Value;
    }
    snapshot.m_Rules.resize(rules);
    m_QueryHandler.UpdateSnapshot(snapshot);
}

void CBaseServer::RequestQuit()
{
    m_bQuit.store(true);
    m_QuitSignal.Signal();
}

bool CBaseServer::ProcessFrame()
{
    CAutoLock lock(m_FrameLock);
    const FrameTimeInfo& info = m_FrameTimer.Advance(OS::GetPerformanceCounter());
    m_Services.Process(PHASE_BEFORE_NETWORK, info);
    if (IsQuitRequested())
        return false;
    if (CNetSystem* pNetSystem = GetNetSystem())
        pNetSystem->Update();
    m_Admission.Process(OS::GetMilliseconds());
    m_JoinSequence.FlushLog(OS::GetMilliseconds());
    m_Services.Process(PHASE_AFTER_NETWORK, info);
    OnProcess(info);
    if (CServerEvents* pEvents = GetServerEvents())
        pEvents->Process(info.m_dDelta);
    UpdateQuerySnapshot();
    return true;
}

void CBaseServer::MainLoop()
{
    for (;;)
    {
        uint64_t started = OS::GetMilliseconds();
        auto bodyStarted = std::chrono::steady_clock::now();
        if (!ProcessFrame())
            break;
        RunConsoleLines();
        uint64_t finished = OS::GetMilliseconds();
        auto body = std::chrono::steady_clock::now() - bodyStarted;
        m_SlowFrames.OnFrame(finished - started, finished);
        m_Metrics.OnFrame(
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(body).count()), finished);
        WaitForNextFrame();
    }
}

// Waiting for network events instead of sleeping: a packet is handled as soon as it arrives,
// and an idle server still runs a frame at least every 5 ms.
void CBaseServer::WaitForNextFrame()
{
    if (CNetSystem* pSystem = GetNetSystem())
        pSystem->WaitForEvents(FRAME_SLEEP_MS);
    else
        OS::SleepMilliseconds(FRAME_SLEEP_MS);
}

// ---- console input ----

bool CBaseServer::StartConsoleInput()
{
    if (m_pConsoleInput)
        return true;
    m_pConsoleInput = std::make_unique<CConsoleInput>(this);
    if (m_pConsoleInput->Start())
        return true;
    m_pConsoleInput.reset();
    return false;
}

// The input thread polls the quit signal, so joining takes at most one poll period.
void CBaseServer::StopConsoleInput()
{
    m_QuitSignal.Signal();
    if (!m_pConsoleInput)
        return;
    m_pConsoleInput->Join();
    m_pConsoleInput.reset();
}

void CBaseServer::QueueConsoleLine(const char* szLine)
{
    m_ConsoleLines.Push(strdup(szLine));
}

void CBaseServer::RunConsoleLines()
{
    m_ConsoleLines.Pump(
        [](void* pItem, void* pUser) {
            static_cast<CBaseServer*>(pUser)->RunConsoleInputLine(static_cast<const char*>(pItem));
        },
        this);
}

void CBaseServer::RunConsoleInputLine(const char* szLine)
{
    size_t length = std::strlen(szLine);
    while (length > 0 && (szLine[length - 1] == '\n' || szLine[length - 1] == '\r'))
        --length;
    // Over-long lines are dropped without a message, as is a bare Enter.
    if (length == 0 || length > MAX_CONSOLE_LINE)
        return;
    char szCommand[MAX_CONSOLE_LINE + 1];
    std::memcpy(szCommand, szLine, length);
    szCommand[length] = '\0';
    m_CommandHandlers.ConsoleCommandOnly(szCommand, m_Machines.Get(CNetMachines::CONSOLE_INDEX), true);
}

// ---- shutdown ----

// Threads first, while every part of the server still exists: nothing may call into a server
// whose derived parts are being destroyed. Then the release order of the design: services stop
// listening, elements go, clients go (from slot 255 down), the remaining services, the
// transport, and the resource manager last.
void CBaseServer::Shutdown()
{
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    StopConsoleInput();
    m_ConsoleLines.Clear();
    m_Services.StopAll();
    m_pElements = nullptr;
    m_Services.Release(RELEASE_BEFORE_CLIENTS);
    m_Machines.Clear();
    m_Services.Release(RELEASE_BEFORE_TRANSPORT);
    StopNetwork();
    m_Chat.SetEvents(nullptr);
    m_Admission.SetEvents(nullptr);
    m_pResourceMgr = nullptr;
    m_Services.Release(RELEASE_LAST);
}

void CBaseServer::StopNetwork()
{
    SetNetSystem(nullptr);
}
