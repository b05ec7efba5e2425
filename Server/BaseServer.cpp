#include "BaseServer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "GameIdentifiers.h"
#include "ServerConfiguration.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/OS.h"
#include "Engine/Password.h"
#include "Engine/Strings.h"

using namespace Corvane3D;

namespace {

void FreeLine(void* pItem)
{
    std::free(pItem);
}

// The index of the word in the table, compared without case, or -1.
int FindWord(const char* const* rgszWords, int count, const char* szWord)
{
    for (int i = 0; i < count; ++i)
    {
        if (strcasecmp(szWord, rgszWords[i]) == 0)
            return i;
    }
    return -1;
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

CBaseServer::CBaseServer() : m_ConsoleLines(&FreeLine)
{
    _strlcpy(m_Settings.m_szServerListingURL, DEFAULT_LISTING_HOST, sizeof(m_Settings.m_szServerListingURL));
    _strlcpy(m_Settings.m_szGame, "gta:iii", sizeof(m_Settings.m_szGame));
    RegisterConsoleCommands();
    RegisterVersionDefines(m_Defines);
    RegisterGameDefines(m_Defines);
}

// Clients go before the transport they were reached through.
CBaseServer::~CBaseServer()
{
    m_ConsoleLines.Clear();
    m_Machines.Clear();
    SetNetSystem(nullptr);
    m_pENetSystem = nullptr;
}

void CBaseServer::RegisterConsoleCommands()
{
    m_CommandHandlers.SetUnhandledCommandHandler(new CServerUnhandledCommandHandler());
    m_CommandHandlers.AddCommandHandler(new CSayCommand(this), "say");
    m_CommandHandlers.AddCommandHandler(new CQuitCommand(this), "quit");
    m_CommandHandlers.AddCommandHandler(new CQuitCommand(this), "exit");
}

// ---- configuration ----

bool CBaseServer::ReadConfiguration(const CServerConfiguration& config)
{
    Context* pContext = Context::Get();
    const char* szLogPath = config.GetText("logpath", "");
    // Unlike other settings, an empty logtimestamp element is meaningful: no timestamps.
    const char* szTimestamp = config.FindElement("logtimestamp") ? config.GetText("logtimestamp", "") : "%d/%m/%Y - %X";
    pContext->GetFileLog().SetTimestampFormat(szTimestamp);
    if (szLogPath[0] != '\0')
        pContext->GetFileLog().Open(szLogPath);

    _strlcpy(m_Settings.m_szBindIP, config.GetText("bindip", ""), sizeof(m_Settings.m_szBindIP));
    _strlcpy(m_Settings.m_szServerName, config.GetText("servername", ""), sizeof(m_Settings.m_szServerName));
    _strlcpy(m_Settings.m_szGameMode, config.GetText("gamemode", ""), sizeof(m_Settings.m_szGameMode));
    _strlcpy(m_Settings.m_szServerListingURL, config.GetText("serverlistingurl", DEFAULT_LISTING_HOST),
        sizeof(m_Settings.m_szServerListingURL));
    m_Settings.m_bServerBrowser = config.GetBoolean("serverbrowser", false);
    m_Settings.m_iMaxPlayers = config.GetInteger("maxplayers", 32);
    if (m_Settings.m_iMaxPlayers == 0)
    {
        pContext->LogError("The max players should at least be 1!");
        return false;
    }
    if (m_Settings.m_iMaxPlayers < 0 || m_Settings.m_iMaxPlayers > 127)
    {
        pContext->LogError("The max players should not be set to anything more than 127!");
        return false;
    }
    if (!ReadNetworkSettings(config))
        return false;
    ReadSyncSettings(config);
    if (!ReadPasswords(config))
        return false;
    ReadResourceList(config);
    ReadCVarsAndRules(config);
    ReadGame(config);
    ReadFloodLimits(config);
    m_Settings.m_fStreamInDistance = config.GetFloat("streamindistance", 100.0f);
    m_Settings.m_fStreamOutDistance = config.GetFloat("streamoutdistance", 200.0f);
    return true;
}

bool CBaseServer::ReadNetworkSettings(const CServerConfiguration& config)
{
    m_Settings.m_usPort = static_cast<uint16_t>(config.GetInteger("port", 22000));
    m_Settings.m_usHTTPPort = static_cast<uint16_t>(config.GetInteger("httpport", 22000));
    m_Settings.m_HTTPURL = config.GetText("httpurl", "");
    m_Settings.m_usRConPort = static_cast<uint16_t>(config.GetInteger("rconport", 23000));
    m_Settings.m_bHTTPServer = config.GetBoolean("httpserver", true);
    m_Settings.m_bRCon = config.GetBoolean("rcon", false);
    if (!m_Settings.m_bRCon)
        return true;
    if (m_Settings.m_usHTTPPort == m_Settings.m_usRConPort)
    {
        Context::Get()->LogError("The rconport and httpport cannot match!");
        return false;
    }
    const char* szPassword = config.FindText("rconpassword");
    if (!szPassword)
        return true;
    if (!HashPassword(szPassword, m_Settings.m_szRConPasswordHash, m_Settings.m_RConPasswordLength))
    {
        Context::Get()->LogError("Failed to set the rcon password!");
        m_Settings.m_RConPasswordLength = 0;
        m_Settings.m_bRCon = false;
    }
    return true;
}

void CBaseServer::ReadSyncSettings(const CServerConfiguration& config)
{
    m_Settings.m_usSyncInterval = static_cast<uint16_t>(config.GetInteger("syncinterval", 30));

    static const char* const rgszMethods[] = {"none", "interval", "replay"};
    int iMethod = FindWord(rgszMethods, 3, config.GetText("syncmethod", "interval"));
    if (iMethod < 0)
        Context::Get()->LogError("Invalid syncmethod specified, using interval!");
    m_Settings.m_SyncMethod = static_cast<eSyncMethod>(iMethod < 0 ? SYNC_METHOD_INTERVAL : iMethod);

    static const char* const rgszPriorities[] = {"immediate", "high", "medium", "low"};
    int iPriority = FindWord(rgszPriorities, 4, config.GetText("syncpacketpriority", "low"));
    if (iPriority < 0)
        Context::Get()->LogError("Invalid syncpriority specified, using low!");
    m_Settings.m_ucSyncPacketPriority = static_cast<uint8_t>(iPriority < 0 ? 3 : iPriority);

    m_Settings.m_ucSyncPacketFlags = 0;
    if (config.GetBoolean("syncpacketreliable", false))
        m_Settings.m_ucSyncPacketFlags |= 1;
    if (config.GetBoolean("syncpacketunsequenced", false))
        m_Settings.m_ucSyncPacketFlags |= 2;
    m_Settings.m_bDuplicateNames = config.GetBoolean("duplicatenames", false);

    int32_t* piVersion = m_Settings.m_rgiMinClientVersion;
    piVersion[0] = 1;
    piVersion[1] = piVersion[2] = piVersion[3] = 0;
    if (const char* szVersion = config.FindText("minclientversion"))
        sscanf(szVersion, "%d.%d.%d.%d", &piVersion[0], &piVersion[1], &piVersion[2], &piVersion[3]);
}

// A password that cannot be hashed must not leave the server open to everyone.
bool CBaseServer::ReadPasswords(const CServerConfiguration& config)
{
    m_Settings.m_PasswordLength = 0;
    const char* szPassword = config.FindText("password");
    if (!szPassword)
        return true;
    if (HashPassword(szPassword, m_Settings.m_szPasswordHash, m_Settings.m_PasswordLength))
        return true;
    m_Settings.m_PasswordLength = 0;
    Context::Get()->LogError("Failed to set the server password!");
    return false;
}

// The first child named resource and every element sibling after it, whatever its name.
void CBaseServer::ReadResourceList(const CServerConfiguration& config)
{
    const CElementChunk* pResources = config.FindElement("resources");
    if (!pResources)
        return;
    for (const CElementChunk* pEntry = pResources->FindElement(0, "resource"); pEntry; pEntry = pEntry->NextElement())
    {
        if (const char* szName = pEntry->Attribute("src"))
            m_StartupResources.push_back(szName);
    }
}

void CBaseServer::ReadCVarsAndRules(const CServerConfiguration& config)
{
    Context* pContext = Context::Get();
    const CElementChunk* pRoot = config.GetRoot();
    for (const CElementChunk* pEntry = pRoot->FindElement(0, "cvar"); pEntry; pEntry = pEntry->NextElement("cvar"))
    {
        const char* szName = pEntry->Attribute("name");
        const char* szValue = pEntry->Attribute("value");
        if (!szName)
            pContext->LogError("CVar in config without name attribute!");
        else if (!szValue)
            pContext->LogError("CVar %s in config without value attribute!", szName);
        else
            m_CVars.Set(szName, szValue);
    }
    for (const CElementChunk* pEntry = pRoot->FindElement(0, "rule"); pEntry; pEntry = pEntry->NextElement("rule"))
    {
        const char* szName = pEntry->Attribute("name");
        const char* szValue = pEntry->Attribute("value");
        if (!szName)
            pContext->LogError("Rule in config without name attribute!");
        else if (!szValue)
            pContext->LogError("Rule %s in config without value attribute!", szName);
        else
            SetRule(szName, szValue);
    }
}

void CBaseServer::ReadGame(const CServerConfiguration& config)
{
    const char* szGame = config.GetText("game", "gta:iii");
    _strlcpy(m_Settings.m_szGame, szGame, sizeof(m_Settings.m_szGame));
    m_Settings.m_iGame = FindGameIdentifier(szGame);
}

// Limits against floods; a value that makes no sense keeps the default with a warning.
void CBaseServer::ReadFloodLimits(const CServerConfiguration& config)
{
    Context* pContext = Context::Get();
    const tServerSettings defaults;
    m_Settings.m_iMaxConnectingPerAddress = config.GetInteger("maxconnectingperaddress", defaults.m_iMaxConnectingPerAddress);
    if (m_Settings.m_iMaxConnectingPerAddress < 1)
    {
        pContext->LogWarn("Invalid maxconnectingperaddress specified, using %d!", defaults.m_iMaxConnectingPerAddress);
        m_Settings.m_iMaxConnectingPerAddress = defaults.m_iMaxConnectingPerAddress;
    }
    int32_t iBurst = config.GetInteger("chatburst", static_cast<int32_t>(defaults.m_ChatLimits.m_uiBurst));
    if (iBurst < 1)
    {
        pContext->LogWarn("Invalid chatburst specified, using %u!", defaults.m_ChatLimits.m_uiBurst);
        iBurst = static_cast<int32_t>(defaults.m_ChatLimits.m_uiBurst);
    }
    m_Settings.m_ChatLimits.m_uiBurst = static_cast<uint32_t>(iBurst);
    float fRate = config.GetFloat("chatrate", static_cast<float>(defaults.m_ChatLimits.m_dRatePerSecond));
    if (!(fRate > 0.0f))
    {
        pContext->LogWarn("Invalid chatrate specified, using %g!", defaults.m_ChatLimits.m_dRatePerSecond);
        fRate = static_cast<float>(defaults.m_ChatLimits.m_dRatePerSecond);
    }
    m_Settings.m_ChatLimits.m_dRatePerSecond = fRate;
    m_ChatLimiter.SetLimits(m_Settings.m_ChatLimits);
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

// ---- rules ----

void CBaseServer::SetRule(const char* szName, const char* szValue)
{
    for (tRule& rule : m_Rules)
    {
        if (rule.m_Name == szName)
        {
            rule.m_Value = szValue;
            return;
        }
    }
    m_Rules.push_back({szName, szValue});
}

const char* CBaseServer::GetRule(const char* szName) const
{
    for (const tRule& rule : m_Rules)
    {
        if (rule.m_Name == szName)
            return rule.m_Value.c_str();
    }
    return nullptr;
}

// ---- start-up resources ----

void CBaseServer::StartConfiguredResources()
{
    Context* pContext = Context::Get();
    pContext->Log("Starting resources...");
    int iStarted = 0;
    int iFailed = 0;
    for (const std::string& name : m_StartupResources)
    {
        // Resources are looked up here once the resource manager exists.
        pContext->LogError("Error loading resource %s: resource not found!", name.c_str());
        ++iFailed;
    }
    int iTotal = static_cast<int>(m_StartupResources.size());
    pContext->LogMessage(iFailed ? LOGTYPE_WARN : LOGTYPE_INFO, "%i/%i Resources loaded, %i failed", iStarted,
        iTotal, iFailed);
    m_StartupResources.clear();
}

// ---- frame loop ----

void CBaseServer::InitialiseFrameTimer()
{
    m_FrameTimer.Initialise(OS::GetPerformanceFrequency(), OS::GetPerformanceCounter());
}

bool CBaseServer::StartNetwork()
{
    auto* pSystem = new CENetSystem(this);
    pSystem->SetConnectingLimit(static_cast<size_t>(m_Settings.m_iMaxConnectingPerAddress));
    SetNetSystem(pSystem);
    if (!pSystem->Host(m_Settings.m_szBindIP, m_Settings.m_usPort))
    {
        SetNetSystem(nullptr);
        Context::Get()->LogError("Failed to start the server!");
        return false;
    }
    m_pENetSystem = pSystem;
    Context::Get()->Log("Server is now listening on port %hu max players %d...", m_Settings.m_usPort,
        m_Settings.m_iMaxPlayers);
    return true;
}

bool CBaseServer::ReceiveDatagram(CNetSocket* pSocket)
{
    return m_QueryHandler.ReceiveDatagram(pSocket, OS::GetMilliseconds());
}

void CBaseServer::UpdateQuerySnapshot()
{
    tQuerySnapshot snapshot;
    snapshot.m_ucGame = static_cast<uint8_t>(m_Settings.m_iGame);
    snapshot.m_bPassword = m_Settings.m_PasswordLength != 0;
    snapshot.m_ServerName = m_Settings.m_szServerName;
    snapshot.m_GameMode = m_Settings.m_szGameMode;
    snapshot.m_ucPlayerCount = static_cast<uint8_t>(m_iPlayerCount);
    // A limit set with -maxplayers is not range-checked; the answer carries one byte.
    snapshot.m_ucPlayerLimit = static_cast<uint8_t>(std::clamp(m_Settings.m_iMaxPlayers, 0, 255));
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = m_Machines.Get(i);
        if (pMachine && !pMachine->m_bConsole)
            snapshot.m_Players.emplace_back(static_cast<uint8_t>(i), pMachine->m_szName);
    }
    for (const tRule& rule : m_Rules)
        snapshot.m_Rules.emplace_back(rule.m_Name, rule.m_Value);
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
    if (IsQuitRequested())
        return false;
    if (CNetSystem* pNetSystem = GetNetSystem())
        pNetSystem->Update();
    CloseSilentConnections();
    OnProcess(info);
    UpdateQuerySnapshot();
    return true;
}

void CBaseServer::MainLoop()
{
    for (;;)
    {
        uint64_t started = OS::GetMilliseconds();
        if (!ProcessFrame())
            break;
        RunConsoleLines();
        uint64_t finished = OS::GetMilliseconds();
        m_SlowFrames.OnFrame(finished - started, finished);
        // Waiting for network events instead of sleeping: a packet is handled as soon as it
        // arrives, and an idle server still runs a frame at least every 5 ms.
        if (m_pENetSystem)
            m_pENetSystem->WaitForEvents(FRAME_SLEEP_MS);
        else
            OS::SleepMilliseconds(FRAME_SLEEP_MS);
    }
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
