// The game-neutral server: settings, the frame loop, console lines, rules and console
// variables. The game server derives from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "BanList.h"
#include "CommandLine.h"
#include "FrameTimer.h"
#include "QueryHandler.h"
#include "Engine/CVarSystem.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Threads.h"
#include "Multiplayer/NetMachine.h"
#include "Network/ENetSystem.h"
#include "Scripting/CommandHandlers.h"

class CServerConfiguration;

enum eSyncMethod : uint8_t
{
    SYNC_METHOD_NONE = 0,
    SYNC_METHOD_INTERVAL = 1,
    SYNC_METHOD_REPLAY = 2,
};

struct tRule
{
    std::string m_Name;
    std::string m_Value;
};

struct tServerSettings
{
    char m_szBindIP[64] = {};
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
    char m_szGame[32] = {};
    int32_t m_iGame = -1;
    float m_fStreamInDistance = 100.0f;
    float m_fStreamOutDistance = 200.0f;
};

class CBaseServer : public Corvane3D::CNetCompatibilityShim
{
public:
    static constexpr size_t MAX_CONSOLE_LINE = 255;
    static constexpr uint32_t FRAME_SLEEP_MS = 5;
    // A connection that has not asked to join by then is closed.
    static constexpr uint64_t ADMISSION_TIMEOUT_MS = 10000;
    static constexpr const char* DEFAULT_LISTING_HOST = "serverlist.tarvic.net";

    CBaseServer();
    ~CBaseServer() override;
    CBaseServer(const CBaseServer&) = delete;
    CBaseServer& operator=(const CBaseServer&) = delete;

    // Reads the game-neutral settings; logs its own reason and returns false on failure.
    virtual bool ReadConfiguration(const CServerConfiguration& config);
    void ApplyCommandLine(const tCommandLine& options);

    void InitialiseFrameTimer();
    // Opens the game port and starts the network thread; logs and returns false on failure.
    bool StartNetwork();
    // Starts the configured resources and logs the summary line.
    void StartConfiguredResources();
    // Runs frames until the quit flag or the quit signal is set.
    void MainLoop();
    // One pass of the frame body under the frame lock; false when the loop must end.
    bool ProcessFrame();

    // Any thread: asks the loop to end after its current pass.
    void RequestQuit();
    bool IsQuitRequested() { return m_bQuit.load() || m_QuitSignal.IsSignalled(); }
    Corvane3D::Signalable& GetQuitSignal() { return m_QuitSignal; }

    // Console lines typed on standard input: queued by the input thread, run after each frame.
    void QueueConsoleLine(const char* szLine);
    void RunConsoleLines();
    void ClearConsoleLines() { m_ConsoleLines.Clear(); }
    // A typed line: command name to the first blank, CR or LF; no slash.
    void RunConsoleInputLine(const char* szLine);

    Corvane3D::CCommandHandlers& GetCommandHandlers() { return m_CommandHandlers; }
    Corvane3D::CVarSystem& GetCVars() { return m_CVars; }
    Corvane3D::CDefineHandlers& GetDefines() { return m_Defines; }
    const tServerSettings& GetSettings() const { return m_Settings; }
    const std::vector<std::string>& GetStartupResources() const { return m_StartupResources; }
    const FrameTimeInfo& GetFrameTimeInfo() const { return m_FrameTimer.GetInfo(); }

    void SetRule(const char* szName, const char* szValue);
    const char* GetRule(const char* szName) const;
    const std::vector<tRule>& GetRules() const { return m_Rules; }

    // Creates the console client in slot 255.
    void CreateConsoleClient();
    Corvane3D::CNetMachines& GetMachines() { return m_Machines; }
    int32_t GetPlayerCount() const { return m_iPlayerCount; }
    CBanList& GetBans() { return m_Bans; }

    // ---- transport events (main thread) ----
    void DisconnectEvent(const Corvane3D::tConnection& connection, uint32_t reason) override;
    bool OnPlayerConnect(const Corvane3D::tConnection& connection) override;
    void OnPlayerDisconnect(const Corvane3D::tConnection& connection, uint32_t reason) override;
    void ProcessPacket(const Corvane3D::tPeerInfo& peer, uint32_t packetId, Corvane3D::Stream* pStream) override;

    // A client (or the console without a network client) says a line as chat.
    void UserChat(Corvane3D::CNetMachine* pClient, const char* szText);
    // Chat line packet 6 to one client, or to everyone when pTo is null.
    void SendChat(Corvane3D::CNetMachine* pTo, const char* szText, uint32_t colour);

    // Network thread: query datagrams are answered here.
    bool ReceiveDatagram(Corvane3D::CNetSocket* pSocket) override;
    COstrelGameProtocolHandler& GetQueryHandler() { return m_QueryHandler; }
    Corvane3D::CENetSystem* GetENetSystem() const { return m_pENetSystem; }

protected:
    // The game server's client class.
    virtual Corvane3D::CNetMachine* NewMachine();
    // Game hooks: after admission, after join completion.
    virtual void OnClientAdmitted(Corvane3D::CNetMachine* pClient) {}
    virtual void OnClientJoined(Corvane3D::CNetMachine* pClient) {}
    // Game packets are offered here first; false passes the packet on to the base handling.
    virtual bool ProcessGamePacket(Corvane3D::CNetMachine* pClient, uint32_t packetId, Corvane3D::Stream* pStream)
    {
        return false;
    }

    // Rewrites what query datagrams are answered from; called once per frame.
    void UpdateQuerySnapshot();
    // The game's per-frame work (clock, weather); called with the frame lock held.
    virtual void OnProcess(const FrameTimeInfo& info) {}
    void RegisterConsoleCommands();

    tServerSettings m_Settings;
    Corvane3D::CLockable m_FrameLock;
    std::atomic<bool> m_bQuit{false};
    Corvane3D::Signalable m_QuitSignal;
    CFrameTimer m_FrameTimer;
    Corvane3D::CPumpedEventLoop m_ConsoleLines;
    Corvane3D::CCommandHandlers m_CommandHandlers;
    Corvane3D::CVarSystem m_CVars;
    Corvane3D::CDefineHandlers m_Defines;
    std::vector<tRule> m_Rules;
    std::vector<std::string> m_StartupResources;
    COstrelGameProtocolHandler m_QueryHandler;
    Corvane3D::CENetSystem* m_pENetSystem = nullptr; // owned by the shim
    Corvane3D::CNetMachines m_Machines;
    int32_t m_iPlayerCount = 0;
    CBanList m_Bans;
    // Connections that have not asked to join yet (with when they connected), and those being
    // closed after a refusal or a goodbye: their further packets are dropped unread.
    std::unordered_map<Corvane3D::tConnection, uint64_t, Corvane3D::tConnectionHash> m_WaitingPeers;
    std::unordered_set<Corvane3D::tConnection, Corvane3D::tConnectionHash> m_ClosingPeers;

private:
    void HandleConnectRequest(const Corvane3D::tConnection& connection, Corvane3D::Stream* pStream);
    bool CheckAdmission(const Corvane3D::tConnection& connection, Corvane3D::Stream* pStream, std::string& address,
        std::string& name, uint8_t& game, uint8_t& gameVersion);
    void Admit(const Corvane3D::tConnection& connection, const std::string& address, const std::string& name, uint8_t game,
        uint8_t gameVersion);
    void CompleteJoin(Corvane3D::CNetMachine* pClient);
    void HandleSync(Corvane3D::CNetMachine* pClient, Corvane3D::Stream* pStream);
    void HandleChat(Corvane3D::CNetMachine* pClient, Corvane3D::Stream* pStream);
    void HandleCommand(Corvane3D::CNetMachine* pClient, Corvane3D::Stream* pStream);
    void HandleQuit(Corvane3D::CNetMachine* pClient, Corvane3D::Stream* pStream);
    void CloseConnection(const Corvane3D::tConnection& connection, uint32_t reason);
    void CloseSilentConnections();
    void SendJoinInformation(Corvane3D::CNetMachine* pClient);
    void SendClientTable(Corvane3D::CNetMachine* pClient);
    bool IsNameInUse(const std::string& name) const;

    bool ReadNetworkSettings(const CServerConfiguration& config);
    void ReadSyncSettings(const CServerConfiguration& config);
    bool ReadPasswords(const CServerConfiguration& config);
    void ReadResourceList(const CServerConfiguration& config);
    void ReadCVarsAndRules(const CServerConfiguration& config);
    void ReadGame(const CServerConfiguration& config);
};
