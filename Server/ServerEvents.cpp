#include "ServerEvents.h"

#include "Engine/ArgumentArray.h"
#include "Scripting/EventHandlers.h"

using namespace Corvane3D;

namespace {

Strong<CArgumentArray> NewArguments()
{
    return Strong<CArgumentArray>::Adopt(new CArgumentArray);
}

void AddObjectOrNull(CArgumentArray* pArguments, CBaseObject* pObject)
{
    if (pObject)
        pArguments->AddObject(pObject);
    else
        pArguments->AddNull();
}

bool TriggerPreventable(CEventType* pType, CArgumentArray* pArguments)
{
    bool bPrevented = false;
    if (pType && pType->GetHandlerCount() > 0)
        pType->Trigger(pArguments, bPrevented);
    return bPrevented;
}

void TriggerPlain(CEventType* pType, CArgumentArray* pArguments)
{
    if (pType && pType->GetHandlerCount() > 0)
        pType->Trigger(pArguments);
}

} // namespace

CServerEvents::CServerEvents(CEventHandlers& events)
    : m_pPlayerConnect(events.CreateEventType("OnPlayerConnect", "Called when a player is attempting to connect", 1, true)),
      m_pPlayerJoin(events.CreateEventType("OnPlayerJoin", "Called when a player has connected and is joining", 1, false)),
      m_pPlayerJoined(events.CreateEventType("OnPlayerJoined", "Called when the player has joined the game", 1, false)),
      m_pPlayerQuit(events.CreateEventType("OnPlayerQuit", "Called when a player disconnects", 2, false)),
      m_pPlayerChat(events.CreateEventType("OnPlayerChat", "Called when a player chats", 2, true)),
      m_pPlayerCommand(events.CreateEventType("OnPlayerCommand", "Called when a player types a command", 3, true)),
      m_pProcess(events.CreateEventType("OnProcess", "Called every process", 1, false)),
      m_pServerStart(events.CreateEventType("OnServerStart", "Called when the server finished the start sequence", 0, false))
{
}

bool CServerEvents::PlayerConnect(const char* szAddress)
{
    Strong<CArgumentArray> pArguments = NewArguments();
    pArguments->AddString(szAddress);
    return TriggerPreventable(m_pPlayerConnect, pArguments.Get());
}

void CServerEvents::PlayerJoin(CBaseObject* pClient)
{
    Strong<CArgumentArray> pArguments = NewArguments();
    AddObjectOrNull(pArguments.Get(), pClient);
    TriggerPlain(m_pPlayerJoin, pArguments.Get());
}

void CServerEvents::PlayerJoined(CBaseObject* pClient)
{
    Strong<CArgumentArray> pArguments = NewArguments();
    AddObjectOrNull(pArguments.Get(), pClient);
    TriggerPlain(m_pPlayerJoined, pArguments.Get());
}

void CServerEvents::PlayerQuit(CBaseObject* pClient, uint32_t reason)
{
    Strong<CArgumentArray> pArguments = NewArguments();
    AddObjectOrNull(pArguments.Get(), pClient);
    pArguments->AddNumber(static_cast<int32_t>(reason));
    TriggerPlain(m_pPlayerQuit, pArguments.Get());
}

bool CServerEvents::PlayerChat(CBaseObject* pClient, const char* szText)
{
    Strong<CArgumentArray> pArguments = NewArguments();
    AddObjectOrNull(pArguments.Get(), pClient);
    pArguments->AddString(szText);
    return TriggerPreventable(m_pPlayerChat, pArguments.Get());
}

bool CServerEvents::PlayerCommand(CBaseObject* pClient, const char* szCommand, const char* szArguments)
{
    Strong<CArgumentArray> pArguments = NewArguments();
    AddObjectOrNull(pArguments.Get(), pClient);
    pArguments->AddString(szCommand);
    pArguments->AddString(szArguments);
    return TriggerPreventable(m_pPlayerCommand, pArguments.Get());
}

// Every frame: skipped entirely while nobody listens.
void CServerEvents::Process(double dDelta)
{
    if (!m_pProcess || m_pProcess->GetHandlerCount() == 0)
        return;
    Strong<CArgumentArray> pArguments = NewArguments();
    pArguments->AddNumber(dDelta);
    m_pProcess->Trigger(pArguments.Get());
}

void CServerEvents::ServerStart()
{
    TriggerPlain(m_pServerStart, nullptr);
}
