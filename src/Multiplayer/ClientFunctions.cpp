// The script class Client and the global functions that find clients.
#include "Multiplayer/NetObjectScripting.h"

#include <string>
#include <vector>

#include "Engine/ArgumentArray.h"
#include "Engine/NativeState.h"
#include "Engine/Scripting.h"
#include "Multiplayer/NetObjectMgr.h"

namespace Corvane3D {

namespace {

using Manager = Data<CNetObjectMgr>;
using Client = This<CNetMachine>;

bool RequireServer(CNativeState& state, Manager pManager)
{
    return pManager->IsServerSide() || state.Error("Must be used serverside");
}

int32_t GetIndex(Client pClient) { return pClient->m_iIndex; }
const char* GetName(Client pClient) { return pClient->m_szName; }
int32_t GetGame(Client pClient) { return pClient->m_iGame; }
int32_t GetGameVersion(Client pClient) { return pClient->m_ucGameVersion; }
CNetObject* GetPlayer(Client pClient) { return pClient->GetPlayer(); }
bool GetAdministrator(Client pClient) { return pClient->m_bAdministrator; }
bool GetConsole(Client pClient) { return pClient->m_bConsole; }

void SetPlayer(CNativeState& state, Manager pManager, Client pClient, Nullable<CNetObject> pPlayer)
{
    if (RequireServer(state, pManager))
        pClient->SetPlayer(pPlayer);
}

void SetAdministrator(Client pClient, bool bAdministrator)
{
    if (pClient->m_bAdministrator == bAdministrator)
        return;
    pClient->m_bAdministrator = bAdministrator;
    pClient->SendUpdate();
}

std::string GetIP(CNativeState& state, Manager pManager, Client pClient)
{
    if (!RequireServer(state, pManager))
        return std::string();
    return pClient->m_Address.ToString();
}

int64_t GetPing(CNativeState& state, Manager pManager, Client pClient)
{
    if (!RequireServer(state, pManager))
        return 0;
    CNetSystem* pNetSystem = pManager->GetNetSystem();
    if (pClient->m_bConsole || !pNetSystem || !pClient->m_Connection.IsValid())
        return 0;
    return pNetSystem->GetLastPing(pClient->m_Connection);
}

void DespawnPlayer(Client pClient)
{
    pClient->DespawnPlayer();
}

void Disconnect(CNativeState& state, Manager pManager, Client pClient)
{
    if (!RequireServer(state, pManager))
        return;
    if (pClient->m_bConsole)
    {
        state.Error("Cannot disconnect the console");
        return;
    }
    pManager->DisconnectMachine(pClient, DISCONNECT_KICKED);
}

// ---- globals ----

CNetMachine* GetLocalClient(Manager pManager)
{
    return pManager->GetLocalMachine();
}

CNetObject* GetLocalPlayer(Manager pManager)
{
    return pManager->GetLocalPlayer();
}

CNetMachine* FindConsole(Manager pManager)
{
    CNetMachines* pMachines = pManager->GetMachines();
    for (int32_t i = 0; pMachines && i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = pMachines->Get(i);
        if (pMachine && pMachine->m_bConsole)
            return pMachine;
    }
    return nullptr;
}

bool IsListedClient(const CNetMachine* pMachine)
{
    return pMachine && pMachine->m_bJoined && !pMachine->m_bConsole;
}

std::vector<CNetMachine*> GetClients(Manager pManager)
{
    CNetMachines* pMachines = pManager->GetMachines();
    std::vector<CNetMachine*> clients;
    for (int32_t i = 0; pMachines && i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = pMachines->Get(i);
        if (IsListedClient(pMachine))
            clients.push_back(pMachine);
    }
    return clients;
}

CNetMachine* GetClient(CNativeState& state, Manager pManager, int32_t index)
{
    if (index < 0 || index >= CNetMachines::SLOT_COUNT)
    {
        state.Error("index out of bounds");
        return nullptr;
    }
    CNetMachines* pMachines = pManager->GetMachines();
    CNetMachine* pMachine = pMachines ? pMachines->Get(index) : nullptr;
    return IsListedClient(pMachine) ? pMachine : nullptr;
}

CNetMachine* GetClientFromPlayerElement(Manager pManager, CNetObject* pPlayer)
{
    CNetMachines* pMachines = pManager->GetMachines();
    for (int32_t i = 0; pMachines && i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = pMachines->Get(i);
        if (pMachine && pMachine->GetPlayer() == pPlayer)
            return pMachine;
    }
    return nullptr;
}

} // namespace

void RegisterClientFunctions(CNetObjectMgr* pManager, CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    ReflectedClass* pClass = global.NewClass("Client");
    pManager->m_pClientClass = pClass;
    pScripting->SetNativeClass<CNetMachine>(pClass);
    pClass->BindProperty<&GetIndex>(pManager, "index", ARGUMENT_INTEGER);
    pClass->BindProperty<&GetName>(pManager, "name", ARGUMENT_STRING);
    pClass->BindProperty<&GetGame>(pManager, "game", ARGUMENT_INTEGER);
    pClass->BindProperty<&GetGameVersion>(pManager, "gameVersion", ARGUMENT_INTEGER);
    pClass->BindProperty<&GetPlayer, &SetPlayer>(pManager, "player", ARGUMENT_NETOBJECT);
    pClass->BindProperty<&GetAdministrator, &SetAdministrator>(pManager, "administrator", ARGUMENT_BOOLEAN);
    pClass->BindProperty<&GetConsole>(pManager, "console", ARGUMENT_BOOLEAN);
    pClass->BindProperty<&GetIP>(pManager, "ip", ARGUMENT_STRING);
    pClass->BindProperty<&GetPing>(pManager, "ping", ARGUMENT_INTEGER);
    pClass->Bind<&DespawnPlayer>("despawnPlayer", "t", pManager);
    pClass->Bind<&Disconnect>("disconnect", "t", pManager);
    CDataMembers<CNetMachine>::Bind(pClass, pManager);

    global.BindProperty<&GetLocalClient>(pManager, "localClient", ARGUMENT_OBJECT);
    global.BindProperty<&GetLocalPlayer>(pManager, "localPlayer", ARGUMENT_NETOBJECT);
    global.Bind<&FindConsole>("getConsole", "", pManager);
    global.Bind<&GetClients>("getClients", "", pManager);
    global.Bind<&GetClient>("getClient", "i", pManager);
    global.Bind<&GetClientFromPlayerElement>("getClientFromPlayerElement", "x", pManager);
}

} // namespace Corvane3D
