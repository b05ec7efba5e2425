#include "WebServices.h"

#include "BaseServer.h"
#include "ServerResourceMgr.h"
#include "Engine/Context.h"
#include "Engine/VirtualFileMgr.h"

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
    const tServerSettings& settings = m_Server.GetSettings();
    if (!settings.m_bHTTPServer)
        return true;
    if (CServerResourceMgr* pResources = m_Server.GetResourceManager())
        m_HttpServer.SetClientFiles(pResources->GetClientResources().GetCatalog());
    if (m_HttpServer.Start(settings.m_szBindIP, settings.m_usHTTPPort, GetDocumentRoot()))
        return true;
    Context::Get()->LogError("Failed to start the HTTP server!");
    return false;
}

// ---- remote console ----

bool CRConService::Start()
{
    const tServerSettings& settings = m_Server.GetSettings();
    if (!settings.m_bRCon)
        return true;
    m_pRCon = std::make_unique<CRConServer>(m_Server.GetCommandHandlers(), GetDocumentRoot());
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

bool CListingService::Start()
{
    m_Announcer.SetListingHost(m_Server.GetSettings().m_szServerListingURL);
    m_Announcer.SetUserAgent(Context::Get()->GetUserAgent().c_str());
    return true;
}

void CListingService::Process(const FrameTimeInfo& info)
{
    if (m_Server.GetSettings().m_bServerBrowser)
        m_Announcer.Process(info.m_dDelta);
}

void CListingService::DescribeServer(tListingInfo& info)
{
    const tServerSettings& settings = m_Server.GetSettings();
    info.m_bPassword = settings.m_PasswordLength != 0;
    info.m_Game = settings.m_szGame;
    info.m_usPort = settings.m_usPort;
    info.m_uiMaxPlayers = static_cast<uint32_t>(settings.m_iMaxPlayers);
    info.m_uiPlayerCount = static_cast<uint32_t>(m_Server.GetPlayerCount());
    CNetMachines& machines = m_Server.GetMachines();
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = machines.Get(i);
        if (!pMachine)
            continue;
        info.m_bConsole |= pMachine->m_bConsole;
        info.m_Clients.push_back({static_cast<uint32_t>(i), pMachine->m_szName, pMachine->m_GameIdentifier});
    }
    info.m_ServerName = settings.m_szServerName;
    info.m_GameMode = settings.m_szGameMode;
    for (int i = 0; i < 3; ++i)
        info.m_rguiMinClientVersion[i] = static_cast<uint32_t>(settings.m_rgiMinClientVersion[i]);
}
