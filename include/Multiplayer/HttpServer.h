// The resource HTTP server: static files below the document root (clients download the files
// of started resources from it) and the fixed probe path, served on its own thread "HttpMgr".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "Engine/Threads.h"
#include "Multiplayer/HttpFiles.h"

struct lws;
struct lws_context;
struct lws_protocols;

namespace Corvane3D {

class CClientFileCatalog;
class CMetricsPage;

struct tHttpServerLimits
{
    // Open connections at once; further ones are refused until some close. Never more than
    // half the process's file limit, so a flood cannot starve the rest of the server of files.
    unsigned int m_uiMaxConnections = 1024;
    // Seconds a connection may take to send its request or to accept data before it is closed.
    unsigned int m_uiTimeoutSeconds = 10;
    // Seconds an idle kept-alive connection stays open.
    int m_iKeepAliveSeconds = 5;
    tHttpTransferLimits m_Transfer;
};

class CHttpServer
{
public:
    CHttpServer();
    ~CHttpServer();
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    // Main thread: binds szBindAddress (empty for every interface) and the port, then starts
    // the serving thread. On failure everything is released and false returned.
    bool Start(const char* szBindAddress, uint16_t port, const std::string& documentRoot,
        const tHttpServerLimits& limits = tHttpServerLimits());
    // Main thread: wakes and joins the serving thread, then releases the listener.
    void StopServer();
    bool IsRunning() const { return m_pContext != nullptr; }
    // The bound port (useful after binding port 0), or 0.
    uint16_t GetPort() const;
    const std::string& GetDocumentRoot() const { return m_DocumentRoot; }
    // Before Start: "/resources/" then answers only the client files this catalog lists.
    void SetClientFiles(std::shared_ptr<const CClientFileCatalog> pCatalog) { m_pClientFiles = std::move(pCatalog); }
    // Before Start: serves the page at /metrics to its allowed addresses (403 to others).
    // Null (the default) leaves /metrics a plain path below the document root.
    void SetMetricsPage(const CMetricsPage* pPage) { m_pMetricsPage = pPage; }
    // Any thread: file transfers under way.
    unsigned int GetDownloadsInFlight() const { return m_uiDownloads.load(std::memory_order_relaxed); }

private:
    static int Callback(lws* pWsi, int reason, void* pUser, void* pIn, size_t length);
    static int Serve(CThreadCB* pThread, void* pUser);
    int ServeRequest(lws* pWsi, const char* szUri);
    void EndDownload(lws* pWsi);

    lws_context* m_pContext = nullptr;
    std::unique_ptr<lws_protocols[]> m_pProtocols;
    std::unique_ptr<CThreadCB> m_pThread;
    std::atomic<bool> m_bStop{false};
    std::string m_DocumentRoot;
    tHttpTransferLimits m_TransferLimits;
    std::shared_ptr<const CClientFileCatalog> m_pClientFiles;
    const CMetricsPage* m_pMetricsPage = nullptr;
    std::unordered_set<lws*> m_Downloads; // serving thread only
    std::atomic<unsigned int> m_uiDownloads{0};
};

} // namespace Corvane3D
