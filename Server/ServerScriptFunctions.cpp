#include "ServerScriptFunctions.h"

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

// A connected client given as argument iIndex; anything else but an object is not an instance.
CNetMachine* CheckClient(CNativeState& state, CBaseObject* pObject, int32_t iIndex)
{
    CNetMachine* pClient = dynamic_cast<CNetMachine*>(pObject);
    if (!pClient)
        state.Error("Expected %s for argument %d", "Client", iIndex + 1);
    return pClient;
}

void Message(Server pServer, const char* szText, Colour uColour)
{
    pServer->SendChat(nullptr, szText, uColour);
}

void MessageClient(CNativeState& state, Server pServer, const char* szText, CBaseObject* pObject, Colour uColour)
{
    if (CNetMachine* pClient = CheckClient(state, pObject, 1))
        pServer->SendChat(pClient, szText, uColour);
}

void MessageAllExcept(CNativeState& state, Server pServer, const char* szText, CBaseObject* pObject, Colour uColour)
{
    if (CNetMachine* pExcept = CheckClient(state, pObject, 1))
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
}
