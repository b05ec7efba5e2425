// A headless game client on the real transport: connects, runs the handshake, decodes what
// the server sends and can chat, send commands and leave. Used by tests, load programs and
// operators checking a server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Engine/ArgumentArray.h"
#include "Network/ENetSystem.h"
#include "TestClient/ElementModel.h"
#include "TestClient/WorldModel.h"

struct tTestClientOptions
{
    std::string m_Name = "Tester";
    uint32_t m_uiProtocol = Corvane3D::PROTOCOL_VERSION;
    uint32_t m_rguiVersion[4] = {1, 0, 0, 0};
    std::string m_Password;
    uint8_t m_ucGame = 3;
    uint8_t m_ucGameVersion = 0;
    // Send packet 1 once the transport connects, and packet 3 once the client table arrives.
    bool m_bAutoConnectRequest = true;
    bool m_bAutoJoin = true;
};

struct tReceivedPacket
{
    uint32_t m_uiId;
    std::vector<uint8_t> m_Payload;
};

struct tClientRecord
{
    uint8_t m_ucFlags = 0;
    uint8_t m_ucGame = 0;
    uint8_t m_ucGameVersion = 0;
    int32_t m_iPlayerId = -1;
    std::string m_Name;
    // Data values as their tag and wire bytes, by key.
    std::map<std::string, std::pair<uint8_t, std::vector<uint8_t>>> m_Data;
};

// A client resource as packet 9 describes it.
struct tClientScript
{
    uint8_t m_ucType = 0; // 1 Lua, 2 Squirrel, 3 JavaScript, 4 map
    std::string m_Path;
    std::string m_Content;
};

struct tClientFile
{
    std::string m_Path;
    std::string m_Hash; // the published name
    uint32_t m_uiSize = 0;
    uint32_t m_uiCRC = 0;
};

struct tClientResource
{
    std::string m_Name;
    std::vector<tClientScript> m_Scripts;
    std::vector<tClientFile> m_Files;
};

struct tNetworkEvent
{
    std::string m_Name;
    Corvane3D::Strong<Corvane3D::CArgumentArray> m_pArguments;
};

// One client file fetched over HTTP and checked against its record.
struct tFileCheck
{
    std::string m_Resource;
    std::string m_Path;
    std::string m_Url;
    bool m_bMatches = false;
    std::string m_Problem; // empty when it matches
};

class CTestClient : public Corvane3D::CNetCompatibilityShim
{
public:
    explicit CTestClient(tTestClientOptions options = {});
    ~CTestClient() override;

    // Starts the transport connection; the connect request follows when it is established.
    bool Connect(const char* szHost, uint16_t port);
    // Pumps until the condition holds; false on time-out.
    bool PumpUntil(const std::function<bool()>& condition,
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void Pump();

    void SendConnectRequest();
    void SendJoined();
    void SendChat(const std::string& text);
    void SendCommand(const std::string& command, const std::string& arguments);
    // A key event as the game reports it: pressed (or released), then its scan and key codes.
    void SendKey(uint32_t keyCode, uint32_t scanCode, bool bDown, uint16_t modifiers = 0, uint32_t repeat = 0);
    // Packet 17; without a reason the field is left out.
    void SendQuit(bool bWithReason = false, uint32_t reason = Corvane3D::DISCONNECT_QUIT);
    // Packet 11 with the name and the values (written as an argument array).
    void SendNetworkEvent(const std::string& name, Corvane3D::CArgumentArray* pArguments);
    // Fetches every listed client file from the server's HTTP server (the address of packet 2,
    // or szServerHost when that is empty) and checks its size and checksum. Blocks.
    std::vector<tFileCheck> DownloadClientFiles(const char* szServerHost) const;
    void SendRaw(uint32_t id, const std::vector<uint8_t>& payload, uint8_t channel = 0);
    // Packet 4 with one record per element: its type, its id and the sync payload.
    void SendSync(const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& records);
    // Packet 13: the client no longer has these elements.
    void SendElementsGone(const std::vector<int32_t>& ids);
    // Packet 33: the client asks to sync the element.
    void SendSyncerRequest(int32_t id);
    // Closes the transport connection without a goodbye packet (the transport still says goodbye).
    void Close();
    // Vanishes without telling the server anything, as a crashed client would.
    void Abort();

    bool IsConnected() const { return m_bConnected; }
    bool IsDisconnected() const { return m_bDisconnected; }
    uint32_t GetDisconnectReason() const { return m_uiDisconnectReason; }
    bool IsJoinComplete() const { return m_bJoinComplete; }
    int32_t GetIndex() const { return m_iIndex; }
    const tTestClientOptions& GetOptions() const { return m_Options; }

    // Everything received, in order, and what it meant.
    std::vector<tReceivedPacket> m_Packets;
    std::map<int32_t, tClientRecord> m_Clients;
    std::vector<std::pair<std::string, std::string>> m_CVars;
    std::vector<std::string> m_Chat;
    std::string m_GameMode;
    std::string m_ServerName;
    std::string m_HTTPAddress;
    uint16_t m_usHTTPPort = 0;
    uint16_t m_usSyncInterval = 0;
    uint8_t m_ucSyncMethod = 0;
    uint16_t m_usPlayerLimit = 0;
    uint32_t m_uiResourceCount = 0;
    // The started resources the server told us of: packet 9 adds, packet 10 removes.
    std::vector<tClientResource> m_Resources;
    // Name keys of packet 10, in order.
    std::vector<uint32_t> m_StoppedResources;
    std::vector<tNetworkEvent> m_NetworkEvents;
    std::chrono::steady_clock::time_point m_JoinCompletedAt;
    // The elements created on this client.
    CElementModel m_Elements;
    // The world packets' last values.
    CWorldModel m_World;

    // A one-line description of a received packet, for the command-line tool.
    static std::string Describe(const tReceivedPacket& packet);
    // First packet index with this id, or -1.
    int FindPacket(uint32_t id, size_t from = 0) const;

    // ---- transport events ----
    bool OnPlayerConnect(const Corvane3D::tConnection& connection) override;
    void OnPlayerDisconnect(const Corvane3D::tConnection& connection, uint32_t reason) override;
    void ProcessPacket(const Corvane3D::tPeerInfo& peer, uint32_t packetId, Corvane3D::Stream* pStream) override;

private:
    void Decode(uint32_t id, Corvane3D::Stream* pStream);
    Corvane3D::CENetSystem* GetSystem() const;

    tTestClientOptions m_Options;
    bool m_bConnected = false;
    bool m_bDisconnected = false;
    uint32_t m_uiDisconnectReason = 0;
    bool m_bJoinComplete = false;
    int32_t m_iIndex = -1;
};

// The payload of a connect request (packet 1) for these options.
std::vector<uint8_t> BuildConnectPayload(const tTestClientOptions& options);
// A whole packet as it travels: header, then the payload.
std::vector<uint8_t> FramePacket(uint32_t id, const std::vector<uint8_t>& payload = {});
// A transport connect command as a client's first datagram carries it, for senders that never
// finish the handshake.
std::vector<uint8_t> TransportConnectDatagram(uint32_t connectId, uint16_t outgoingPeer);

// Reads a client resource record of packet 9.
bool ReadClientResource(Corvane3D::Stream* pStream, tClientResource& resource);
// Values as a script author would write them: 5, 2.5, "text", true, [1, 2], {a = 1}.
std::string DescribeValues(const Corvane3D::CArgumentArray* pArguments);
// Reads a client record (flags, game, version, player id, name, data block).
bool ReadClientRecord(Corvane3D::Stream* pStream, tClientRecord& record);
