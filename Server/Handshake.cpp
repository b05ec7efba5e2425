// The transport's events as the game-neutral server sees them: connections go to admission,
// departures to the join sequence, and every packet to the router.
#include "BaseServer.h"

#include "Engine/Stream.h"
#include "Engine/Strings.h"

using namespace Corvane3D;

CNetMachine* CBaseServer::NewMachine()
{
    return new CNetMachine();
}

void CBaseServer::CreateConsoleClient()
{
    Strong<CNetMachine> pConsole = Strong<CNetMachine>::Adopt(NewMachine());
    pConsole->m_iIndex = CNetMachines::CONSOLE_INDEX;
    _strlcpy(pConsole->m_szName, "Console", sizeof(pConsole->m_szName));
    pConsole->m_GameIdentifier = m_Settings.m_szGame;
    pConsole->m_iGame = m_Settings.m_iGame;
    pConsole->m_ucGameVersion = 0;
    pConsole->m_bAdministrator = true;
    pConsole->m_bConsole = true;
    m_Machines.Set(CNetMachines::CONSOLE_INDEX, pConsole.Get());
}

bool CBaseServer::OnPlayerConnect(const tConnection& connection)
{
    return m_Admission.OnConnect(connection);
}

void CBaseServer::DisconnectEvent(const tConnection& connection, uint32_t reason)
{
    m_Admission.OnDisconnect(connection);
    CNetCompatibilityShim::DisconnectEvent(connection, reason);
}

void CBaseServer::OnPlayerDisconnect(const tConnection& connection, uint32_t reason)
{
    m_JoinSequence.Leave(connection, reason);
}

void CBaseServer::ProcessPacket(const tPeerInfo& peer, uint32_t packetId, Stream* pStream)
{
    CNetMachine* pClient = m_Machines.GetMachineFromConnection(peer.m_Connection);
    m_Router.Route(peer.m_Connection, pClient, packetId, pStream);
}
