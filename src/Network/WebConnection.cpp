#include "Network/WebConnection.h"

#include <cstring>
#include <libwebsockets.h>
#include <mutex>

#include "Engine/MemoryStream.h"
#include "Network/Packet.h"
#include "Network/WebContext.h"

namespace Corvane3D {

namespace {

WebConnectionId IdOf(lws* pWsi)
{
    return static_cast<WebConnectionId>(reinterpret_cast<uintptr_t>(lws_get_opaque_user_data(pWsi)));
}

void* IdToPointer(WebConnectionId id)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

} // namespace

WebConnection::WebConnection()
{
    InitialiseWebLibrary();
}

WebConnection::~WebConnection()
{
    DestroyContext();
}

// ---- context ----

bool WebConnection::CreateContext(const char* szInterface, int port, const char* szProtocol)
{
    DestroyContext();
    m_ProtocolName = szProtocol;
    tWebContextSettings settings;
    settings.m_szInterface = szInterface;
    settings.m_iPort = port;
    settings.m_szProtocol = m_ProtocolName.c_str();
    settings.m_pCallback = [](lws* pWsi, lws_callback_reasons reason, void* pUser, void* pIn, size_t length) {
        return Callback(pWsi, reason, pUser, pIn, length);
    };
    settings.m_RxBufferSize = 4096;
    settings.m_pUser = this;
    settings.m_uiMaxSockets = static_cast<unsigned>(m_MaxConnections * 2 + 32);
    m_pContext = CreateWebContext(settings, m_pProtocols);
    return m_pContext != nullptr;
}

void WebConnection::DestroyContext()
{
    if (!m_pContext)
        return;
    m_bDestroying = true;
    lws_context_destroy(m_pContext);
    m_pContext = nullptr;
    m_Peers.clear();
    m_ConnectingId = 0;
    m_bDestroying = false;
    m_bStopRequested = false;
}

bool WebConnection::Listen(const char* szInterface, uint16_t port, const char* szProtocol, size_t maxConnections)
{
    m_MaxConnections = maxConnections;
    return CreateContext(szInterface, port, szProtocol);
}

bool WebConnection::Connect(const char* szAddress, uint16_t port, const char* szPath, const char* szHost,
    const char* szProtocol, const char* szUserAgent)
{
    m_MaxConnections = 1;
    if (!CreateContext(nullptr, CONTEXT_PORT_NO_LISTEN, szProtocol))
        return false;
    m_UserAgent = szUserAgent ? szUserAgent : "";
    WebConnectionId id = m_NextId++;
    m_Peers.emplace(id, std::make_unique<tPeer>());
    m_ConnectingId = id;

    lws_client_connect_info info;
    std::memset(&info, 0, sizeof(info));
    info.context = m_pContext;
    info.address = szAddress;
    info.port = port;
    info.path = szPath;
    info.host = szHost;
    info.origin = szHost;
    info.protocol = m_ProtocolName.c_str();
    info.ietf_version_or_minus_one = -1;
    info.opaque_user_data = IdToPointer(id);
    lws* pWsi = nullptr;
    info.pwsi = &pWsi;
    // A failure reported while connecting has nothing to tell the caller that false does not.
    m_bDestroying = true;
    lws_client_connect_via_info(&info);
    m_bDestroying = false;
    auto it = m_Peers.find(id);
    if (!pWsi || it == m_Peers.end())
    {
        DestroyContext();
        return false;
    }
    it->second->m_pWsi = pWsi;
    return true;
}

void WebConnection::UpdateNetwork()
{
    if (!m_pContext)
        return;
    m_bPolling = true;
    lws_service(m_pContext, -1);
    m_bPolling = false;
    if (m_bStopRequested)
        DestroyContext();
}

void WebConnection::StopServer()
{
    if (!m_pContext)
        return;
    if (m_bPolling)
    {
        m_bStopRequested = true;
        return;
    }
    DestroyContext();
}

uint16_t WebConnection::GetListenPort() const
{
    if (!m_pContext)
        return 0;
    lws_vhost* pVhost = lws_get_vhost_by_name(m_pContext, "default");
    int port = pVhost ? lws_get_vhost_listen_port(pVhost) : 0;
    return port > 0 ? static_cast<uint16_t>(port) : 0;
}

// ---- sending ----

bool WebConnection::SendPacket(Packet* pPacket)
{
    if (!IsRunning() || !pPacket)
        return false;
    std::vector<WebConnectionId> ids;
    for (auto& entry : m_Peers)
        ids.push_back(entry.first);
    for (WebConnectionId id : ids)
        Send(id, pPacket->GetData(), static_cast<size_t>(pPacket->GetLength()));
    return true;
}

bool WebConnection::Send(WebConnectionId id, const void* pData, size_t length)
{
    auto it = m_Peers.find(id);
    if (it == m_Peers.end() || it->second->m_bClosing || !it->second->m_pWsi)
        return false;
    tPeer& peer = *it->second;
    if (peer.m_QueuedBytes + length > MAX_QUEUED_BYTES)
    {
        peer.m_Outgoing.clear();
        peer.m_QueuedBytes = 0;
        Close(id);
        return false;
    }
    std::vector<uint8_t> frame(LWS_PRE + length);
    if (length)
        std::memcpy(frame.data() + LWS_PRE, pData, length);
    peer.m_Outgoing.push_back(std::move(frame));
    peer.m_QueuedBytes += length;
    if (peer.m_bEstablished)
        lws_callback_on_writable(peer.m_pWsi);
    return true;
}

void WebConnection::Close(WebConnectionId id)
{
    auto it = m_Peers.find(id);
    if (it == m_Peers.end() || !it->second->m_pWsi)
        return;
    it->second->m_bClosing = true;
    lws_callback_on_writable(it->second->m_pWsi);
}

void WebConnection::SetIdleLimit(WebConnectionId id, int seconds)
{
    auto it = m_Peers.find(id);
    if (it == m_Peers.end() || !it->second->m_pWsi)
        return;
    lws_set_timeout(it->second->m_pWsi, seconds > 0 ? PENDING_TIMEOUT_USER_OK : NO_PENDING_TIMEOUT, seconds);
}

std::string WebConnection::GetPeerAddress(WebConnectionId id) const
{
    auto it = m_Peers.find(id);
    if (it == m_Peers.end() || !it->second->m_pWsi)
        return std::string();
    char szAddress[64] = {};
    if (!lws_get_peer_simple(it->second->m_pWsi, szAddress, sizeof(szAddress)))
        return std::string();
    const char* szMapped = "::ffff:";
    if (std::strncmp(szAddress, szMapped, std::strlen(szMapped)) == 0)
        return szAddress + std::strlen(szMapped);
    return szAddress;
}

std::string WebConnection::GetPeerUserAgent(WebConnectionId id) const
{
    auto it = m_Peers.find(id);
    return it == m_Peers.end() ? std::string() : it->second->m_UserAgent;
}

// ---- events ----

void WebConnection::EventHandler(WebConnectionId id, eWebEvent event, const uint8_t* pData, size_t length)
{
    switch (event)
    {
    case WEB_EVENT_CONNECTED:
        OnPlayerConnect(id);
        break;
    case WEB_EVENT_DISCONNECTED:
        OnPlayerDisconnect(id);
        break;
    case WEB_EVENT_FRAME:
        ParsePacketFrame(id, pData, length);
        break;
    }
}

void WebConnection::ParsePacketFrame(WebConnectionId id, const uint8_t* pData, size_t length)
{
    Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(
        new CMemoryStream(nullptr, const_cast<uint8_t*>(pData), length, CMemoryStream::ACCESS_READ));
    uint8_t mark = 0;
    uint32_t magic = 0;
    uint32_t packetId = 0;
    if (!pStream->ReadUInt8(mark) || mark != PEER_PACKET_MARK || !pStream->ReadUInt32(magic) || magic != PACKET_MAGIC
        || !pStream->ReadUInt32(packetId))
        return;
    ProcessPacket(id, packetId, pStream.Get());
}

int WebConnection::HandleHttpRequest(lws* pWsi, const char* szUri)
{
    lws_return_http_status(pWsi, HTTP_STATUS_NOT_FOUND, nullptr);
    return -1;
}

int WebConnection::Callback(lws* pWsi, int reason, void* pUser, void* pIn, size_t length)
{
    lws_context* pContext = lws_get_context(pWsi);
    auto* pThis = pContext ? static_cast<WebConnection*>(lws_context_user(pContext)) : nullptr;
    if (!pThis)
        return lws_callback_http_dummy(pWsi, static_cast<lws_callback_reasons>(reason), pUser, pIn, length);
    return pThis->HandleCallback(pWsi, reason, pIn, length);
}

int WebConnection::HandleCallback(lws* pWsi, int reason, void* pIn, size_t length)
{
    switch (reason)
    {
    case LWS_CALLBACK_HTTP:
        if (m_bDestroying || m_bStopRequested)
            return -1;
        return HandleHttpRequest(pWsi, static_cast<const char*>(pIn));
    case LWS_CALLBACK_HTTP_FILE_COMPLETION:
        return lws_http_transaction_completed(pWsi) ? -1 : 0;
    case LWS_CALLBACK_ESTABLISHED:
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        return OnEstablished(pWsi);
    case LWS_CALLBACK_RECEIVE:
    case LWS_CALLBACK_CLIENT_RECEIVE:
        return OnReceive(pWsi, static_cast<const uint8_t*>(pIn), length);
    case LWS_CALLBACK_SERVER_WRITEABLE:
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        return OnWriteable(pWsi);
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLIENT_CLOSED:
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        OnClosed(pWsi);
        return 0;
    case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER:
    {
        if (m_UserAgent.empty())
            return 0;
        auto** ppPosition = static_cast<unsigned char**>(pIn);
        unsigned char* pEnd = *ppPosition + length - 1;
        const auto* pValue = reinterpret_cast<const unsigned char*>(m_UserAgent.c_str());
        if (lws_add_http_header_by_name(pWsi, reinterpret_cast<const unsigned char*>("User-Agent:"), pValue,
                static_cast<int>(m_UserAgent.size()), ppPosition, pEnd))
            return -1;
        return 0;
    }
    default:
        return lws_callback_http_dummy(pWsi, static_cast<lws_callback_reasons>(reason), nullptr, pIn, length);
    }
}

WebConnection::tPeer* WebConnection::FindPeer(lws* pWsi, WebConnectionId* pId)
{
    WebConnectionId id = IdOf(pWsi);
    auto it = m_Peers.find(id);
    if (id == 0 || it == m_Peers.end())
        return nullptr;
    if (pId)
        *pId = id;
    return it->second.get();
}

int WebConnection::OnEstablished(lws* pWsi)
{
    if (m_bDestroying || m_bStopRequested)
        return -1;
    WebConnectionId id = 0;
    tPeer* pPeer = FindPeer(pWsi, &id);
    if (!pPeer)
    {
        // An accepted connection: refused beyond the limit, so a flood cannot grow the table.
        if (m_Peers.size() >= m_MaxConnections)
            return -1;
        id = m_NextId++;
        pPeer = m_Peers.emplace(id, std::make_unique<tPeer>()).first->second.get();
        lws_set_opaque_user_data(pWsi, IdToPointer(id));
        char szAgent[256] = {};
        if (lws_hdr_copy(pWsi, szAgent, sizeof(szAgent), WSI_TOKEN_HTTP_USER_AGENT) > 0)
            pPeer->m_UserAgent = szAgent;
    }
    pPeer->m_pWsi = pWsi;
    pPeer->m_bEstablished = true;
    if (id == m_ConnectingId)
        m_ConnectingId = 0;
    if (!pPeer->m_Outgoing.empty())
        lws_callback_on_writable(pWsi);
    EventHandler(id, WEB_EVENT_CONNECTED, nullptr, 0);
    return 0;
}

// Messages may arrive in fragments; they are joined up to the size limit, beyond which the
// connection is closed rather than buffered.
int WebConnection::OnReceive(lws* pWsi, const uint8_t* pData, size_t length)
{
    WebConnectionId id = 0;
    tPeer* pPeer = FindPeer(pWsi, &id);
    if (!pPeer || m_bDestroying || m_bStopRequested)
        return -1;
    if (pPeer->m_bClosing)
        return 0;
    if (pPeer->m_Incoming.size() + length > MAX_MESSAGE_SIZE)
    {
        lws_close_reason(pWsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, nullptr, 0);
        return -1;
    }
    pPeer->m_Incoming.insert(pPeer->m_Incoming.end(), pData, pData + length);
    if (!lws_is_final_fragment(pWsi) || lws_remaining_packet_payload(pWsi) != 0)
        return 0;
    std::vector<uint8_t> message;
    message.swap(pPeer->m_Incoming);
    EventHandler(id, WEB_EVENT_FRAME, message.data(), message.size());
    return 0;
}

int WebConnection::OnWriteable(lws* pWsi)
{
    tPeer* pPeer = FindPeer(pWsi);
    if (!pPeer || m_bDestroying || m_bStopRequested)
        return -1;
    if (pPeer->m_Outgoing.empty())
    {
        if (!pPeer->m_bClosing)
            return 0;
        lws_close_reason(pWsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
        return -1;
    }
    std::vector<uint8_t> frame = std::move(pPeer->m_Outgoing.front());
    pPeer->m_Outgoing.pop_front();
    size_t length = frame.size() - LWS_PRE;
    pPeer->m_QueuedBytes -= length;
    int written = lws_write(pWsi, frame.data() + LWS_PRE, length, LWS_WRITE_BINARY);
    if (written < static_cast<int>(length))
        return -1;
    if (!pPeer->m_Outgoing.empty() || pPeer->m_bClosing)
        lws_callback_on_writable(pWsi);
    return 0;
}

void WebConnection::OnClosed(lws* pWsi)
{
    WebConnectionId id = 0;
    if (!FindPeer(pWsi, &id))
        return;
    m_Peers.erase(id);
    if (id == m_ConnectingId)
        m_ConnectingId = 0;
    if (m_bDestroying || m_bStopRequested)
        return;
    EventHandler(id, WEB_EVENT_DISCONNECTED, nullptr, 0);
}

} // namespace Corvane3D
