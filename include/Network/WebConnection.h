// The base of the server's WebSocket endpoints: one library context (a listener or a client)
// polled without waiting by the main loop, packets framed as binary WebSocket messages, and
// connect, disconnect and packet calls for the endpoint that derives from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct lws;
struct lws_context;
struct lws_protocols;

namespace Corvane3D {

class Packet;
class Stream;

// Identifies one connection for the life of its endpoint; ids are never reused, so a late
// answer cannot reach a connection that took the place of a closed one.
typedef uint32_t WebConnectionId;

enum eWebEvent
{
    WEB_EVENT_CONNECTED,    // the WebSocket handshake completed
    WEB_EVENT_DISCONNECTED, // the connection closed, or an outgoing connect failed
    WEB_EVENT_FRAME,        // one whole message arrived
};

class WebConnection
{
public:
    // Incoming messages above this size close their connection instead of growing a buffer.
    static constexpr size_t MAX_MESSAGE_SIZE = 64 * 1024;
    // A peer that does not read its answers is closed once this much waits for it.
    static constexpr size_t MAX_QUEUED_BYTES = 1024 * 1024;
    static constexpr uint8_t PEER_PACKET_MARK = 0x86;

    WebConnection();
    virtual ~WebConnection();
    WebConnection(const WebConnection&) = delete;
    WebConnection& operator=(const WebConnection&) = delete;

    // Main thread, inside a poll: every connection event. The base turns them into the calls
    // below; a frame reaches ProcessPacket only when it starts with 0x86 and the packet magic.
    virtual void EventHandler(WebConnectionId id, eWebEvent event, const uint8_t* pData, size_t length);
    // Main thread, inside a poll: the stream stands at the payload.
    virtual void ProcessPacket(WebConnectionId id, uint32_t packetId, Stream* pStream) {}
    virtual void OnPlayerConnect(WebConnectionId id) {}
    virtual void OnPlayerDisconnect(WebConnectionId id) {}

    // Main thread, once per frame: handles pending network events without waiting. A stop
    // requested from inside one of the calls above takes effect when the poll returns.
    void UpdateNetwork();
    // Releases the context and every connection, without further calls; deferred while polling.
    void StopServer();
    bool IsRunning() const { return m_pContext != nullptr && !m_bStopRequested; }

    // The packet's bytes as one binary frame to every open connection; false without a context.
    bool SendPacket(Packet* pPacket);
    // One binary frame to one connection; false when it is gone or its queue is full (the
    // connection is then closed).
    bool Send(WebConnectionId id, const void* pData, size_t length);
    // Closes the connection after what is queued for it was sent.
    void Close(WebConnectionId id);
    // Closes the connection after the given seconds unless called again; 0 removes the limit.
    void SetIdleLimit(WebConnectionId id, int seconds);
    // The peer's numeric address (IPv4-mapped addresses in their IPv4 form), or empty.
    std::string GetPeerAddress(WebConnectionId id) const;
    // The User-Agent header an accepted connection sent with its handshake, or empty.
    std::string GetPeerUserAgent(WebConnectionId id) const;
    size_t GetConnectionCount() const { return m_Peers.size(); }
    // The port a listener is bound to (useful after binding port 0), or 0.
    uint16_t GetListenPort() const;

protected:
    // Binds a listener; szInterface null or empty means every interface. WebSocket clients may
    // ask for szProtocol or for none. Connections beyond maxConnections are refused.
    bool Listen(const char* szInterface, uint16_t port, const char* szProtocol, size_t maxConnections);
    // Creates a context without a listener and opens one WebSocket client connection.
    bool Connect(const char* szAddress, uint16_t port, const char* szPath, const char* szHost,
        const char* szProtocol, const char* szUserAgent);
    // An ordinary HTTP request on a listener. The base answers 404. Returns what the library
    // callback returns (non-zero closes the connection).
    virtual int HandleHttpRequest(lws* pWsi, const char* szUri);

private:
    struct tPeer
    {
        lws* m_pWsi = nullptr;
        std::vector<uint8_t> m_Incoming;
        bool m_bOversized = false;
        std::deque<std::vector<uint8_t>> m_Outgoing;
        size_t m_QueuedBytes = 0;
        bool m_bClosing = false;
        bool m_bEstablished = false;
        std::string m_UserAgent;
    };

    static int Callback(lws* pWsi, int reason, void* pUser, void* pIn, size_t length);
    int HandleCallback(lws* pWsi, int reason, void* pIn, size_t length);
    int OnEstablished(lws* pWsi);
    int OnReceive(lws* pWsi, const uint8_t* pData, size_t length);
    int OnWriteable(lws* pWsi);
    void OnClosed(lws* pWsi);
    tPeer* FindPeer(lws* pWsi, WebConnectionId* pId = nullptr);
    void ParsePacketFrame(WebConnectionId id, const uint8_t* pData, size_t length);
    void DestroyContext();
    bool CreateContext(const char* szInterface, int port, const char* szProtocol);

    lws_context* m_pContext = nullptr;
    bool m_bPolling = false;
    bool m_bStopRequested = false;
    // Set while the context is destroyed: its closing calls must not reach derived classes.
    bool m_bDestroying = false;
    size_t m_MaxConnections = 0;
    WebConnectionId m_NextId = 1;
    std::unordered_map<WebConnectionId, std::unique_ptr<tPeer>> m_Peers;
    std::string m_UserAgent;
    std::string m_ProtocolName;
    std::unique_ptr<lws_protocols[]> m_pProtocols;
    // The outgoing connection, until its handshake completes or fails.
    WebConnectionId m_ConnectingId = 0;
};

} // namespace Corvane3D
