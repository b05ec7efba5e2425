#include "WebServices.h"

#include "Engine/Context.h"
#include "Engine/VirtualFileMgr.h"
#include "Multiplayer/HTTPMgr.h"
#include "Multiplayer/NetMachine.h"

using namespace Corvane3D;

std::string GetDocumentRoot()
{
    std::string directory;
    Context* pContext = Context::Get();
    if (pContext && pContext->GetFileSystem()->ResolvePath(directory))
        return directory + "htdocs";
    return "htdocs";
}

// ---- HTTP server ----

bool CHttpServerService::Start()
{
    const tServerSettings& settings = m_Settings;
    if (!settings.m_bHTTPServer)
        return true;
    m_HttpServer.SetClientFiles(m_pClientFiles);
    if (settings.m_bMetrics)
    {
        m_Metrics.SetAllowedAddresses(SplitAddressList(settings.m_MetricsAllow));
        m_HttpServer.SetMetricsPage(&m_Metrics);
    }
    if (m_HttpServer.Start(settings.m_szBindIP, settings.m_usHTTPPort, GetDocumentRoot()))
        return true;
    Context::Get()->LogError("Failed to start the HTTP server!");
    return false;
}

// ---- remote console ----

bool CRConService::Start()
{
    const tServerSettings& settings = m_Settings;
    if (!settings.m_bRCon)
        return true;
    m_pRCon = std::make_unique<CRConServer>(m_Commands, GetDocumentRoot());
    m_pRCon->SetPasswordHash(std::string(settings.m_szRConPasswordHash, settings.m_RConPasswordLength));
    if (m_pRCon->Start(settings.m_usRConPort))
        return true;
    m_pRCon.reset();
    Context::Get()->LogError("Failed to start the RCon server!");
    return false;
}

void CRConService::Process(const FrameTimeInfo& info)
{
    if (m_pRCon)
        m_pRCon->Process();
}

void CRConService::Stop()
{
    if (m_pRCon)
        m_pRCon->StopServer();
}

// ---- server listing ----

CListingService::CListingService(const tServerSettings& settings, const CNetMachines& machines,
    CServerListeners& listeners)
    : m_Settings(settings), m_Machines(machines), m_Listeners(listeners),
      m_Announcer([this](tListingInfo& info) { DescribeServer(info); })
{
    m_Listeners.Subscribe(this);
}

CListingService::~CListingService()
{
    m_Listeners.Unsubscribe(this);
}

bool CListingService::Start()
{
    m_Announcer.SetListingHost(m_Settings.m_szServerListingURL);
    m_Announcer.SetUserAgent(Context::Get()->GetUserAgent().c_str());
    return true;
}

void CListingService::Process(const FrameTimeInfo& info)
{
    if (m_Settings.m_bServerBrowser)
        m_Announcer.Process(info.m_dDelta);
}

void CListingService::DescribeServer(tListingInfo& info) const
{
    const tServerSettings& settings = m_Settings;
    info.m_bPassword = settings.m_PasswordLength != 0;
    info.m_Game = settings.m_szGame;
    info.m_usPort = settings.m_usPort;
    info.m_uiMaxPlayers = static_cast<uint32_t>(settings.m_iMaxPlayers);
    info.m_uiPlayerCount = 0;
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = m_Machines.Get(i);
        if (!pMachine)
            continue;
        info.m_bConsole |= pMachine->m_bConsole;
        info.m_uiPlayerCount += pMachine->m_bConsole ? 0 : 1;
        info.m_Clients.push_back({static_cast<uint32_t>(i), pMachine->m_szName, pMachine->m_GameIdentifier});
    }
    info.m_ServerName = settings.m_szServerName;
    info.m_GameMode = settings.m_szGameMode;
    for (int i = 0; i < 3; ++i)
        info.m_rguiMinClientVersion[i] = static_cast<uint32_t>(settings.m_rgiMinClientVersion[i]);
}

void CListingService::OnClientJoined(const CNetMachine& client)
{
    m_Announcer.NotifyClientJoined(static_cast<uint32_t>(client.m_iIndex), client.m_szName,
        client.m_GameIdentifier.c_str());
}

void CListingService::OnClientLeft(int32_t index)
{
    m_Announcer.NotifyClientLeft(static_cast<uint32_t>(index));
}

// ---- outgoing HTTP requests ----

void CHttpRequestsService::Process(const FrameTimeInfo& info)
{
    m_Requests.Process();
}
