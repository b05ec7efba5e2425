#include "Multiplayer/HttpServer.h"

#include <algorithm>
#include <cstring>
#include <sys/resource.h>
#include <libwebsockets.h>

#include "Multiplayer/HttpFiles.h"
#include "Multiplayer/MetricsPage.h"
#include "Network/WebContext.h"

namespace Corvane3D {

namespace {
constexpr char METRICS_PATH[] = "/metrics";
constexpr char METRICS_CONTENT_TYPE[] = "text/plain; version=0.0.4; charset=utf-8";
} // namespace

CHttpServer::CHttpServer()
{
    InitialiseWebLibrary();
}

CHttpServer::~CHttpServer()
{
    StopServer();
}

bool CHttpServer::Start(const char* szBindAddress, uint16_t port, const std::string& documentRoot,
    const tHttpServerLimits& limits)
{
    StopServer();
    m_DocumentRoot = documentRoot;
    m_TransferLimits = limits.m_Transfer;
    unsigned int maxConnections = limits.m_uiMaxConnections;
    rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        maxConnections = static_cast<unsigned int>(std::min<rlim_t>(maxConnections, files.rlim_cur / 2));
    tWebContextSettings settings;
    settings.m_szInterface = szBindAddress;
    settings.m_iPort = port;
    settings.m_pCallback = [](lws* pWsi, lws_callback_reasons reason, void* pUser, void* pIn, size_t length) {
        return Callback(pWsi, reason, pUser, pIn, length);
    };
    settings.m_pUser = this;
    settings.m_uiMaxSockets = maxConnections + 16;
    settings.m_uiTimeoutSeconds = limits.m_uiTimeoutSeconds;
    settings.m_iKeepAliveSeconds = limits.m_iKeepAliveSeconds;
    // Larger file chunks per write: fewer passes for big client files.
    settings.m_uiServiceBufferSize = 32 * 1024;
    m_pContext = CreateWebContext(settings, m_pProtocols);
    if (!m_pContext)
        return false;
    m_bStop.store(false);
    m_pThread = std::make_unique<CThreadCB>("HttpMgr", &CHttpServer::Serve, this);
    if (!m_pThread->Start())
    {
        m_pThread.reset();
        lws_context_destroy(m_pContext);
        m_pContext = nullptr;
        return false;
    }
    return true;
}

void CHttpServer::StopServer()
{
    if (m_pThread)
    {
        m_bStop.store(true);
        lws_cancel_service(m_pContext);
        m_pThread->Join();
        m_pThread.reset();
    }
    if (m_pContext)
    {
        lws_context_destroy(m_pContext);
        m_pContext = nullptr;
    }
}

uint16_t CHttpServer::GetPort() const
{
    if (!m_pContext)
        return 0;
    lws_vhost* pVhost = lws_get_vhost_by_name(m_pContext, "default");
    int port = pVhost ? lws_get_vhost_listen_port(pVhost) : 0;
    return port > 0 ? static_cast<uint16_t>(port) : 0;
}

// The serving thread sleeps inside the library until a connection needs service or the stop
// wakes it: a fixed poll period would either spin or throttle downloads.
int CHttpServer::Serve(CThreadCB* pThread, void* pUser)
{
    auto* pThis = static_cast<CHttpServer*>(pUser);
    while (!pThis->m_bStop.load())
        lws_service(pThis->m_pContext, 0);
    return 0;
}

int CHttpServer::ServeRequest(lws* pWsi, const char* szUri)
{
    if (m_pMetricsPage && szUri && std::strcmp(szUri, METRICS_PATH) == 0)
    {
        char szPeer[128] = {};
        lws_get_peer_simple(pWsi, szPeer, sizeof(szPeer));
        if (!m_pMetricsPage->IsAllowed(szPeer))
            return RespondHttpStatus(pWsi, HTTP_STATUS_FORBIDDEN);
        return RespondHttpText(pWsi, m_pMetricsPage->Read(), METRICS_CONTENT_TYPE);
    }
    bool bTransferring = false;
    int result = RespondToHttpRequest(pWsi, szUri, m_DocumentRoot, m_TransferLimits, m_pClientFiles.get(), &bTransferring);
    // Counted until its completion or the connection's close, whichever comes first.
    if (bTransferring && m_Downloads.insert(pWsi).second)
        m_uiDownloads.store(static_cast<unsigned int>(m_Downloads.size()), std::memory_order_relaxed);
    return result;
}

void CHttpServer::EndDownload(lws* pWsi)
{
    if (m_Downloads.erase(pWsi))
        m_uiDownloads.store(static_cast<unsigned int>(m_Downloads.size()), std::memory_order_relaxed);
}

int CHttpServer::Callback(lws* pWsi, int reason, void* pUser, void* pIn, size_t length)
{
    lws_context* pContext = lws_get_context(pWsi);
    auto* pThis = pContext ? static_cast<CHttpServer*>(lws_context_user(pContext)) : nullptr;
    switch (reason)
    {
    case LWS_CALLBACK_HTTP:
        if (!pThis)
            return -1;
        return pThis->ServeRequest(pWsi, static_cast<const char*>(pIn));
    case LWS_CALLBACK_HTTP_FILE_COMPLETION:
        if (pThis)
            pThis->EndDownload(pWsi);
        return lws_http_transaction_completed(pWsi) ? -1 : 0;
    case LWS_CALLBACK_CLOSED_HTTP:
        if (pThis)
            pThis->EndDownload(pWsi);
        return 0;
    // Files only: WebSocket upgrades would hold connections open with nothing to time them out.
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
    case LWS_CALLBACK_ESTABLISHED:
        return -1;
    default:
        return lws_callback_http_dummy(pWsi, static_cast<lws_callback_reasons>(reason), pUser, pIn, length);
    }
}

} // namespace Corvane3D
