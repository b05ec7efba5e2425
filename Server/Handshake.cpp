// The game-neutral packet handling: the transport's events go to admission and the join
// sequence; packets of admitted clients are dispatched to their handlers.
#include "BaseServer.h"
#include "ServerEvents.h"
#include "ServerResourceMgr.h"
#include "Scripting/KeyBinds.h"
#include "MasterlistAnnouncer.h"

#include <algorithm>

#include "Engine/Context.h"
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
    m_Admission.OnConnect(connection);
    CServerEvents* pEvents = GetServerEvents();
    if (!pEvents)
        return true;
    CIPAddress address;
    std::string text = GetPeerIP(connection, address) ? address.ToString() : std::string();
    if (!pEvents->PlayerConnect(text.c_str()))
        return true;
    // A script refused the attempt: the peer is closed as a script would kick it.
    Context::Get()->LogWarn("CONNECT: %s revoked connection [REFUSED BY SCRIPT]", text.c_str());
    m_Admission.Close(connection, DISCONNECT_KICKED);
    return false;
}

void CBaseServer::DisconnectEvent(const tConnection& connection, uint32_t reason)
{
    m_Admission.OnDisconnect(connection);
    CNetCompatibilityShim::DisconnectEvent(connection, reason);
}

void CBaseServer::OnPlayerDisconnect(const tConnection& connection, uint32_t reason)
{
    CNetMachine* pClient = m_Machines.GetMachineFromConnection(connection);
    int32_t index = pClient ? pClient->m_iIndex : -1;
    m_JoinSequence.Leave(connection, reason);
    CMasterlistAnnouncer* pListing = GetListing();
    if (index >= 0 && pListing)
        pListing->NotifyClientLeft(static_cast<uint32_t>(index));
}

void CBaseServer::ProcessPacket(const tPeerInfo& peer, uint32_t packetId, Stream* pStream)
{
    if (m_Admission.IsClosing(peer.m_Connection))
        return;
    CNetMachine* pClient = m_Machines.GetMachineFromConnection(peer.m_Connection);
    if (!pClient)
    {
        if (packetId == PACKET_CONNECT && !m_Admission.IsPending(peer.m_Connection))
            HandleConnectRequest(peer.m_Connection, pStream);
        return;
    }
    Strong<CNetMachine> pHold(pClient);
    if (ProcessGamePacket(pClient, packetId, pStream))
        return;
    switch (packetId)
    {
    case PACKET_JOINED:
        m_JoinSequence.CompleteJoin(pClient);
        break;
    case PACKET_SYNC:
        HandleSync(pClient, pStream);
        break;
    case PACKET_CHAT:
        m_Chat.HandlePacket(pClient, pStream);
        break;
    case PACKET_COMMAND:
        HandleCommand(pClient, pStream);
        break;
    case PACKET_QUIT:
        HandleQuit(pClient, pStream);
        break;
    case PACKET_KEY:
        HandleKey(pClient, pStream);
        break;
    case PACKET_NETWORK_EVENT:
        if (m_pResourceMgr)
            m_pResourceMgr->GetNetworkEvents().ProcessPacket(pClient, pStream);
        break;
    case PACKET_ACCEPT_ELEMENTS:
    {
        bool bAccepts = false;
        pStream->ReadBoolean(bAccepts);
        pClient->m_bAcceptsElements = bAccepts;
        break;
    }
    default:
        // Element reports and syncer requests are handled by the subsystems
        // that own them; unknown ids are ignored.
        break;
    }
}

// A password check costs tens of milliseconds by design: it runs on the verifier's worker and
// the request is decided when its verdict comes back, for the connection id it was made for.
void CBaseServer::HandleConnectRequest(const tConnection& connection, Stream* pStream)
{
    tJoinRequest request;
    switch (m_Admission.Check(connection, pStream, GetPlayerCount(), request))
    {
    case CAdmission::CHECK_REFUSED:
        return;
    case CAdmission::CHECK_PASSED:
        AdmitRequest(connection, request);
        return;
    case CAdmission::CHECK_NEEDS_PASSWORD:
        break;
    }
    std::string candidate;
    candidate.swap(request.m_Password);
    bool bQueued = m_Admission.CanQueueCheck(request.m_Address)
        && m_PasswordVerifier.Verify(candidate.c_str(), m_Settings.m_szPasswordHash,
            [this, connection, request](bool bMatches) { FinishConnectRequest(connection, request, bMatches); });
    std::fill(candidate.begin(), candidate.end(), '\0');
    if (!bQueued)
    {
        m_Admission.RefuseBusy(connection, request);
        return;
    }
    m_Admission.SetPending(connection, request.m_Address);
}

void CBaseServer::FinishConnectRequest(const tConnection& connection, const tJoinRequest& request, bool bPasswordOk)
{
    // The connection may have left, timed out or been closed while its password was checked.
    if (!m_Admission.IsPending(connection) || !m_Admission.IsWaiting(connection))
        return;
    m_Admission.ClearPending(connection);
    if (!m_Admission.Finish(connection, request, bPasswordOk, GetPlayerCount()))
        return;
    AdmitRequest(connection, request);
}

void CBaseServer::AdmitRequest(const tConnection& connection, const tJoinRequest& request)
{
    m_Admission.Admitted(connection);
    m_JoinSequence.Admit(connection, request);
    CNetMachine* pClient = m_Machines.GetMachineFromConnection(connection);
    if (!pClient)
        return;
    m_Chat.ResetAllowance(pClient);
    if (CMasterlistAnnouncer* pListing = GetListing())
        pListing->NotifyClientJoined(static_cast<uint32_t>(pClient->m_iIndex), pClient->m_szName,
            pClient->m_GameIdentifier.c_str());
}

// ---- packets of joined clients ----

// Records are skipped by their stated size; no element is known yet, so nothing is applied.
void CBaseServer::HandleSync(CNetMachine* pClient, Stream* pStream)
{
    uint16_t count = 0;
    if (!pStream->ReadUInt16(count))
        return;
    for (uint16_t i = 0; i < count; ++i)
    {
        uint16_t size = 0;
        if (!pStream->ReadUInt16(size) || size < 8)
            return;
        int64_t end = pStream->Tell() + size;
        if (end > pStream->GetLength() || !pStream->Seek(end, SEEK_SET))
            return;
    }
}

void CBaseServer::HandleCommand(CNetMachine* pClient, Stream* pStream)
{
    std::string command;
    std::string arguments;
    if (!ReadLongText(pStream, 1, CChat::MAX_LENGTH, command)
        || !ReadLongText(pStream, 0, CChat::MAX_LENGTH, arguments))
        return;
    // The rate limit comes first: a flood must not reach the scripts either.
    if (!m_Chat.TakeAllowance(pClient))
        return;
    CServerEvents* pEvents = GetServerEvents();
    if (pEvents && pEvents->PlayerCommand(pClient, command.c_str(), arguments.c_str()))
        return;
    m_CommandHandlers.Execute(command.c_str(), arguments.c_str(), pClient, pClient->m_bAdministrator);
}

void CBaseServer::HandleQuit(CNetMachine* pClient, Stream* pStream)
{
    uint32_t reason = DISCONNECT_QUIT;
    pStream->ReadUInt32(reason);
    tConnection connection = pClient->m_Connection;
    OnPlayerDisconnect(connection, reason);
    m_Admission.Close(connection, reason);
}

// A key the client pressed or released goes to the key binds of every resource. A short packet
// is dropped whole.
void CBaseServer::HandleKey(CNetMachine* pClient, Stream* pStream)
{
    uint8_t flags = 0;
    uint32_t scanCode = 0;
    uint32_t keyCode = 0;
    uint16_t modifiers = 0;
    uint32_t repeat = 0;
    if (!pStream->ReadUInt8(flags) || !pStream->ReadUInt32(scanCode) || !pStream->ReadUInt32(keyCode)
        || !pStream->ReadUInt16(modifiers) || !pStream->ReadUInt32(repeat))
        return;
    if (!m_pResourceMgr)
        return;
    m_pResourceMgr->GetKeyBinds()->Dispatch(pClient, keyCode, static_cast<int32_t>(scanCode),
        static_cast<int16_t>(modifiers), static_cast<int32_t>(repeat), (flags & 1) != 0);
}
