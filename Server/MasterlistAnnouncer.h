// The server-listing announcer: a WebSocket client connection to the listing service that
// says who the server is and reports every join, leave, name and game-mode change. Driven
// entirely from the main loop, one step per frame; failures are retried forever.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Network/WebConnection.h"

namespace Corvane3D {
class Packet;
}

struct tListingClient
{
    uint32_t m_uiIndex = 0;
    std::string m_Name;
    std::string m_Game;
};

// What the first message tells the service.
struct tListingInfo
{
    bool m_bPassword = false;
    bool m_bConsole = false;
    std::string m_Game;
    uint16_t m_usPort = 0;
    uint32_t m_uiMaxPlayers = 0;
    uint32_t m_uiPlayerCount = 0;
    // Every occupied slot in index order, the console's included.
    std::vector<tListingClient> m_Clients;
    std::string m_ServerName;
    std::string m_GameMode;
    uint32_t m_rguiMinClientVersion[3] = {1, 0, 0};
};

// Fills in the server's description; called on the main thread when the connection to the
// service was established. Must not block.
using ListingDescriber = std::function<void(tListingInfo& info)>;

// Splits "host", "host:port" or "ws://host:port/path" (port 80 and path "/" by default); false
// when no host is left or the port is not a number from 1 to 65535.
bool ParseListingAddress(const char* szText, std::string& host, uint16_t& port, std::string& path);

class CMasterlistAnnouncer : public Corvane3D::WebConnection
{
public:
    enum eState
    {
        STATE_IDLE,       // not connected; counting down to the next attempt
        STATE_CONNECTING,
        STATE_CONNECTED,
        STATE_CLOSED,     // the connection ended; reported on the next step
    };
    static constexpr float RETRY_AFTER_FAILURE_SECONDS = 30.0f;
    static constexpr float RETRY_AFTER_LOSS_SECONDS = 5.0f;
    // Longest text logged for the service.
    static constexpr size_t MAX_LOG_TEXT = 1024;

    explicit CMasterlistAnnouncer(ListingDescriber describe);
    ~CMasterlistAnnouncer() override;

    void SetListingHost(const char* szHost) { m_ListingHost = szHost ? szHost : ""; }
    void SetUserAgent(const char* szUserAgent) { m_UserAgent = szUserAgent ? szUserAgent : ""; }

    // Main thread, once per frame while announcing: one step of the state machine.
    void Process(double frameDelta);
    // Logs the attempt and starts connecting; false (logged) when no connection could be made.
    bool StartMasterlist();

    // Main thread: notifications, sent while connected (the first message carries the state).
    void NotifyClientJoined(uint32_t index, const char* szName, const char* szGame);
    void NotifyClientLeft(uint32_t index);
    void NotifyGameMode(const char* szGameMode);
    void NotifyServerName(const char* szServerName);

    eState GetState() const { return m_State; }
    float GetCountdown() const { return m_fCountdown; }

    void EventHandler(Corvane3D::WebConnectionId id, Corvane3D::eWebEvent event, const uint8_t* pData,
        size_t length) override;
    void OnPlayerConnect(Corvane3D::WebConnectionId id) override;
    void OnPlayerDisconnect(Corvane3D::WebConnectionId id) override;

private:
    struct tLookup;

    void SetState(eState state);
    bool ConnectTo(const std::string& address);
    void CheckLookup();
    void SendServerInfo();
    void SendMessage(Corvane3D::Packet& message);
    void HandleMessage(const uint8_t* pData, size_t length);

    ListingDescriber m_Describe;
    std::string m_ListingHost;
    std::string m_UserAgent;
    eState m_State = STATE_IDLE;
    eState m_PreviousState = STATE_IDLE;
    float m_fCountdown = 0.0f;
    Corvane3D::WebConnectionId m_Id = 0;
    // The address being connected to, while its name is looked up off the main thread.
    std::string m_Host;
    uint16_t m_usPort = 80;
    std::string m_Path;
    std::shared_ptr<tLookup> m_pLookup;
};
