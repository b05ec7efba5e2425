#include "Network/WebContext.h"

#include <cstring>
#include <libwebsockets.h>
#include <mutex>

namespace Corvane3D {

void InitialiseWebLibrary()
{
    static std::once_flag s_Once;
    std::call_once(s_Once, [] { lws_set_log_level(0, nullptr); });
}

lws_context* CreateWebContext(const tWebContextSettings& settings, std::unique_ptr<lws_protocols[]>& pProtocols)
{
    InitialiseWebLibrary();
    pProtocols = std::make_unique<lws_protocols[]>(2);
    pProtocols[0] = {};
    pProtocols[0].name = settings.m_szProtocol;
    pProtocols[0].callback = settings.m_pCallback;
    pProtocols[0].rx_buffer_size = settings.m_RxBufferSize;
    pProtocols[1] = {};

    lws_context_creation_info info;
    std::memset(&info, 0, sizeof(info));
    info.port = settings.m_iPort;
    info.iface = settings.m_szInterface && settings.m_szInterface[0] ? settings.m_szInterface : nullptr;
    info.protocols = pProtocols.get();
    info.gid = -1;
    info.uid = -1;
    info.user = settings.m_pUser;
    // The game port is IPv4 only; the other endpoints follow it, so addresses print alike.
    info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
    info.fd_limit_per_thread = settings.m_uiMaxSockets;
    info.timeout_secs = settings.m_uiTimeoutSeconds;
    info.timeout_secs_ah_idle = settings.m_uiTimeoutSeconds;
    info.keepalive_timeout = settings.m_iKeepAliveSeconds;
    info.max_http_header_data = 4096;
    if (settings.m_uiServiceBufferSize)
        info.pt_serv_buf_size = settings.m_uiServiceBufferSize;
    // The host is made apart from the context: a context that fails to bind while being
    // created leaks inside the library.
    info.options |= LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    lws_context* pContext = lws_create_context(&info);
    if (!pContext)
        return nullptr;
    if (!lws_create_vhost(pContext, &info))
    {
        lws_context_destroy(pContext);
        return nullptr;
    }
    return pContext;
}

} // namespace Corvane3D
