#include "MasterlistAnnouncer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <thread>

#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Network/Packet.h"
#include "Network/Protocol.h"
#include "Network/WebProtocol.h"

using namespace Corvane3D;

// A host name looked up on a thread of its own: the library would resolve it on the main
// thread, and an unreachable name server would stall frames for seconds.
struct CMasterlistAnnouncer::tLookup
{
    std::atomic<int> m_iResult{0}; // 0 pending, 1 found, -1 failed
    std::string m_Address;         // written before the result is published

    static void Start(const std::shared_ptr<tLookup>& pLookup, const std::string& host)
    {
        std::thread([pLookup, host] {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* pResult = nullptr;
            char szAddress[INET_ADDRSTRLEN] = {};
            bool bFound = getaddrinfo(host.c_str(), nullptr, &hints, &pResult) == 0 && pResult
                && inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(pResult->ai_addr)->sin_addr, szAddress,
                    sizeof(szAddress));
            if (pResult)
                freeaddrinfo(pResult);
            pLookup->m_Address = szAddress;
            pLookup->m_iResult.store(bFound ? 1 : -1);
        }).detach();
    }
};

bool ParseListingAddress(const char* szText, std::string& host, uint16_t& port, std::string& path)
{
    std::string text = szText ? szText : "";
    if (text.compare(0, 5, "ws://") == 0)
        text.erase(0, 5);
    size_t slash = text.find('/');
    path = slash == std::string::npos ? "/" : text.substr(slash);
    text = text.substr(0, slash);
    port = 80;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos)
    {
        std::string digits = text.substr(colon + 1);
        char* pEnd = nullptr;
        long value = std::strtol(digits.c_str(), &pEnd, 10);
        if (digits.empty() || *pEnd != '\0' || value < 1 || value > 65535)
            return false;
        port = static_cast<uint16_t>(value);
        text.resize(colon);
    }
    host = text;
    return !host.empty();
}

CMasterlistAnnouncer::CMasterlistAnnouncer(ListingDescriber describe) : m_Describe(std::move(describe)) {}

CMasterlistAnnouncer::~CMasterlistAnnouncer()
{
    StopServer();
}

void CMasterlistAnnouncer::SetState(eState state)
{
    m_PreviousState = m_State;
    m_State = state;
}

// ---- state machine ----

void CMasterlistAnnouncer::Process(double frameDelta)
{
    switch (m_State)
    {
    case STATE_IDLE:
        if (m_fCountdown > 0.0f)
        {
            m_fCountdown = std::max(0.0f, m_fCountdown - static_cast<float>(frameDelta));
            return;
        }
        m_fCountdown = RETRY_AFTER_LOSS_SECONDS;
        StopServer();
        if (StartMasterlist())
            SetState(STATE_CONNECTING);
        else
            m_fCountdown = RETRY_AFTER_FAILURE_SECONDS;
        UpdateNetwork();
        return;
    case STATE_CONNECTING:
        CheckLookup();
        UpdateNetwork();
        return;
    case STATE_CONNECTED:
        UpdateNetwork();
        return;
    case STATE_CLOSED:
        StopServer();
        m_pLookup.reset();
        if (m_PreviousState == STATE_CONNECTING)
            Context::Get()->LogError("Failed to connect to the server listing");
        else
            Context::Get()->Log("Disconnected from server listing");
        SetState(STATE_IDLE);
        return;
    }
}

bool CMasterlistAnnouncer::StartMasterlist()
{
    Context::Get()->Log("Connecting to the server listing...");
    m_pLookup.reset();
    if (!ParseListingAddress(m_ListingHost.c_str(), m_Host, m_usPort, m_Path))
    {
        Context::Get()->LogError("Failed connecting to the server listing!");
        return false;
    }
    in_addr numeric;
    if (inet_pton(AF_INET, m_Host.c_str(), &numeric) == 1)
        return ConnectTo(m_Host);
    m_pLookup = std::make_shared<tLookup>();
    tLookup::Start(m_pLookup, m_Host);
    return true;
}

bool CMasterlistAnnouncer::ConnectTo(const std::string& address)
{
    std::string hostHeader = m_usPort == 80 ? m_Host : m_Host + ":" + std::to_string(m_usPort);
    if (Connect(address.c_str(), m_usPort, m_Path.c_str(), hostHeader.c_str(), LISTING_SUBPROTOCOL,
            m_UserAgent.c_str()))
        return true;
    Context::Get()->LogError("Failed connecting to the server listing!");
    return false;
}

// An unknown name counts like a connection that could not be created: retried after 30 s.
void CMasterlistAnnouncer::CheckLookup()
{
    if (!m_pLookup || m_pLookup->m_iResult.load() == 0)
        return;
    std::shared_ptr<tLookup> pLookup = std::move(m_pLookup);
    if (pLookup->m_iResult.load() < 0)
        Context::Get()->LogError("Failed connecting to the server listing!");
    else if (ConnectTo(pLookup->m_Address))
        return;
    m_fCountdown = RETRY_AFTER_FAILURE_SECONDS;
    SetState(STATE_IDLE);
}

// ---- connection events ----

void CMasterlistAnnouncer::OnPlayerConnect(WebConnectionId id)
{
    m_Id = id;
    SendServerInfo();
    SetState(STATE_CONNECTED);
    Context::Get()->Log("Connected to the server listing");
}

void CMasterlistAnnouncer::OnPlayerDisconnect(WebConnectionId id)
{
    if (m_State != STATE_IDLE && m_State != STATE_CLOSED)
        SetState(STATE_CLOSED);
}

void CMasterlistAnnouncer::EventHandler(WebConnectionId id, eWebEvent event, const uint8_t* pData, size_t length)
{
    if (event == WEB_EVENT_FRAME)
        HandleMessage(pData, length);
    else
        WebConnection::EventHandler(id, event, pData, length);
}

// Only the log message is defined from the service; anything else or malformed is ignored.
void CMasterlistAnnouncer::HandleMessage(const uint8_t* pData, size_t length)
{
    Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(
        new CMemoryStream(nullptr, const_cast<uint8_t*>(pData), length, CMemoryStream::ACCESS_READ));
    uint32_t type = 0;
    uint32_t level = 0;
    char* szText = nullptr;
    size_t textLength = 0;
    if (!pStream->ReadCompactUInt32(type) || type != LISTING_LOG || !pStream->ReadCompactUInt32(level)
        || !pStream->ReadString(szText, textLength))
        return;
    std::string text(szText, std::min(textLength, MAX_LOG_TEXT));
    std::free(szText);
    if (level < LOGTYPE_VERBOSE || level > LOGTYPE_CRITICAL)
        return;
    // The text lands in the log and on the operator's terminal: no forged lines or escapes.
    for (char& c : text)
    {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    Context::Get()->LogMessage(static_cast<eLogType>(level), "%s", text.c_str());
}

// ---- messages ----

void CMasterlistAnnouncer::SendMessage(Packet& message)
{
    Send(m_Id, message.GetData(), static_cast<size_t>(message.GetLength()));
}

void CMasterlistAnnouncer::SendServerInfo()
{
    tListingInfo info;
    if (m_Describe)
        m_Describe(info);
    uint8_t flags = LISTING_FLAG_ALWAYS | LISTING_FLAG_ALWAYS_TOO;
    if (info.m_bPassword)
        flags |= LISTING_FLAG_PASSWORD;
    if (info.m_bConsole)
        flags |= LISTING_FLAG_CONSOLE;
    Packet message;
    message.WriteCompactUInt32(LISTING_SERVER_INFO);
    message.WriteUInt8(flags);
    message.WriteUInt8(1);
    message.WriteString(info.m_Game.data(), info.m_Game.size());
    message.WriteCompactUInt32(PROTOCOL_VERSION);
    message.WriteCompactUInt32(info.m_usPort);
    message.WriteCompactUInt32(info.m_uiMaxPlayers);
    message.WriteCompactUInt32(info.m_uiPlayerCount);
    for (const tListingClient& client : info.m_Clients)
    {
        message.WriteCompactUInt32(client.m_uiIndex);
        message.WriteString(client.m_Name.data(), client.m_Name.size());
        message.WriteString(client.m_Game.data(), client.m_Game.size());
    }
    message.WriteString(info.m_ServerName.data(), info.m_ServerName.size());
    message.WriteString(info.m_GameMode.data(), info.m_GameMode.size());
    for (uint32_t part : info.m_rguiMinClientVersion)
        message.WriteCompactUInt32(part);
    SendMessage(message);
}

void CMasterlistAnnouncer::NotifyClientJoined(uint32_t index, const char* szName, const char* szGame)
{
    if (m_State != STATE_CONNECTED)
        return;
    Packet message;
    message.WriteCompactUInt32(LISTING_CLIENT_JOINED);
    message.WriteCompactUInt32(index);
    message.WriteString(szName, std::strlen(szName));
    message.WriteString(szGame, std::strlen(szGame));
    SendMessage(message);
}

void CMasterlistAnnouncer::NotifyClientLeft(uint32_t index)
{
    if (m_State != STATE_CONNECTED)
        return;
    Packet message;
    message.WriteCompactUInt32(LISTING_CLIENT_LEFT);
    message.WriteCompactUInt32(index);
    SendMessage(message);
}

void CMasterlistAnnouncer::NotifyGameMode(const char* szGameMode)
{
    if (m_State != STATE_CONNECTED)
        return;
    Packet message;
    message.WriteCompactUInt32(LISTING_GAME_MODE);
    message.WriteString(szGameMode, std::strlen(szGameMode));
    SendMessage(message);
}

void CMasterlistAnnouncer::NotifyServerName(const char* szServerName)
{
    if (m_State != STATE_CONNECTED)
        return;
    Packet message;
    message.WriteCompactUInt32(LISTING_SERVER_NAME);
    message.WriteString(szServerName, std::strlen(szServerName));
    SendMessage(message);
}
