// The three web endpoints as frame-loop services of the server: the resource HTTP server, the
// remote console and the server-listing announcer. Each reads its settings when it starts.
#pragma once

#include <memory>
#include <string>

#include "FrameServices.h"
#include "MasterlistAnnouncer.h"
#include "RConServer.h"
#include "Multiplayer/HttpServer.h"

class CBaseServer;

// The folder the HTTP endpoints serve: "htdocs" beside the program, where resources publish
// their client files, whatever the working directory.
std::string GetDocumentRoot();

class CHttpServerService : public IFrameService
{
public:
    explicit CHttpServerService(CBaseServer& server) : m_Server(server) {}
    // With httpserver on: binds the bind address and the HTTP port and starts "HttpMgr".
    bool Start() override;
    void Stop() override { m_HttpServer.StopServer(); }
    Corvane3D::CHttpServer& GetHttpServer() { return m_HttpServer; }

private:
    CBaseServer& m_Server;
    Corvane3D::CHttpServer m_HttpServer;
};

class CRConService : public IFrameService
{
public:
    explicit CRConService(CBaseServer& server) : m_Server(server) {}
    // With rcon on: binds the remote-console port on every interface.
    bool Start() override;
    void Process(const FrameTimeInfo& info) override;
    void Stop() override;
    CRConServer* GetRConServer() { return m_pRCon.get(); }

private:
    CBaseServer& m_Server;
    std::unique_ptr<CRConServer> m_pRCon;
};

class CListingService : public IFrameService, private IListingSource
{
public:
    explicit CListingService(CBaseServer& server) : m_Server(server), m_Announcer(*this) {}
    // Takes the listing host and the user agent; the first frame's step connects.
    bool Start() override;
    // With serverbrowser on: one step of the announcer per frame.
    void Process(const FrameTimeInfo& info) override;
    void Stop() override { m_Announcer.StopServer(); }
    CMasterlistAnnouncer& GetAnnouncer() { return m_Announcer; }

private:
    void DescribeServer(tListingInfo& info) override;

    CBaseServer& m_Server;
    CMasterlistAnnouncer m_Announcer;
};
