// The game-neutral server: the frame loop, console lines, rules and console variables, and the
// transport's event sink. Its separable jobs live in collaborators it owns and delegates to:
// the settings reader, admission, the join sequence, chat, the packet router they register
// their packets with, and the frame-loop services (resources, outgoing HTTP, HTTP server,
// remote console, listing), which follow the server through its listeners.
// The game server derives from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Admission.h"
#include "BanList.h"
#include "Chat.h"
#include "CommandLine.h"
#include "FrameServices.h"
#include "FrameTimer.h"
#include "JoinSequence.h"
#include "PacketRouter.h"
#include "QueryHandler.h"
#include "SlowFrameReporter.h"
#include "RuleList.h"
#include "ServerListeners.h"
#include "ServerMetrics.h"
#include "ServerSettings.h"
#include "Engine/CVarSystem.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Threads.h"
#include "Multiplayer/NetMachine.h"
#include "Network/NetSystem.h"
#include "Scripting/CommandHandlers.h"

class CConsoleInput;
class CElementService;
class CServerEvents;
class CServerResourceMgr;
class CMasterlistAnnouncer;
class CRConServer;
class CServerConfiguration;
namespace Corvane3D {
class CHttpServer;
}

class CBaseServer : public Corvane3D::CNetCompatibilityShim
{
public:
    static constexpr size_t MAX_CONSOLE_LINE = 255;
    static constexpr uint32_t FRAME_SLEEP_MS = 5;

    CBaseServer();
    // Runs Shutdown if the owner did not; a derived server must not depend on that, since its
    // own parts are gone by then.
    ~CBaseServer() override;
    CBaseServer(const CBaseServer&) = delete;
    CBaseServer& operator=(const CBaseServer&) = delete;

    // ---- start-up, in the order the entry point calls it ----
    // Reads the game-neutral settings; logs its own reason and returns false on failure.
    virtual bool ReadConfiguration(const CServerConfiguration& config);
    void ApplyCommandLine(const tCommandLine& options);
    // Takes settings made elsewhere (tests, tools) instead of reading server.xml.
    void UseSettings(const tServerSettings& settings) { m_Settings = settings; }
    void InitialiseFrameTimer();
    // Takes the transport, opens the game port on it and starts its network thread; logs and
    // returns false on failure (the transport is then released).
    bool StartNetwork(std::unique_ptr<Corvane3D::CNetSystem> pTransport);
    // Plugs the HTTP server, the remote console and the listing announcer into their slots.
    void PlugWebServices();
    // Starts the plugged frame-loop services; false stops start-up (each logs its reason).
    bool StartServices() { return m_Services.StartAll(); }
    // Creates the console client in slot 255.
    void CreateConsoleClient();
    // Starts the configured resources and logs the summary line.
    void StartConfiguredResources();
    // Tells scripts that start-up is complete.
    void RaiseServerStart();
    // Starts the console input thread; false when it could not be started.
    bool StartConsoleInput();

    // Runs frames until the quit flag or the quit signal is set.
    void MainLoop();
    // One pass of the frame body under the frame lock; false when the loop must end.
    bool ProcessFrame();

    // ---- shutdown ----
    // Sets the quit signal and joins the console input thread; safe to call more than once.
    void StopConsoleInput();
    // The shutdown phase: stops every thread (console input, services, network) and releases
    // services, clients and the transport in order, while the whole server object still exists.
    // Safe to call more than once; the owner calls it before destroying the server.
    void Shutdown();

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
    // The scripting host's constants, which every new script environment publishes.
    Corvane3D::CDefineHandlers& GetDefines();
    const tServerSettings& GetSettings() const { return m_Settings; }
    const std::vector<std::string>& GetStartupResources() const { return m_StartupResources; }
    const FrameTimeInfo& GetFrameTimeInfo() const { return m_FrameTimer.GetInfo(); }
    CFrameServices& GetServices() { return m_Services; }
    // Where subsystems register the packets they handle.
    CPacketRouter& GetPacketRouter() { return m_Router; }
    // Where services subscribe to the server's events.
    CServerListeners& GetListeners() { return m_Listeners; }
    // Null once shutdown released it.
    CServerResourceMgr* GetResourceManager() const { return m_pResourceMgr; }
    // The server's script events; null once shutdown released the resource manager.
    CServerEvents* GetServerEvents() const;

    void SetRule(const char* szName, const char* szValue) { m_Rules.Set(szName, szValue); }
    const char* GetRule(const char* szName) const { return m_Rules.Get(szName); }
    const std::vector<tRule>& GetRules() const { return m_Rules.GetRules(); }

    Corvane3D::CNetMachines& GetMachines() { return m_Machines; }
    int32_t GetPlayerCount() const { return m_JoinSequence.GetPlayerCount(); }
    CBanList& GetBans() { return m_Bans; }
    // The element manager's service; null once shutdown released it.
    CElementService* GetElements() const { return m_pElements; }

    // ---- server name and game mode (main thread) ----
    // Keeps at most 63 characters, tells every client (packet 31) and the server listing.
    void SetServerName(const char* szName);
    // Keeps at most 63 characters, tells every client (packet 18) and the server listing.
    void SetGameMode(const char* szGameMode);
    // The empty text removes the join password; any other text is hashed and becomes it. False
    // (the password stays as it was) when it could not be hashed.
    bool SetPassword(const char* szPassword);
    // Elements created from now on take these distances; existing ones keep theirs.
    void SetStreamInDistance(float fDistance) { m_Settings.m_fStreamInDistance = fDistance; }
    void SetStreamOutDistance(float fDistance) { m_Settings.m_fStreamOutDistance = fDistance; }

    // ---- web endpoints; null while not plugged ----
    Corvane3D::CHttpServer* GetHttpServer();
    // Null unless the remote console was started.
    CRConServer* GetRConServer();
    CMasterlistAnnouncer* GetListing();

    // ---- transport events (main thread) ----
    void DisconnectEvent(const Corvane3D::tConnection& connection, uint32_t reason) override;
    bool OnPlayerConnect(const Corvane3D::tConnection& connection) override;
    void OnPlayerDisconnect(const Corvane3D::tConnection& connection, uint32_t reason) override;
    void ProcessPacket(const Corvane3D::tPeerInfo& peer, uint32_t packetId, Corvane3D::Stream* pStream) override;

    // A client (or the console without a network client) says a line as chat.
    void UserChat(Corvane3D::CNetMachine* pClient, const char* szText) { m_Chat.UserChat(pClient, szText); }
    // Chat line packet 6 to one client, or to everyone when pTo is null.
    void SendChat(Corvane3D::CNetMachine* pTo, const char* szText, uint32_t colour)
    {
        m_Chat.Send(pTo, szText, colour);
    }
    // A chat line to every client but one.
    void SendChatExcept(Corvane3D::CNetMachine* pExcept, const char* szText, uint32_t colour);

    // Network thread: query datagrams are answered here.
    bool ReceiveDatagram(Corvane3D::CNetSocket* pSocket) override;
    COstrelGameProtocolHandler& GetQueryHandler() { return m_QueryHandler; }

protected:
    // The game server's client class.
    virtual Corvane3D::CNetMachine* NewMachine();
    // Join completion: packet 9 with the started resources' client records.
    void SendResourceList(Corvane3D::CNetMachine* pClient);
    // Game hooks: after admission, after join completion.
    virtual void OnGameClientAdmitted(Corvane3D::CNetMachine* pClient) {}
    virtual void OnGameClientJoined(Corvane3D::CNetMachine* pClient) {}
    // The game's per-frame work (clock, weather); called with the frame lock held.
    virtual void OnProcess(const FrameTimeInfo& info) {}

private:
    // Rewrites what query datagrams are answered from; called once per frame.
    void UpdateQuerySnapshot();
    void RegisterConsoleCommands();
    void CreateResourceManager();
    void CreateElementService();
    void RegisterPackets();
    // The join sequence's hooks: they raise the script events around the game's own hooks.
    CJoinSequence::tHooks MakeJoinHooks();
    void OnClientAdmitted(Corvane3D::CNetMachine* pClient);
    void OnClientJoined(Corvane3D::CNetMachine* pClient);
    void OnClientLeaving(Corvane3D::CNetMachine* pClient, uint32_t reason);
    void StopNetwork();
    void WaitForNextFrame();
    tMetricsSources MakeMetricsSources();

    tServerSettings m_Settings;
    Corvane3D::CLockable m_FrameLock;
    std::atomic<bool> m_bQuit{false};
    Corvane3D::Signalable m_QuitSignal;
    CFrameTimer m_FrameTimer;
    CSlowFrameReporter m_SlowFrames;
    Corvane3D::CPumpedEventLoop m_ConsoleLines;
    std::unique_ptr<CConsoleInput> m_pConsoleInput;
    Corvane3D::CCommandHandlers m_CommandHandlers;
    Corvane3D::CVarSystem m_CVars;
    // Only while no resource manager exists (after shutdown).
    Corvane3D::CDefineHandlers m_Defines;
    CRuleList m_Rules;
    std::vector<std::string> m_StartupResources;
    COstrelGameProtocolHandler m_QueryHandler;
    tQuerySnapshot m_QuerySnapshot; // refilled every frame, kept for its buffers
    Corvane3D::CNetMachines m_Machines;
    CBanList m_Bans;
    CServerListeners m_Listeners;
    CPacketRouter m_Router;
    CJoinSequence m_JoinSequence;
    CAdmission m_Admission;
    CChat m_Chat;
    // Outlives the services: the HTTP server reads its page until it stops.
    CServerMetrics m_Metrics;
    CFrameServices m_Services;
    // Owned by m_Services in the resources slot.
    CServerResourceMgr* m_pResourceMgr = nullptr;
    // Owned by m_Services in the elements slot.
    CElementService* m_pElements = nullptr;
    bool m_bShutDown = false;
};
