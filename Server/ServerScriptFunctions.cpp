#include "ServerScriptFunctions.h"

#include <cstdio>
#include <string>

#include "BaseServer.h"
#include "Engine/Context.h"
#include "Engine/NativeBinder.h"
#include "Engine/OS.h"
#include "Engine/Scripting.h"

using namespace Corvane3D;

namespace {

constexpr uint32_t DEFAULT_MESSAGE_COLOUR = 0xFF00FF00u;

using Server = Data<CBaseServer>;
// Absent or null: the default colour.
using Colour = Optional<uint32_t, DEFAULT_MESSAGE_COLOUR, true>;

void Message(Server pServer, const char* szText, Colour uColour)
{
    pServer->SendChat(nullptr, szText, uColour);
}

void MessageClient(Server pServer, const char* szText, CNetMachine* pClient, Colour uColour)
{
    pServer->SendChat(pClient, szText, uColour);
}

void MessageAllExcept(Server pServer, const char* szText, CNetMachine* pExcept, Colour uColour)
{
    pServer->SendChatExcept(pExcept, szText, uColour);
}

int32_t GetGame(Server pServer) { return pServer->GetSettings().m_iGame; }
const char* GetName(Server pServer) { return pServer->GetSettings().m_szServerName; }
void SetName(Server pServer, const char* szName) { pServer->SetServerName(szName); }
const char* GetGameMode(Server pServer) { return pServer->GetSettings().m_szGameMode; }
void SetGameMode(Server pServer, const char* szGameMode) { pServer->SetGameMode(szGameMode); }
int32_t GetPort(Server pServer) { return static_cast<int32_t>(pServer->GetSettings().m_usPort); }
int32_t GetMaxClients(Server pServer) { return pServer->GetSettings().m_iMaxPlayers; }
void SetRule(Server pServer, const char* szName, const char* szValue) { pServer->SetRule(szName, szValue); }
// Null (nil to scripts) for a rule nobody set.
const char* GetRule(Server pServer, const char* szName) { return pServer->GetRule(szName); }

void BanIP(Server pServer, const char* szAddress, Optional<uint32_t, 0> uDurationMs)
{
    pServer->GetBans().Ban(szAddress, uDurationMs, OS::GetMilliseconds());
}

bool UnbanIP(Server pServer, const char* szAddress) { return pServer->GetBans().Unban(szAddress); }
void UnbanAllIPs(Server pServer) { pServer->GetBans().Clear(); }

bool IsIPBanned(Server pServer, const char* szAddress)
{
    return pServer->GetBans().IsBanned(szAddress, OS::GetMilliseconds());
}

// ---- configuration, read-only to scripts ----

bool GetRCon(Server pServer) { return pServer->GetSettings().m_bRCon; }
int32_t GetRConPort(Server pServer) { return pServer->GetSettings().m_usRConPort; }
bool GetListed(Server pServer) { return pServer->GetSettings().m_bServerBrowser; }
bool GetHTTPServer(Server pServer) { return pServer->GetSettings().m_bHTTPServer; }
int32_t GetHTTPPort(Server pServer) { return pServer->GetSettings().m_usHTTPPort; }
const char* GetHTTPURL(Server pServer) { return pServer->GetSettings().m_HTTPURL.c_str(); }
int32_t GetSyncInterval(Server pServer) { return pServer->GetSettings().m_usSyncInterval; }
int32_t GetSyncMethod(Server pServer) { return pServer->GetSettings().m_SyncMethod; }
bool GetDuplicateNames(Server pServer) { return pServer->GetSettings().m_bDuplicateNames; }
const char* GetLogPath(Server pServer) { return pServer->GetSettings().m_LogPath.c_str(); }
const char* GetBindIP(Server pServer) { return pServer->GetSettings().m_szBindIP; }

std::string GetMinClientVersion(Server pServer)
{
    const int32_t* piVersion = pServer->GetSettings().m_rgiMinClientVersion;
    char szVersion[40];
    std::snprintf(szVersion, sizeof(szVersion), "%u.%u.%u", static_cast<unsigned>(piVersion[0]),
        static_cast<unsigned>(piVersion[1]), static_cast<unsigned>(piVersion[2]));
    return szVersion;
}

float GetStreamInDistance(Server pServer) { return pServer->GetSettings().m_fStreamInDistance; }
void SetStreamInDistance(Server pServer, float fDistance) { pServer->SetStreamInDistance(fDistance); }
float GetStreamOutDistance(Server pServer) { return pServer->GetSettings().m_fStreamOutDistance; }
void SetStreamOutDistance(Server pServer, float fDistance) { pServer->SetStreamOutDistance(fDistance); }

// Null (nil to scripts) for a variable nobody declared.
const char* GetCVar(Server pServer, const char* szName) { return pServer->GetCVars().Get(szName); }

bool SetPassword(CNativeState& state, Server pServer, const char* szPassword)
{
    if (!pServer->SetPassword(szPassword))
        state.Error("Failed to change the server password.");
    return true;
}

void Shutdown(Server pServer)
{
    Context::Get()->Log("Script requested server shutdown!");
    pServer->RequestQuit();
}

} // namespace

void RegisterServerScriptFunctions(CBaseServer* pServer, CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    global.Bind<&Message>("message", "s|i", pServer);
    global.Bind<&MessageClient>("messageClient", "sx|i", pServer);
    global.Bind<&MessageAllExcept>("messageAllExcept", "sx|i", pServer);

    ReflectedNamespace* pNamespace = global.AddNamespace("server");
    pNamespace->BindProperty<&GetGame>(pServer, "game", ARGUMENT_INTEGER);
    pNamespace->BindProperty<&GetName, &SetName>(pServer, "name", ARGUMENT_STRING);
    pNamespace->BindProperty<&GetGameMode, &SetGameMode>(pServer, "gameMode", ARGUMENT_STRING);
    pNamespace->BindProperty<&GetPort>(pServer, "port", ARGUMENT_INTEGER);
    pNamespace->BindProperty<&GetMaxClients>(pServer, "maxClients", ARGUMENT_INTEGER);
    pNamespace->Bind<&SetRule>("setRule", "ss", pServer);
    pNamespace->Bind<&GetRule>("getRule", "s", pServer);
    pNamespace->Bind<&BanIP>("banIP", "s|i", pServer);
    pNamespace->Bind<&UnbanIP>("unbanIP", "s", pServer);
    pNamespace->Bind<&UnbanAllIPs>("unbanAllIPs", "", pServer);
    pNamespace->Bind<&IsIPBanned>("isIPBanned", "s", pServer);
    pNamespace->Bind<&Shutdown>("shutdown", "", pServer);
    pNamespace->BindProperty<&GetRCon>(pServer, "rcon", ARGUMENT_BOOLEAN);
    pNamespace->BindProperty<&GetRConPort>(pServer, "rconPort", ARGUMENT_INTEGER);
    pNamespace->BindProperty<&GetListed>(pServer, "listed", ARGUMENT_BOOLEAN);
    pNamespace->BindProperty<&GetHTTPServer>(pServer, "httpServer", ARGUMENT_BOOLEAN);
    pNamespace->BindProperty<&GetHTTPPort>(pServer, "httpPort", ARGUMENT_INTEGER);
    pNamespace->BindProperty<&GetHTTPURL>(pServer, "httpURL", ARGUMENT_STRING);
    pNamespace->BindProperty<&GetMinClientVersion>(pServer, "minClientVersion", ARGUMENT_STRING);
    pNamespace->BindProperty<&GetSyncInterval>(pServer, "syncInterval", ARGUMENT_INTEGER);
    pNamespace->BindProperty<&GetSyncMethod>(pServer, "syncMethod", ARGUMENT_INTEGER);
    pNamespace->BindProperty<&GetDuplicateNames>(pServer, "duplicateNames", ARGUMENT_BOOLEAN);
    pNamespace->BindProperty<&GetStreamInDistance, &SetStreamInDistance>(pServer, "streamInDistance", ARGUMENT_FLOAT);
    pNamespace->BindProperty<&GetStreamOutDistance, &SetStreamOutDistance>(pServer, "streamOutDistance",
        ARGUMENT_FLOAT);
    pNamespace->BindProperty<&GetLogPath>(pServer, "logPath", ARGUMENT_STRING);
    pNamespace->BindProperty<&GetBindIP>(pServer, "bindIP", ARGUMENT_STRING);
    pNamespace->Bind<&GetCVar>("getCVar", "s", pServer);
    pNamespace->Bind<&SetPassword>("setPassword", "s", pServer);
}
