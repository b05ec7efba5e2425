// The events the server raises for scripts: connections, joins, chat, commands, the frame
// and the end of start-up. Created with the resource manager; each raise is a no-op when the
// event has no handler.
#pragma once

#include <cstdint>

namespace Corvane3D {
class CBaseObject;
class CEventHandlers;
class CEventType;
}

class CServerEvents
{
public:
    explicit CServerEvents(Corvane3D::CEventHandlers& events);

    // True when a handler refused the connection attempt.
    bool PlayerConnect(const char* szAddress);
    void PlayerJoin(Corvane3D::CBaseObject* pClient);
    void PlayerJoined(Corvane3D::CBaseObject* pClient);
    void PlayerQuit(Corvane3D::CBaseObject* pClient, uint32_t reason);
    // True when a handler prevented the line from being said.
    bool PlayerChat(Corvane3D::CBaseObject* pClient, const char* szText);
    // True when a handler prevented the command from running.
    bool PlayerCommand(Corvane3D::CBaseObject* pClient, const char* szCommand, const char* szArguments);
    void Process(double dDelta);
    void ServerStart();

private:
    Corvane3D::CEventType* m_pPlayerConnect;
    Corvane3D::CEventType* m_pPlayerJoin;
    Corvane3D::CEventType* m_pPlayerJoined;
    Corvane3D::CEventType* m_pPlayerQuit;
    Corvane3D::CEventType* m_pPlayerChat;
    Corvane3D::CEventType* m_pPlayerCommand;
    Corvane3D::CEventType* m_pProcess;
    Corvane3D::CEventType* m_pServerStart;
};
