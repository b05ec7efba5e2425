// The script class Client and the global functions that find clients.
#include "Multiplayer/NetObjectScripting.h"

#include "Engine/ArgumentArray.h"
#include "Engine/NativeState.h"
#include "Engine/Scripting.h"
#include "Multiplayer/NetObjectMgr.h"

namespace Corvane3D {

namespace {

CNetObjectMgr* Manager(void* pData)
{
    return static_cast<CNetObjectMgr*>(pData);
}

bool GetClient(CNativeState* pState, void* pData, CNetMachine** ppClient)
{
    return pState->GetThis(Manager(pData)->m_pClientClass, ppClient);
}

void ReturnObjectOrNull(CNativeState* pState, CBaseObject* pObject)
{
    if (pObject)
        pState->m_RVal.AddObject(pObject);
    else
        pState->m_RVal.AddNull();
}

bool RequireServer(CNativeState* pState, void* pData)
{
    return Manager(pData)->IsServerSide() || pState->Error("Must be used serverside");
}

bool FunctionClientGetIndex(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    if (!GetClient(pState, pData, &pClient))
        return false;
    pState->m_RVal.AddNumber(pClient->m_iIndex);
    return true;
}

bool FunctionClientGetName(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    if (!GetClient(pState, pData, &pClient))
        return false;
    pState->m_RVal.AddString(pClient->m_szName);
    return true;
}

bool FunctionClientGetGame(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    if (!GetClient(pState, pData, &pClient))
        return false;
    pState->m_RVal.AddNumber(pClient->m_iGame);
    return true;
}

bool FunctionClientGetGameVersion(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    if (!GetClient(pState, pData, &pClient))
        return false;
    pState->m_RVal.AddNumber(static_cast<int32_t>(pClient->m_ucGameVersion));
    return true;
}

bool FunctionClientGetPlayer(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    if (!GetClient(pState, pData, &pClient))
        return false;
    ReturnObjectOrNull(pState, pClient->GetPlayer());
    return true;
}

bool FunctionClientSetPlayer(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    CNetObject* pPlayer = nullptr;
    if (!GetClient(pState, pData, &pClient) || !RequireServer(pState, pData)
        || !pState->CheckClass(Manager(pData)->m_pElementClass, 0, true, &pPlayer))
        return false;
    pClient->SetPlayer(pPlayer);
    return true;
}

bool FunctionClientGetAdministrator(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    if (!GetClient(pState, pData, &pClient))
        return false;
    pState->m_RVal.AddBoolean(pClient->m_bAdministrator);
    return true;
}

bool FunctionClientSetAdministrator(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    bool bAdministrator = false;
    if (!GetClient(pState, pData, &pClient) || !pState->CheckBoolean(0, bAdministrator))
        return false;
    if (pClient->m_bAdministrator == bAdministrator)
        return true;
    pClient->m_bAdministrator = bAdministrator;
    pClient->SendUpdate();
    return true;
}

bool FunctionClientGetConsole(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    if (!GetClient(pState, pData, &pClient))
        return false;
    pState->m_RVal.AddBoolean(pClient->m_bConsole);
    return true;
}

bool FunctionClientGetIP(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    if (!GetClient(pState, pData, &pClient) || !RequireServer(pState, pData))
        return false;
    pState->m_RVal.AddString(pClient->m_Address.ToString().c_str());
    return true;
}

bool FunctionClientGetPing(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    if (!GetClient(pState, pData, &pClient) || !RequireServer(pState, pData))
        return false;
    CNetSystem* pNetSystem = Manager(pData)->GetNetSystem();
    int64_t ping = 0;
    if (!pClient->m_bConsole && pNetSystem && pClient->m_Connection.IsValid())
        ping = pNetSystem->GetLastPing(pClient->m_Connection);
    pState->m_RVal.AddNumber(ping);
    return true;
}

bool FunctionClientDespawnPlayer(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    if (!GetClient(pState, pData, &pClient))
        return false;
    pClient->DespawnPlayer();
    return true;
}

bool FunctionClientDisconnect(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    if (!GetClient(pState, pData, &pClient) || !RequireServer(pState, pData))
        return false;
    if (pClient->m_bConsole)
        return pState->Error("Cannot disconnect the console");
    Manager(pData)->DisconnectMachine(pClient, DISCONNECT_KICKED);
    return true;
}

bool FunctionClientGetData(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    const char* szKey = nullptr;
    if (!GetClient(pState, pData, &pClient) || !(szKey = pState->CheckString(0)))
        return false;
    ReturnDataValue(pState, pClient->GetData().Get(szKey));
    return true;
}

bool FunctionClientSetData(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CNetMachine* pClient = nullptr;
    const char* szKey = nullptr;
    bool bSync = true;
    if (!GetClient(pState, pData, &pClient) || !(szKey = pState->CheckString(0)))
        return false;
    if (iArgumentCount > 2 && !pState->CheckBoolean(2, bSync))
        return false;
    if (!pClient->SetData(szKey, pState->GetArgument(1), bSync))
        return pState->Error("data is not storable");
    return true;
}

bool FunctionClientRemoveData(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    const char* szKey = nullptr;
    if (!GetClient(pState, pData, &pClient) || !(szKey = pState->CheckString(0)))
        return false;
    pState->m_RVal.AddBoolean(pClient->RemoveData(szKey));
    return true;
}

bool FunctionClientRemoveAllData(CNativeState* pState, int32_t, void* pData)
{
    CNetMachine* pClient = nullptr;
    if (!GetClient(pState, pData, &pClient))
        return false;
    pClient->ClearData();
    return true;
}

// ---- globals ----

bool FunctionGetLocalClient(CNativeState* pState, int32_t, void* pData)
{
    ReturnObjectOrNull(pState, Manager(pData)->GetLocalMachine());
    return true;
}

bool FunctionGetLocalPlayer(CNativeState* pState, int32_t, void* pData)
{
    ReturnObjectOrNull(pState, Manager(pData)->GetLocalPlayer());
    return true;
}

bool FunctionGetConsole(CNativeState* pState, int32_t, void* pData)
{
    CNetMachines* pMachines = Manager(pData)->GetMachines();
    CNetMachine* pConsole = nullptr;
    for (int32_t i = 0; pMachines && !pConsole && i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = pMachines->Get(i);
        if (pMachine && pMachine->m_bConsole)
            pConsole = pMachine;
    }
    ReturnObjectOrNull(pState, pConsole);
    return true;
}

bool IsListedClient(const CNetMachine* pMachine)
{
    return pMachine && pMachine->m_bJoined && !pMachine->m_bConsole;
}

bool FunctionGetClients(CNativeState* pState, int32_t, void* pData)
{
    CNetMachines* pMachines = Manager(pData)->GetMachines();
    Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    for (int32_t i = 0; pMachines && i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = pMachines->Get(i);
        if (IsListedClient(pMachine))
            pArray->AddObject(pMachine);
    }
    pState->m_RVal.Append(pArray.Detach());
    return true;
}

bool FunctionGetClient(CNativeState* pState, int32_t, void* pData)
{
    int32_t index = 0;
    if (!pState->CheckNumber(0, index))
        return false;
    if (index < 0 || index >= CNetMachines::SLOT_COUNT)
        return pState->Error("index out of bounds");
    CNetMachines* pMachines = Manager(pData)->GetMachines();
    CNetMachine* pMachine = pMachines ? pMachines->Get(index) : nullptr;
    ReturnObjectOrNull(pState, IsListedClient(pMachine) ? pMachine : nullptr);
    return true;
}

bool FunctionGetClientFromPlayerElement(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pPlayer = nullptr;
    if (!pState->CheckClass(Manager(pData)->m_pElementClass, 0, false, &pPlayer))
        return false;
    CNetMachines* pMachines = Manager(pData)->GetMachines();
    CNetMachine* pFound = nullptr;
    for (int32_t i = 0; pMachines && !pFound && i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = pMachines->Get(i);
        if (pMachine && pMachine->GetPlayer() == pPlayer)
            pFound = pMachine;
    }
    ReturnObjectOrNull(pState, pFound);
    return true;
}

} // namespace

void ReturnDataValue(CNativeState* pState, const CArgument* pValue)
{
    if (pValue)
        pState->m_RVal.Add(pValue);
    else
        pState->m_RVal.AddUndefined();
}

void RegisterClientFunctions(CNetObjectMgr* pManager, CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    ReflectedClass* pClass = global.NewClass("Client");
    pManager->m_pClientClass = pClass;
    pClass->AddProperty(pManager, "index", ARGUMENT_INTEGER, FunctionClientGetIndex, nullptr);
    pClass->AddProperty(pManager, "name", ARGUMENT_STRING, FunctionClientGetName, nullptr);
    pClass->AddProperty(pManager, "game", ARGUMENT_INTEGER, FunctionClientGetGame, nullptr);
    pClass->AddProperty(pManager, "gameVersion", ARGUMENT_INTEGER, FunctionClientGetGameVersion, nullptr);
    pClass->AddProperty(pManager, "player", ARGUMENT_NETOBJECT, FunctionClientGetPlayer, FunctionClientSetPlayer);
    pClass->AddProperty(pManager, "administrator", ARGUMENT_BOOLEAN, FunctionClientGetAdministrator,
        FunctionClientSetAdministrator);
    pClass->AddProperty(pManager, "console", ARGUMENT_BOOLEAN, FunctionClientGetConsole, nullptr);
    pClass->AddProperty(pManager, "ip", ARGUMENT_STRING, FunctionClientGetIP, nullptr);
    pClass->AddProperty(pManager, "ping", ARGUMENT_INTEGER, FunctionClientGetPing, nullptr);
    pClass->RegisterFunction("despawnPlayer", "t", FunctionClientDespawnPlayer, pManager);
    pClass->RegisterFunction("disconnect", "t", FunctionClientDisconnect, pManager);
    pClass->RegisterFunction("getData", "ts", FunctionClientGetData, pManager);
    pClass->RegisterFunction("setData", "ts.|b", FunctionClientSetData, pManager);
    pClass->RegisterFunction("removeData", "ts", FunctionClientRemoveData, pManager);
    pClass->RegisterFunction("removeAllData", "t", FunctionClientRemoveAllData, pManager);

    global.AddProperty(pManager, "localClient", ARGUMENT_OBJECT, FunctionGetLocalClient, nullptr);
    global.AddProperty(pManager, "localPlayer", ARGUMENT_NETOBJECT, FunctionGetLocalPlayer, nullptr);
    global.RegisterFunction("getConsole", "", FunctionGetConsole, pManager);
    global.RegisterFunction("getClients", "", FunctionGetClients, pManager);
    global.RegisterFunction("getClient", "i", FunctionGetClient, pManager);
    global.RegisterFunction("getClientFromPlayerElement", "x", FunctionGetClientFromPlayerElement, pManager);
}

} // namespace Corvane3D
