// The game-neutral packet handling: admission, the join sequence, chat, commands and leaving.
#include "BaseServer.h"

#include <cstring>
#include <strings.h>

#include "GameIdentifiers.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/Password.h"
#include "Engine/Stream.h"
#include "Engine/Strings.h"

using namespace Corvane3D;

namespace {

constexpr uint32_t MAX_CHAT_LENGTH = 4096;

// A length-prefixed text of 32-bit length, within [minimum, maximum] and fully present.
bool ReadLongText(Stream* pStream, uint32_t minimum, uint32_t maximum, std::string& text)
{
    uint32_t length = 0;
    if (!pStream->ReadUInt32(length) || length < minimum || length > maximum)
        return false;
    text.resize(length);
    return length == 0 || pStream->Read(text.data(), length) == length;
}

// Names are shown in logs and to every player, so control characters and broken UTF-8
// (which could forge log lines or break clients' text rendering) are refused.
bool IsPrintableUTF8(const char* szText)
{
    const auto* p = reinterpret_cast<const unsigned char*>(szText);
    while (*p)
    {
        unsigned char c = *p;
        if (c < 0x20 || c == 0x7F)
            return false;
        size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        if (extra == 4 || (extra == 1 && c < 0xC2))
            return false;
        ++p;
        for (size_t i = 0; i < extra; ++i, ++p)
        {
            if ((*p & 0xC0) != 0x80)
                return false;
        }
    }
    return true;
}

// Chat goes into the log and onto the operator's terminal: control characters there could
// forge log lines or drive the terminal, so they are shown as '?'.
std::string PrintableForLog(const char* szText)
{
    std::string text = szText;
    for (char& c : text)
    {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return text;
}

bool VersionBelow(const uint32_t (&version)[4], const int32_t (&minimum)[4])
{
    for (int i = 0; i < 4; ++i)
    {
        int64_t given = version[i];
        if (given != minimum[i])
            return given < minimum[i];
    }
    return false;
}

} // namespace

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
    CIPAddress address;
    std::string text = GetPeerIP(connection, address) ? address.ToString() : std::string();
    Context::Get()->Log("CONNECT: %s is attempting to connect", text.c_str());
    m_WaitingPeers[connection] = OS::GetMilliseconds();
    return true;
}

void CBaseServer::DisconnectEvent(const tConnection& connection, uint32_t reason)
{
    m_WaitingPeers.erase(connection);
    m_ClosingPeers.erase(connection);
    CNetCompatibilityShim::DisconnectEvent(connection, reason);
}

// Refused and departing peers are closed once; whatever they still send is not looked at,
// so a queue of requests cannot make the server verify a password again and again.
void CBaseServer::CloseConnection(const tConnection& connection, uint32_t reason)
{
    m_WaitingPeers.erase(connection);
    m_ClosingPeers.insert(connection);
    if (CNetSystem* pNetSystem = GetNetSystem())
        pNetSystem->Disconnect(connection, reason);
}

// Connections that never ask to join would otherwise hold a transport slot for good.
void CBaseServer::CloseSilentConnections()
{
    if (m_WaitingPeers.empty())
        return;
    uint64_t now = OS::GetMilliseconds();
    std::vector<tConnection> expired;
    for (const auto& waiting : m_WaitingPeers)
    {
        if (now - waiting.second >= ADMISSION_TIMEOUT_MS)
            expired.push_back(waiting.first);
    }
    for (const tConnection& connection : expired)
        CloseConnection(connection, DISCONNECT_UNSUPPORTED_CLIENT);
}

void CBaseServer::ProcessPacket(const tPeerInfo& peer, uint32_t packetId, Stream* pStream)
{
    if (m_ClosingPeers.count(peer.m_Connection))
        return;
    CNetMachine* pClient = m_Machines.GetMachineFromConnection(peer.m_Connection);
    if (!pClient)
    {
        if (packetId == PACKET_CONNECT)
            HandleConnectRequest(peer.m_Connection, pStream);
        return;
    }
    Strong<CNetMachine> pHold(pClient);
    if (ProcessGamePacket(pClient, packetId, pStream))
        return;
    switch (packetId)
    {
    case PACKET_JOINED:
        CompleteJoin(pClient);
        break;
    case PACKET_SYNC:
        HandleSync(pClient, pStream);
        break;
    case PACKET_CHAT:
        HandleChat(pClient, pStream);
        break;
    case PACKET_COMMAND:
        HandleCommand(pClient, pStream);
        break;
    case PACKET_QUIT:
        HandleQuit(pClient, pStream);
        break;
    case PACKET_ACCEPT_ELEMENTS:
    {
        bool bAccepts = false;
        pStream->ReadBoolean(bAccepts);
        pClient->m_bAcceptsElements = bAccepts;
        break;
    }
    default:
        // Network events, element reports, key events and syncer requests are handled by the
        // subsystems that own them; unknown ids are ignored.
        break;
    }
}

// ---- admission ----

void CBaseServer::HandleConnectRequest(const tConnection& connection, Stream* pStream)
{
    std::string address;
    std::string name;
    uint8_t game = 0;
    uint8_t gameVersion = 255;
    if (!CheckAdmission(connection, pStream, address, name, game, gameVersion))
        return;
    Admit(connection, address, name, game, gameVersion);
}

// The checks run in a fixed order; each refusal logs its reason and disconnects with its code.
bool CBaseServer::CheckAdmission(const tConnection& connection, Stream* pStream, std::string& address, std::string& name,
    uint8_t& game, uint8_t& gameVersion)
{
    Context* pContext = Context::Get();
    auto refuse = [&](uint32_t reason) {
        CloseConnection(connection, reason);
        return false;
    };

    CIPAddress ip;
    if (!GetPeerIP(connection, ip))
        return refuse(DISCONNECT_BAD_ADDRESS);
    address = ip.ToString();
    if (address.empty())
        return refuse(DISCONNECT_BAD_ADDRESS);
    const char* szAddress = address.c_str();

    if (m_Bans.IsBanned(address, OS::GetMilliseconds()))
    {
        pContext->LogWarn("CONNECT: %s revoked connection [BANNED]", szAddress);
        return refuse(DISCONNECT_BANNED);
    }
    uint32_t protocol = 0;
    pStream->ReadUInt32(protocol);
    if (protocol != PROTOCOL_VERSION)
    {
        pContext->LogWarn("CONNECT: %s (%d) revoked connection [UNSUPPORTED CLIENT]", szAddress,
            static_cast<int>(protocol));
        return refuse(DISCONNECT_UNSUPPORTED_CLIENT);
    }
    uint32_t version[4] = {0, 0, 0, 0};
    for (uint32_t& part : version)
        pStream->ReadUInt32(part);
    if (VersionBelow(version, m_Settings.m_rgiMinClientVersion))
    {
        pContext->LogWarn("CONNECT: %s revoked connection [UNSUPPORTED CLIENT]", szAddress);
        return refuse(DISCONNECT_UNSUPPORTED_CLIENT);
    }
    char* szPassword = nullptr;
    size_t passwordLength = 0;
    bool bPasswordRead = pStream->ReadString(szPassword, passwordLength);
    bool bPasswordOk = bPasswordRead
        && (m_Settings.m_PasswordLength == 0 || VerifyPassword(szPassword, m_Settings.m_szPasswordHash));
    _GFree(szPassword);
    if (!bPasswordOk)
    {
        pContext->LogWarn("CONNECT: %s revoked connection [WRONG PASSWORD]", szAddress);
        return refuse(DISCONNECT_WRONG_PASSWORD);
    }
    uint16_t nameLength = 0;
    char szName[CNetMachine::NAME_SIZE] = {};
    bool bNameRead = pStream->ReadUInt16(nameLength) && nameLength >= 1 && nameLength <= 31
        && pStream->Read(szName, nameLength) == nameLength;
    if (!bNameRead || szName[0] == '\0' || !IsPrintableUTF8(szName))
    {
        pContext->LogWarn("CONNECT: %s revoked connection [INVALID NICKNAME]", szAddress);
        return refuse(DISCONNECT_INVALID_NICKNAME);
    }
    name = szName;
    if (!pStream->ReadUInt8(game) || static_cast<int32_t>(game) != m_Settings.m_iGame)
    {
        pContext->LogWarn("CONNECT: %s revoked connection [WRONG GAME]", name.c_str());
        return refuse(DISCONNECT_WRONG_GAME);
    }
    pStream->ReadUInt8(gameVersion);
    if (!m_Settings.m_bDuplicateNames && IsNameInUse(name))
    {
        pContext->LogWarn("CONNECT: %s revoked connection [NICKNAME IN USE]", name.c_str());
        return refuse(DISCONNECT_NICKNAME_IN_USE);
    }
    if (m_iPlayerCount >= m_Settings.m_iMaxPlayers || m_Machines.FindFreeSlot() < 0)
    {
        pContext->LogWarn("CONNECT: %s revoked connection [SERVER FULL]", name.c_str());
        return refuse(DISCONNECT_SERVER_FULL);
    }
    return true;
}

bool CBaseServer::IsNameInUse(const std::string& name) const
{
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = m_Machines.Get(i);
        if (pMachine && strcasecmp(pMachine->m_szName, name.c_str()) == 0)
            return true;
    }
    return false;
}

void CBaseServer::Admit(const tConnection& connection, const std::string& address, const std::string& name, uint8_t game,
    uint8_t gameVersion)
{
    int32_t index = m_Machines.FindFreeSlot();
    Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(NewMachine());
    pClient->m_pNetSystem = GetNetSystem();
    pClient->m_Connection = connection;
    GetPeerIP(connection, pClient->m_Address);
    pClient->m_GameIdentifier = GetGameIdentifier(game);
    pClient->m_iGame = game;
    pClient->m_ucGameVersion = gameVersion;
    pClient->m_iIndex = index;
    _strlcpy(pClient->m_szName, name.c_str(), sizeof(pClient->m_szName));
    pClient->m_bAcceptsElements = false;
    m_Machines.Set(index, pClient.Get());
    ++m_iPlayerCount;
    m_WaitingPeers.erase(connection);
    GetNetSystem()->SetBroadcastPeer(connection, true);

    OnClientAdmitted(pClient.Get());
    SendJoinInformation(pClient.Get());

    // Everyone else learns of the newcomer; the newcomer learns of everyone.
    Packet added(PACKET_CLIENT_ADDED);
    added.WriteUInt16(1);
    added.WriteUInt32(static_cast<uint32_t>(index));
    if (pClient->Write(&added))
    {
        for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
        {
            CNetMachine* pOther = m_Machines.Get(i);
            if (pOther && pOther != pClient.Get())
                pOther->SendPacket(&added, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_EVERYONE);
        }
    }
    SendClientTable(pClient.Get());
}

void CBaseServer::SendJoinInformation(CNetMachine* pClient)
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

    Packet gameMode(PACKET_GAME_MODE);
    gameMode.WriteString(m_Settings.m_szGameMode, std::strlen(m_Settings.m_szGameMode));
    pClient->SendPacket(&gameMode, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_SERVER_INFO);

    Packet serverName(PACKET_SERVER_NAME);
    serverName.WriteString(m_Settings.m_szServerName, std::strlen(m_Settings.m_szServerName));
    pClient->SendPacket(&serverName, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_SERVER_INFO);
}

void CBaseServer::SendClientTable(CNetMachine* pClient)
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
        pMachine->Write(&table);
    }
    pClient->SendPacket(&table, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_EVERYONE);
}

void CBaseServer::CompleteJoin(CNetMachine* pClient)
{
    if (pClient->m_bJoined)
        return;
    pClient->m_bJoined = true;
    pClient->m_bAcceptsElements = true;

    Packet resources(PACKET_RESOURCES);
    resources.WriteUInt32(0);
    pClient->SendPacket(&resources, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_RESOURCES);

    OnClientJoined(pClient);
    Context::Get()->Log("JOIN: %s has joined the game (client %d)", pClient->m_szName, pClient->m_iIndex);
    pClient->SendPlayer();

    Packet complete(PACKET_JOIN_COMPLETE);
    pClient->SendPacket(&complete, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_GAME);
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

void CBaseServer::HandleChat(CNetMachine* pClient, Stream* pStream)
{
    std::string text;
    if (!ReadLongText(pStream, 1, MAX_CHAT_LENGTH, text) || text[0] == '\0')
        return;
    UserChat(pClient, text.c_str());
}

void CBaseServer::UserChat(CNetMachine* pClient, const char* szText)
{
    const char* szName = pClient ? pClient->m_szName : "Console";
    Context::Get()->Log("%s: %s", szName, PrintableForLog(szText).c_str());
    std::string line = std::string(szName) + ": " + szText;
    SendChat(nullptr, line.c_str(), 1);
}

void CBaseServer::SendChat(CNetMachine* pTo, const char* szText, uint32_t colour)
{
    Packet chat(PACKET_CHAT);
    uint32_t length = static_cast<uint32_t>(std::strlen(szText));
    chat.WriteUInt32(length);
    chat.WriteUInt32(colour);
    chat.Write(szText, length);
    if (pTo)
    {
        pTo->SendPacket(&chat, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_CHAT);
        return;
    }
    if (CNetSystem* pNetSystem = GetNetSystem())
        pNetSystem->SendEveryonePacket(&chat, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_CHAT);
}

void CBaseServer::HandleCommand(CNetMachine* pClient, Stream* pStream)
{
    std::string command;
    std::string arguments;
    if (!ReadLongText(pStream, 1, MAX_CHAT_LENGTH, command) || !ReadLongText(pStream, 0, MAX_CHAT_LENGTH, arguments))
        return;
    m_CommandHandlers.Execute(command.c_str(), arguments.c_str(), pClient, pClient->m_bAdministrator);
}

void CBaseServer::HandleQuit(CNetMachine* pClient, Stream* pStream)
{
    uint32_t reason = DISCONNECT_QUIT;
    pStream->ReadUInt32(reason);
    tConnection connection = pClient->m_Connection;
    OnPlayerDisconnect(connection, reason);
    CloseConnection(connection, reason);
}

// ---- leaving ----

void CBaseServer::OnPlayerDisconnect(const tConnection& connection, uint32_t reason)
{
    CNetMachine* pFound = m_Machines.GetMachineFromConnection(connection);
    if (!pFound)
        return;
    Strong<CNetMachine> pClient(pFound);
    int32_t index = pClient->m_iIndex;
    Context::Get()->Log("QUIT: %s has left the server (reason %u)", pClient->m_szName, reason);
    if (CNetSystem* pNetSystem = GetNetSystem())
        pNetSystem->SetBroadcastPeer(connection, false);
    pClient->m_iPlayerId = -1;
    --m_iPlayerCount;
    m_Machines.Remove(index);
    pClient->m_iIndex = -1;
    pClient->m_Connection = tConnection();

    Packet removed(PACKET_CLIENT_REMOVED);
    removed.WriteUInt16(1);
    removed.WriteUInt32(static_cast<uint32_t>(index));
    if (CNetSystem* pNetSystem = GetNetSystem())
        pNetSystem->SendEveryonePacket(&removed, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_EVERYONE);
}
