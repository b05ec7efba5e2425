// The game-neutral settings read from server.xml (and the command-line overrides).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum eSyncMethod : uint8_t
{
    SYNC_METHOD_NONE = 0,
    SYNC_METHOD_INTERVAL = 1,
    SYNC_METHOD_REPLAY = 2,
};

// Chat lines and commands per player: a burst, then a steady rate.
struct tChatLimits
{
    uint32_t m_uiBurst = 20;
    double m_dRatePerSecond = 5.0;
};

struct tServerSettings
{
    static constexpr const char* DEFAULT_LISTING_HOST = "serverlist.tarvic.net";

    char m_szBindIP[64] = {};
    // The configured log directory, as written.
    std::string m_LogPath;
    char m_szServerName[64] = {};
    char m_szGameMode[64] = {};
    char m_szServerListingURL[64] = {};
    bool m_bServerBrowser = false;
    int32_t m_iMaxPlayers = 32;
    uint16_t m_usPort = 22000;
    uint16_t m_usHTTPPort = 22000;
    std::string m_HTTPURL;
    uint16_t m_usRConPort = 23000;
    bool m_bHTTPServer = true;
    // The metrics page on the HTTP server, and the addresses that may read it.
    bool m_bMetrics = false;
    std::string m_MetricsAllow = "127.0.0.1 ::1";
    bool m_bRCon = false;
    char m_szRConPasswordHash[256] = {};
    size_t m_RConPasswordLength = 0;
    uint16_t m_usSyncInterval = 30;
    eSyncMethod m_SyncMethod = SYNC_METHOD_INTERVAL;
    uint8_t m_ucSyncPacketPriority = 3;
    uint8_t m_ucSyncPacketFlags = 0;
    bool m_bDuplicateNames = false;
    int32_t m_rgiMinClientVersion[4] = {1, 0, 0, 0};
    char m_szPasswordHash[256] = {};
    size_t m_PasswordLength = 0;
    // Counts password changes, so a check queued against an older password is not trusted.
    uint32_t m_uiPasswordGeneration = 0;
    char m_szGame[32] = {};
    int32_t m_iGame = -1;
    float m_fStreamInDistance = 100.0f;
    float m_fStreamOutDistance = 200.0f;
    // Connections from one address that may wait for admission at once; admitted players do
    // not count.
    int32_t m_iMaxConnectingPerAddress = 32;
    tChatLimits m_ChatLimits;
    // Longest a script may run in one entry from native code; 0 = no limit.
    uint32_t m_uiScriptTimeout = 5000;
};
