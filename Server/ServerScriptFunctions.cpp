#include "ServerScriptFunctions.h"

#include <string>

#include "BaseServer.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/Scripting.h"

using namespace Corvane3D;

namespace {

constexpr uint32_t DEFAULT_MESSAGE_COLOUR = 0xFF00FF00u;

CBaseServer* Server(void* pData)
{
    return static_cast<CBaseServer*>(pData);
}

// Optional colour at iIndex; the default when absent or null.
bool CheckColour(CNativeState* pState, int32_t iIndex, uint32_t& uColour)
{
    uColour = DEFAULT_MESSAGE_COLOUR;
    CArgument* pArgument = pState->GetArgument(iIndex);
    if (!pArgument || pArgument->IsNull())
        return true;
    return pState->CheckNumber(iIndex, uColour);
}

// A connected client given as argument iIndex.
CNetMachine* CheckClient(CNativeState* pState, int32_t iIndex)
{
    CBaseObject* pObject = pState->CheckReferenceable(iIndex);
    if (!pObject)
        return nullptr;
    CNetMachine* pClient = dynamic_cast<CNetMachine*>(pObject);
    if (!pClient)
        pState->Error("Expected %s for argument %d", "Client", iIndex + 1);
    return pClient;
}

bool FunctionMessage(CNativeState* pState, int32_t, void* pData)
{
    const char* szText = pState->CheckString(0);
    uint32_t uColour = 0;
    if (!szText || !CheckColour(pState, 1, uColour))
        return false;
    Server(pData)->SendChat(nullptr, szText, uColour);
    return true;
}

bool FunctionMessageClient(CNativeState* pState, int32_t, void* pData)
{
    const char* szText = pState->CheckString(0);
    if (!szText)
        return false;
    CNetMachine* pClient = CheckClient(pState, 1);
    uint32_t uColour = 0;
    if (!pClient || !CheckColour(pState, 2, uColour))
        return false;
    Server(pData)->SendChat(pClient, szText, uColour);
    return true;
}

bool FunctionMessageAllExcept(CNativeState* pState, int32_t, void* pData)
{
    const char* szText = pState->CheckString(0);
    if (!szText)
        return false;
    CNetMachine* pExcept = CheckClient(pState, 1);
    uint32_t uColour = 0;
    if (!pExcept || !CheckColour(pState, 2, uColour))
        return false;
    Server(pData)->SendChatExcept(pExcept, szText, uColour);
    return true;
}

bool FunctionServerGetGame(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddNumber(Server(pData)->GetSettings().m_iGame);
    return true;
}

bool FunctionServerGetName(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddString(Server(pData)->GetSettings().m_szServerName);
    return true;
}

bool FunctionServerSetName(CNativeState* pState, int32_t, void* pData)
{
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    Server(pData)->SetServerName(szName);
    return true;
}

bool FunctionServerGetGameMode(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddString(Server(pData)->GetSettings().m_szGameMode);
    return true;
}

bool FunctionServerSetGameMode(CNativeState* pState, int32_t, void* pData)
{
    const char* szGameMode = pState->CheckString(0);
    if (!szGameMode)
        return false;
    Server(pData)->SetGameMode(szGameMode);
    return true;
}

bool FunctionServerGetPort(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddNumber(static_cast<int32_t>(Server(pData)->GetSettings().m_usPort));
    return true;
}

bool FunctionServerGetMaxClients(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddNumber(Server(pData)->GetSettings().m_iMaxPlayers);
    return true;
}

bool FunctionServerSetRule(CNativeState* pState, int32_t, void* pData)
{
    const char* szName = pState->CheckString(0);
    const char* szValue = szName ? pState->CheckString(1) : nullptr;
    if (!szValue)
        return false;
    Server(pData)->SetRule(szName, szValue);
    return true;
}

bool FunctionServerGetRule(CNativeState* pState, int32_t, void* pData)
{
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    const char* szValue = Server(pData)->GetRule(szName);
    if (szValue)
        pState->m_RVal.AddString(szValue);
    else
        pState->m_RVal.AddNull();
    return true;
}

bool FunctionServerBanIP(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szAddress = pState->CheckString(0);
    if (!szAddress)
        return false;
    uint32_t uDurationMs = 0;
    if (iArgumentCount > 1 && !pState->CheckNumber(1, uDurationMs))
        return false;
    Server(pData)->GetBans().Ban(szAddress, uDurationMs, OS::GetMilliseconds());
    return true;
}

bool FunctionServerUnbanIP(CNativeState* pState, int32_t, void* pData)
{
    const char* szAddress = pState->CheckString(0);
    if (!szAddress)
        return false;
    pState->m_RVal.AddBoolean(Server(pData)->GetBans().Unban(szAddress));
    return true;
}

bool FunctionServerUnbanAllIPs(CNativeState* pState, int32_t, void* pData)
{
    Server(pData)->GetBans().Clear();
    return true;
}

bool FunctionServerIsIPBanned(CNativeState* pState, int32_t, void* pData)
{
    const char* szAddress = pState->CheckString(0);
    if (!szAddress)
        return false;
    pState->m_RVal.AddBoolean(Server(pData)->GetBans().IsBanned(szAddress, OS::GetMilliseconds()));
    return true;
}

bool FunctionServerShutdown(CNativeState* pState, int32_t, void* pData)
{
    Context::Get()->Log("Script requested server shutdown!");
    Server(pData)->RequestQuit();
    return true;
}

} // namespace

void RegisterServerScriptFunctions(CBaseServer* pServer, CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    global.RegisterFunction("message", "s|i", FunctionMessage, pServer);
    global.RegisterFunction("messageClient", "sx|i", FunctionMessageClient, pServer);
    global.RegisterFunction("messageAllExcept", "sx|i", FunctionMessageAllExcept, pServer);

    ReflectedNamespace* pNamespace = global.AddNamespace("server");
    pNamespace->AddProperty(pServer, "game", ARGUMENT_INTEGER, FunctionServerGetGame, nullptr);
    pNamespace->AddProperty(pServer, "name", ARGUMENT_STRING, FunctionServerGetName, FunctionServerSetName);
    pNamespace->AddProperty(pServer, "gameMode", ARGUMENT_STRING, FunctionServerGetGameMode, FunctionServerSetGameMode);
    pNamespace->AddProperty(pServer, "port", ARGUMENT_INTEGER, FunctionServerGetPort, nullptr);
    pNamespace->AddProperty(pServer, "maxClients", ARGUMENT_INTEGER, FunctionServerGetMaxClients, nullptr);
    pNamespace->RegisterFunction("setRule", "ss", FunctionServerSetRule, pServer);
    pNamespace->RegisterFunction("getRule", "s", FunctionServerGetRule, pServer);
    pNamespace->RegisterFunction("banIP", "s|i", FunctionServerBanIP, pServer);
    pNamespace->RegisterFunction("unbanIP", "s", FunctionServerUnbanIP, pServer);
    pNamespace->RegisterFunction("unbanAllIPs", "", FunctionServerUnbanAllIPs, pServer);
    pNamespace->RegisterFunction("isIPBanned", "s", FunctionServerIsIPBanned, pServer);
    pNamespace->RegisterFunction("shutdown", "", FunctionServerShutdown, pServer);
}
