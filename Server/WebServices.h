// The web endpoints and outgoing HTTP as frame-loop services of the server: the resource HTTP
// server, the remote console, the server-listing announcer and the scripts' HTTP requests.
// Each takes only the server state it reads, and reads its settings when it starts.
#pragma once

#include <memory>
#include <string>

#include "FrameServices.h"
#include "MasterlistAnnouncer.h"
#include "RConServer.h"
#include "ServerListeners.h"
#include "ServerSettings.h"
#include "Multiplayer/HttpServer.h"
#include "Multiplayer/MetricsPage.h"

namespace Corvane3D {
class CClientFileCatalog;
class CCommandHandlers;
class CHTTPMgr;
class CNetMachines;
}

// The folder the HTTP endpoints serve: "htdocs" beside the program, where resources publish
// their client files, whatever the working directory.
std::string GetDocumentRoot();

class CHttpServerService : public IFrameService
{
public:
    // pClientFiles: the published client files "/resources/" answers with; null serves the folder.
    CHttpServerService(const tServerSettings& settings, std::shared_ptr<const Corvane3D::CClientFileCatalog> pClientFiles,
        Corvane3D::CMetricsPage& metrics)
        : m_Settings(settings), m_pClientFiles(std::move(pClientFiles)), m_Metrics(metrics)
    {
    }
    // With httpserver on: binds the bind address and the HTTP port and starts "HttpMgr";
    // with metrics on too, serves the metrics page to the listed addresses.
    bool Start() override;
    void Stop() override { m_HttpServer.StopServer(); }
    Corvane3D::CHttpServer& GetHttpServer() { return m_HttpServer; }

private:
    const tServerSettings& m_Settings;
    std::shared_ptr<const Corvane3D::CClientFileCatalog> m_pClientFiles;
    Corvane3D::CMetricsPage& m_Metrics;
    Corvane3D::CHttpServer m_HttpServer;
};

class CRConService : public IFrameService
{
public:
    CRConService(const tServerSettings& settings, Corvane3D::CCommandHandlers& commands)
        : m_Settings(settings), m_Commands(commands)
    {
    }
    // With rcon on: binds the remote-console port on every interface.
    bool Start() override;
    void Process(const FrameTimeInfo& info) override;
    void Stop() override;
    CRConServer* GetRConServer() { return m_pRCon.get(); }

private:
    const tServerSettings& m_Settings;
    Corvane3D::CCommandHandlers& m_Commands;
    std::unique_ptr<CRConServer> m_pRCon;
};

// Follows the clients and the server's texts through the server's listeners.
class CListingService : public IFrameService, private IServerListener
{
public:
    CListingService(const tServerSettings& settings, const Corvane3D::CNetMachines& machines,
        CServerListeners& listeners);
    ~CListingService() override;
    // Takes the listing host and the user agent; the first frame's step connects.
    bool Start() override;
    // With serverbrowser on: one step of the announcer per frame.
    void Process(const FrameTimeInfo& info) override;
    void Stop() override { m_Announcer.StopServer(); }
    CMasterlistAnnouncer& GetAnnouncer() { return m_Announcer; }

private:
    void DescribeServer(tListingInfo& info) const;
    void OnClientJoined(const Corvane3D::CNetMachine& client) override;
    void OnClientLeft(int32_t index) override;
    void OnServerNameChanged(const char* szName) override { m_Announcer.NotifyServerName(szName); }
    void OnGameModeChanged(const char* szGameMode) override { m_Announcer.NotifyGameMode(szGameMode); }

    const tServerSettings& m_Settings;
    const Corvane3D::CNetMachines& m_Machines;
    CServerListeners& m_Listeners;
    CMasterlistAnnouncer m_Announcer;
};

// The scripts' outgoing HTTP requests: the transfers are driven and completed once per frame.
// The requests belong to the resource manager, which outlives this service.
class CHttpRequestsService : public IFrameService
{
public:
    explicit CHttpRequestsService(Corvane3D::CHTTPMgr& requests) : m_Requests(requests) {}
    void Process(const FrameTimeInfo& info) override;

private:
    Corvane3D::CHTTPMgr& m_Requests;
};
