#include "JoinSequence.h"

#include <cstring>

#include "Admission.h"
#include "GameIdentifiers.h"
#include "PacketRouter.h"
#include "Engine/CVarSystem.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/Strings.h"
#include "Multiplayer/NetMachine.h"

using namespace Corvane3D;

void CJoinSequence::RegisterPackets(CPacketRouter& router)
{
    router.Register(PACKET_JOINED, GATE_ADMITTED, [this](const tRoutedPacket& packet) { CompleteJoin(packet.m_pClient); });
    router.Register(PACKET_ACCEPT_ELEMENTS, GATE_ADMITTED, [](const tRoutedPacket& packet) {
        bool bAccepts = false;
        packet.m_pStream->ReadBoolean(bAccepts);
        packet.m_pClient->m_bAcceptsElements = bAccepts;
    });
}

void CJoinSequence::Admit(const tConnection& connection, const tJoinRequest& request)
{
    int32_t index = m_Machines.FindFreeSlot();
    CNetSystem* pNetSystem = m_Network.GetNetSystem();
    if (index < 0 || !pNetSystem)
        return;
    Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(m_Hooks.m_NewMachine());
    pClient->m_pNetSystem = pNetSystem;
    pClient->m_Connection = connection;
    m_Network.GetPeerIP(connection, pClient->m_Address);
    pClient->m_GameIdentifier = GetGameIdentifier(request.m_ucGame);
    pClient->m_iGame = request.m_ucGame;
    pClient->m_ucGameVersion = request.m_ucGameVersion;
    pClient->m_iIndex = index;
    _strlcpy(pClient->m_szName, request.m_Name.c_str(), sizeof(pClient->m_szName));
    pClient->m_bAcceptsElements = false;
    if (!m_Machines.Set(index, pClient.Get()))
        return;
    ++m_iPlayerCount;
    pNetSystem->SetBroadcastPeer(connection, true);

    m_Listeners.Tell(&IServerListener::OnClientJoined, *pClient);
    m_Hooks.m_OnAdmitted(pClient.Get());
    SendJoinInformation(pClient.Get());
    // Everyone else learns of the newcomer; the newcomer learns of everyone.
    AnnounceNewcomer(pClient.Get());
    SendClientTable(pClient.Get());
}

void CJoinSequence::AnnounceNewcomer(CNetMachine* pClient)
{
    int32_t index = pClient->m_iIndex;
    Packet added(PACKET_CLIENT_ADDED);
    added.WriteUInt16(1);
    added.WriteUInt32(static_cast<uint32_t>(index));
    if (pClient->Write(&added))
    {
        for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
        {
            CNetMachine* pOther = m_Machines.Get(i);
            if (pOther && pOther != pClient)
                pOther->SendPacket(&added, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_EVERYONE);
        }
    }
}

void CJoinSequence::SendJoinInformation(CNetMachine* pClient)
{
    Packet cvars(PACKET_CONSOLE_VARIABLES);
    cvars.WriteUInt16(static_cast<uint16_t>(m_CVars.GetCount()));
    for (const CVar& cvar : m_CVars)
    {
        Packet entry;
        entry.WriteString(cvar.GetName(), std::strlen(cvar.GetName()));
        entry.WriteString(cvar.GetValue(), std::strlen(cvar.GetValue()));
        cvars.WriteCompactUInt32(static_cast<uint32_t>(entry.GetLength()));
        entry.WriteTo(&cvars, static_cast<size_t>(entry.GetLength()), 0);
    }
    pClient->SendPacket(&cvars, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_SERVER_INFO);

    Packet info(PACKET_CLIENT_INFO);
    info.WriteUInt32(static_cast<uint32_t>(pClient->m_iIndex));
    info.WriteUInt16(m_Settings.m_usHTTPPort);
    info.WriteString(m_Settings.m_HTTPURL.data(), m_Settings.m_HTTPURL.size());
    info.WriteUInt16(m_Settings.m_usSyncInterval);
    info.WriteUInt8(0);
    info.WriteUInt8(m_Settings.m_SyncMethod);
    pClient->SendPacket(&info, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_GAME);

    SendServerText(PACKET_GAME_MODE, m_Settings.m_szGameMode, pClient);
    SendServerText(PACKET_SERVER_NAME, m_Settings.m_szServerName, pClient);
}

void CJoinSequence::SendServerText(uint32_t packetId, const char* szText, CNetMachine* pTo)
{
    Packet packet(packetId);
    packet.WriteString(szText, std::strlen(szText));
    if (pTo)
    {
        pTo->SendPacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_SERVER_INFO);
        return;
    }
    if (CNetSystem* pNetSystem = m_Network.GetNetSystem())
        pNetSystem->SendEveryonePacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_SERVER_INFO);
}

void CJoinSequence::SendClientTable(CNetMachine* pClient)
{
    Packet table(PACKET_CLIENT_TABLE);
    uint16_t count = 0;
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
        count += m_Machines.Get(i) ? 1 : 0;
    table.WriteUInt16(count);
    table.WriteUInt16(static_cast<uint16_t>(m_Settings.m_iMaxPlayers));
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = m_Machines.Get(i);
        if (!pMachine)
            continue;
        table.WriteUInt32(static_cast<uint32_t>(i));
        // A record cut short would shift every record after it: better no table than a wrong one.
        if (!pMachine->Write(&table))
        {
            Context::Get()->LogError("Failed to write the client table for %s", pClient->m_szName);
            return;
        }
    }
    pClient->SendPacket(&table, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_EVERYONE);
}

void CJoinSequence::CompleteJoin(CNetMachine* pClient)
{
    if (pClient->m_bJoined)
        return;
    pClient->m_bJoined = true;
    pClient->m_bAcceptsElements = true;

    if (m_Hooks.m_SendResourceList)
        m_Hooks.m_SendResourceList(pClient);
    m_Hooks.m_OnJoined(pClient);
    if (m_LogSummary.Allow("JOIN", pClient->m_Address.ToString(), OS::GetMilliseconds()))
        Context::Get()->Log("JOIN: %s has joined the game (client %d)", pClient->m_szName, pClient->m_iIndex);
    pClient->SendPlayer();

    Packet complete(PACKET_JOIN_COMPLETE);
    pClient->SendPacket(&complete, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_GAME);
}

void CJoinSequence::Leave(const tConnection& connection, uint32_t reason)
{
    CNetMachine* pFound = m_Machines.GetMachineFromConnection(connection);
    if (!pFound)
        return;
    Strong<CNetMachine> pClient(pFound);
    m_Hooks.m_OnLeaving(pClient.Get(), reason);
    // A quit handler may have disconnected the client itself.
    if (m_Machines.Get(pClient->m_iIndex) != pClient.Get())
        return;
    int32_t index = pClient->m_iIndex;
    if (m_LogSummary.Allow("QUIT", pClient->m_Address.ToString(), OS::GetMilliseconds()))
        Context::Get()->Log("QUIT: %s has left the server (reason %u)", pClient->m_szName, reason);
    if (CNetSystem* pNetSystem = m_Network.GetNetSystem())
        pNetSystem->SetBroadcastPeer(connection, false);
    pClient->m_iPlayerId = -1;
    --m_iPlayerCount;
    m_Machines.Remove(index);
    pClient->m_iIndex = -1;
    pClient->m_Connection = tConnection();
    m_Listeners.Tell(&IServerListener::OnClientLeft, index);

    Packet removed(PACKET_CLIENT_REMOVED);
    removed.WriteUInt16(1);
    removed.WriteUInt32(static_cast<uint32_t>(index));
    if (CNetSystem* pNetSystem = m_Network.GetNetSystem())
        pNetSystem->SendEveryonePacket(&removed, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_EVERYONE);
}
