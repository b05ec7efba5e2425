#include "Admission.h"

#include <algorithm>
#include <malloc.h>
#include <strings.h>
#include <vector>

#include "BanList.h"
#include "JoinSequence.h"
#include "PacketRouter.h"
#include "ServerEvents.h"
#include "TextChecks.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/Stream.h"
#include "Engine/Strings.h"
#include "Multiplayer/NetMachine.h"

using namespace Corvane3D;

namespace {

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

void CAdmission::RegisterPackets(CPacketRouter& router)
{
    router.Register(PACKET_CONNECT, GATE_CONNECTING, [this](const tRoutedPacket& packet) { HandleConnectRequest(packet); });
    router.Register(PACKET_QUIT, GATE_ADMITTED, [this](const tRoutedPacket& packet) { HandleQuit(packet); });
}

// A connection from an address that is being throttled is closed before it costs anything
// more; everything else is logged (unless its address floods the log) and starts its clock.
bool CAdmission::OnConnect(const tConnection& connection)
{
    CIPAddress address;
    std::string text = m_Network.GetPeerIP(connection, address) ? address.ToString() : std::string();
    uint64_t now = OS::GetMilliseconds();
    if (!text.empty() && m_Refusals.IsBlocked(text, now))
        Close(connection, THROTTLED_REASON);
    else
    {
        LogAbout("CONNECT", text, LOGTYPE_INFO, "CONNECT: %s is attempting to connect", text.c_str());
        if (m_Waiting.size() >= MAX_UNJOINED)
            EvictOldestUnjoined();
        m_Waiting[connection] = now;
        m_WaitingOrder.emplace_back(now, connection);
    }
    if (!m_pEvents || !m_pEvents->PlayerConnect(text.c_str()))
        return true;
    // A script refused the attempt: the peer is closed as a script would kick it.
    Context::Get()->LogWarn("CONNECT: %s revoked connection [REFUSED BY SCRIPT]", text.c_str());
    Close(connection, DISCONNECT_KICKED);
    return false;
}

void CAdmission::Process(uint64_t nowMs)
{
    m_PasswordVerifier.RunCompletions();
    CloseSilentConnections(nowMs);
    WarnOfEvictions(nowMs);
}

// A password check costs tens of milliseconds by design: it runs on the verifier's worker and
// the request is decided when its verdict comes back, for the connection id it was made for.
void CAdmission::HandleConnectRequest(const tRoutedPacket& packet)
{
    const tConnection& connection = packet.m_Connection;
    if (IsPending(connection))
        return;
    tJoinRequest request;
    switch (Check(connection, packet.m_pStream, m_Joins.GetPlayerCount(), request))
    {
    case CHECK_REFUSED:
        return;
    case CHECK_PASSED:
        AdmitRequest(connection, request);
        return;
    case CHECK_NEEDS_PASSWORD:
        break;
    }
    // An address past its budget of wrong passwords is told so without another check.
    if (m_WrongPasswords.IsBlocked(request.m_Address, OS::GetMilliseconds()))
    {
        std::fill(request.m_Password.begin(), request.m_Password.end(), '\0');
        Finish(connection, request, false, m_Joins.GetPlayerCount());
        return;
    }
    if (!QueuePasswordCheck(connection, request))
    {
        DropBusy(connection, request);
        return;
    }
    SetPending(connection, request.m_Address);
}

// Addresses that asked for a check recently wait behind the others, unless the password they
// gave last was right: a flood from many addresses fills the first lane once (a check dropped
// to make room counts as asked, or the dropped would come straight back to the front), a
// newcomer goes ahead of its retries, and a second player behind the router of one who got in
// is not put behind anyone.
bool CAdmission::QueuePasswordCheck(const tConnection& connection, tJoinRequest& request)
{
    std::string candidate;
    candidate.swap(request.m_Password);
    uint64_t now = OS::GetMilliseconds();
    bool bFirst = m_WrongPasswords.IsFull(request.m_Address, now) && m_PasswordAttempts.IsFull(request.m_Address, now);
    m_PasswordAttempts.Take(request.m_Address, now);
    CPasswordVerifier::eLane lane = bFirst ? CPasswordVerifier::LANE_FIRST : CPasswordVerifier::LANE_LATER;
    bool bQueued = CanQueueCheck(request.m_Address)
        && m_PasswordVerifier.Verify(
            candidate.c_str(), m_Settings.m_szPasswordHash,
            [this, connection, request, generation = m_Settings.m_uiPasswordGeneration](bool bMatches) {
                FinishConnectRequest(connection, request, JudgeVerdict(bMatches, generation));
            },
            lane,
            [this, connection, request] {
                if (IsPending(connection))
                    DropBusy(connection, request);
            });
    std::fill(candidate.begin(), candidate.end(), '\0');
    return bQueued;
}

// A script may change the password while a check runs: a verdict on the old one must not
// admit anyone, but with the password removed every text passes.
CAdmission::eVerdict CAdmission::JudgeVerdict(bool bMatches, uint32_t generation) const
{
    if (generation == m_Settings.m_uiPasswordGeneration)
        return bMatches ? VERDICT_RIGHT : VERDICT_WRONG;
    return m_Settings.m_PasswordLength == 0 ? VERDICT_RIGHT : VERDICT_STALE;
}

void CAdmission::CountWrongPassword(const std::string& address)
{
    if (m_WrongPasswords.Take(address, OS::GetMilliseconds()) != TOKEN_BLOCK_STARTED)
        return;
    Context::Get()->LogWarn("CONNECT: %s gave %u wrong passwords within %llu s; its join requests are refused for %llu s",
        address.c_str(), WRONG_PASSWORD_BUDGET, static_cast<unsigned long long>(WRONG_PASSWORD_WINDOW_MS / 1000),
        static_cast<unsigned long long>(WRONG_PASSWORD_BLOCK_MS / 1000));
}

void CAdmission::FinishConnectRequest(const tConnection& connection, const tJoinRequest& request, eVerdict verdict)
{
    // The connection may have left, timed out or been closed while its password was checked.
    if (!IsPending(connection) || !IsWaiting(connection))
        return;
    ClearPending(connection);
    // A stale verdict is refused like a wrong password but not held against the address.
    if (verdict == VERDICT_RIGHT)
        m_PasswordAttempts.Forget(request.m_Address);
    else if (verdict == VERDICT_WRONG)
        CountWrongPassword(request.m_Address);
    if (!Finish(connection, request, verdict == VERDICT_RIGHT, m_Joins.GetPlayerCount()))
        return;
    AdmitRequest(connection, request);
}

void CAdmission::AdmitRequest(const tConnection& connection, const tJoinRequest& request)
{
    Admitted(connection);
    m_Joins.Admit(connection, request);
}

// The client leaves with its reason (6 when it gave none); then the peer is closed with it.
void CAdmission::HandleQuit(const tRoutedPacket& packet)
{
    uint32_t reason = DISCONNECT_QUIT;
    packet.m_pStream->ReadUInt32(reason);
    tConnection connection = packet.m_Connection;
    m_Joins.Leave(connection, reason);
    Close(connection, reason);
}

void CAdmission::OnDisconnect(const tConnection& connection)
{
    m_Waiting.erase(connection);
    m_Closing.erase(connection);
    ClearPending(connection);
}

void CAdmission::SetPending(const tConnection& connection, const std::string& address)
{
    if (m_Pending.emplace(connection, address).second)
        ++m_PendingPerAddress[address];
}

void CAdmission::ClearPending(const tConnection& connection)
{
    auto found = m_Pending.find(connection);
    if (found == m_Pending.end())
        return;
    auto count = m_PendingPerAddress.find(found->second);
    if (count != m_PendingPerAddress.end() && --count->second == 0)
        m_PendingPerAddress.erase(count);
    m_Pending.erase(found);
}

bool CAdmission::CanQueueCheck(const std::string& address) const
{
    auto found = m_PendingPerAddress.find(address);
    return found == m_PendingPerAddress.end() || found->second < MAX_CHECKS_PER_ADDRESS;
}

// Refused and departing connections are closed once; whatever they still send is not looked
// at, so a queue of requests cannot make the server verify a password again and again.
void CAdmission::Close(const tConnection& connection, uint32_t reason)
{
    m_Waiting.erase(connection);
    ClearPending(connection);
    m_Closing.insert(connection);
    if (CNetSystem* pNetSystem = m_Network.GetNetSystem())
        pNetSystem->Disconnect(connection, reason);
}

// Oldest first, so the walk stops at the first connection still within its time. One whose
// password is being checked is decided by the verdict instead.
void CAdmission::CloseSilentConnections(uint64_t nowMs)
{
    m_LogSummary.Flush(nowMs);
    while (!m_WaitingOrder.empty() && nowMs - m_WaitingOrder.front().first >= ADMISSION_TIMEOUT_MS)
    {
        auto [connectedMs, connection] = m_WaitingOrder.front();
        m_WaitingOrder.pop_front();
        auto found = m_Waiting.find(connection);
        if (found != m_Waiting.end() && found->second == connectedMs && !IsPending(connection))
            Close(connection, DISCONNECT_UNSUPPORTED_CLIENT);
    }
    m_PeakWaiting = std::max(m_PeakWaiting, m_Waiting.size());
    if (m_Waiting.empty() && m_Closing.empty() && m_PeakWaiting >= FLOOD_SIZE)
        ReleaseFloodMemory();
}

// Tables do not shrink when emptied, and the allocator keeps freed pages: once a flood of
// connections has passed, both give the memory back so the process returns near its idle size.
void CAdmission::ReleaseFloodMemory()
{
    m_PeakWaiting = 0;
    decltype(m_Waiting)().swap(m_Waiting);
    decltype(m_WaitingOrder)().swap(m_WaitingOrder);
    decltype(m_Closing)().swap(m_Closing);
    malloc_trim(0);
}

// Connections whose password is being checked are few (the verifier bounds them) and keep
// their place.
void CAdmission::EvictOldestUnjoined()
{
    for (size_t tries = m_WaitingOrder.size(); tries > 0; --tries)
    {
        auto oldest = m_WaitingOrder.front();
        m_WaitingOrder.pop_front();
        auto found = m_Waiting.find(oldest.second);
        if (found == m_Waiting.end() || found->second != oldest.first)
            continue;
        if (IsPending(oldest.second))
        {
            m_WaitingOrder.push_back(oldest);
            continue;
        }
        Close(oldest.second, DISCONNECT_UNSUPPORTED_CLIENT);
        ++m_Evicted;
        return;
    }
}

void CAdmission::WarnOfEvictions(uint64_t nowMs)
{
    if (m_Evicted == 0 || nowMs - m_EvictionWarnedMs < CLogSummariser::DEFAULT_WINDOW_MS)
        return;
    Context::Get()->LogWarn("CONNECT: %s connections were closed before asking to join, to make room for newer ones "
                            "(%zu may wait at once)",
        GroupThousands(m_Evicted).c_str(), MAX_UNJOINED);
    m_Evicted = 0;
    m_EvictionWarnedMs = nowMs;
}

void CAdmission::LogAbout(const char* szKind, const std::string& address, eLogType type, const char* szFormat,
    const char* szSubject)
{
    if (m_LogSummary.Allow(szKind, address, OS::GetMilliseconds()))
        Context::Get()->LogMessage(type, szFormat, szSubject);
}

// A refusal stays cheap: one packet and a close.
bool CAdmission::Refuse(const tConnection& connection, const std::string& address, uint32_t reason)
{
    ++m_RefusalCounts[reason];
    CountRefusal(connection, address);
    Close(connection, reason);
    return false;
}

// An address refused (or dropped for want of room) far more often than anyone mistypes a
// password is throttled, from the transport on, and the operator hears of it once.
void CAdmission::CountRefusal(const tConnection& connection, const std::string& address)
{
    CIPAddress ip;
    bool bKnown = m_Network.GetPeerIP(connection, ip);
    if (address.empty() || m_Refusals.Take(address, OS::GetMilliseconds()) != TOKEN_BLOCK_STARTED)
        return;
    // The transport drops its further connection requests before answering them.
    CNetSystem* pNetSystem = m_Network.GetNetSystem();
    if (bKnown && pNetSystem)
        pNetSystem->BlockConnects(ip, REFUSAL_BLOCK_MS);
    Context::Get()->LogWarn("CONNECT: %s was refused more than %u times within %llu s; its connections are dropped "
                            "for %llu s",
        address.c_str(), REFUSAL_BURST, static_cast<unsigned long long>(REFUSAL_WINDOW_MS / 1000),
        static_cast<unsigned long long>(REFUSAL_BLOCK_MS / 1000));
}

// The checks run in a fixed order; each refusal logs its reason and disconnects with its code.
// Everything is read at once, but judged in that order: the password's verdict may come later.
CAdmission::eCheck CAdmission::Check(const tConnection& connection, Stream* pStream, int32_t iPlayerCount,
    tJoinRequest& request)
{
    CIPAddress ip;
    if (m_Network.GetPeerIP(connection, ip))
        request.m_Address = ip.ToString();
    const std::string& address = request.m_Address;
    if (address.empty())
    {
        Refuse(connection, address, DISCONNECT_BAD_ADDRESS);
        return CHECK_REFUSED;
    }
    const char* szAddress = address.c_str();

    if (m_Bans.IsBanned(address, OS::GetMilliseconds()))
    {
        LogAbout("REFUSED", address, LOGTYPE_WARN, "CONNECT: %s revoked connection [BANNED]", szAddress);
        Refuse(connection, address, DISCONNECT_BANNED);
        return CHECK_REFUSED;
    }
    uint32_t protocol = 0;
    pStream->ReadUInt32(protocol);
    if (protocol != PROTOCOL_VERSION)
    {
        if (m_LogSummary.Allow("REFUSED", address, OS::GetMilliseconds()))
            Context::Get()->LogWarn("CONNECT: %s (%d) revoked connection [UNSUPPORTED CLIENT]", szAddress,
                static_cast<int>(protocol));
        Refuse(connection, address, DISCONNECT_UNSUPPORTED_CLIENT);
        return CHECK_REFUSED;
    }
    uint32_t version[4] = {0, 0, 0, 0};
    for (uint32_t& part : version)
        pStream->ReadUInt32(part);
    if (VersionBelow(version, m_Settings.m_rgiMinClientVersion))
    {
        LogAbout("REFUSED", address, LOGTYPE_WARN, "CONNECT: %s revoked connection [UNSUPPORTED CLIENT]", szAddress);
        Refuse(connection, address, DISCONNECT_UNSUPPORTED_CLIENT);
        return CHECK_REFUSED;
    }
    bool bPasswordRead = ReadPassword(pStream, request.m_Password);
    request.m_bNameValid = ReadName(pStream, request.m_Name);
    request.m_bGameRead = pStream->ReadUInt8(request.m_ucGame);
    pStream->ReadUInt8(request.m_ucGameVersion);
    if (!bPasswordRead)
        return Finish(connection, request, false, iPlayerCount) ? CHECK_PASSED : CHECK_REFUSED;
    // Without a server password any text passes.
    if (m_Settings.m_PasswordLength != 0)
        return CHECK_NEEDS_PASSWORD;
    return Finish(connection, request, true, iPlayerCount) ? CHECK_PASSED : CHECK_REFUSED;
}

bool CAdmission::Finish(const tConnection& connection, const tJoinRequest& request, bool bPasswordOk,
    int32_t iPlayerCount)
{
    const std::string& address = request.m_Address;
    if (!bPasswordOk)
    {
        LogAbout("REFUSED", address, LOGTYPE_WARN, "CONNECT: %s revoked connection [WRONG PASSWORD]", address.c_str());
        return Refuse(connection, address, DISCONNECT_WRONG_PASSWORD);
    }
    if (!request.m_bNameValid)
    {
        LogAbout("REFUSED", address, LOGTYPE_WARN, "CONNECT: %s revoked connection [INVALID NICKNAME]", address.c_str());
        return Refuse(connection, address, DISCONNECT_INVALID_NICKNAME);
    }
    const char* szName = request.m_Name.c_str();
    if (!request.m_bGameRead || static_cast<int32_t>(request.m_ucGame) != m_Settings.m_iGame)
    {
        LogAbout("REFUSED", address, LOGTYPE_WARN, "CONNECT: %s revoked connection [WRONG GAME]", szName);
        return Refuse(connection, address, DISCONNECT_WRONG_GAME);
    }
    if (!m_Settings.m_bDuplicateNames && IsNameInUse(request.m_Name))
    {
        LogAbout("REFUSED", address, LOGTYPE_WARN, "CONNECT: %s revoked connection [NICKNAME IN USE]", szName);
        return Refuse(connection, address, DISCONNECT_NICKNAME_IN_USE);
    }
    if (iPlayerCount >= m_Settings.m_iMaxPlayers || m_Machines.FindFreeSlot() < 0)
    {
        LogAbout("REFUSED", address, LOGTYPE_WARN, "CONNECT: %s revoked connection [SERVER FULL]", szName);
        return Refuse(connection, address, DISCONNECT_SERVER_FULL);
    }
    return true;
}

// A flood of join requests must not queue unbounded work, nor one address make everyone else
// wait behind its checks. Past those bounds the request is dropped without a reason, as a lost
// connection would be: the server is not full and the password was not judged. A drop counts
// as a refusal of its address, or a flood that is dropped comes straight back for ever.
void CAdmission::DropBusy(const tConnection& connection, const tJoinRequest& request)
{
    const std::string& address = request.m_Address;
    LogAbout("BUSY", address, LOGTYPE_WARN, "CONNECT: %s dropped, too many password checks waiting", address.c_str());
    CountRefusal(connection, address);
    Close(connection, THROTTLED_REASON);
}

// A password string that cannot be read counts as wrong.
bool CAdmission::ReadPassword(Stream* pStream, std::string& password) const
{
    char* szPassword = nullptr;
    size_t passwordLength = 0;
    if (!pStream->ReadString(szPassword, passwordLength))
        return false;
    password.assign(szPassword, passwordLength);
    std::fill(szPassword, szPassword + passwordLength, '\0');
    _GFree(szPassword);
    return true;
}

bool CAdmission::ReadName(Stream* pStream, std::string& name) const
{
    uint16_t nameLength = 0;
    char szName[CNetMachine::NAME_SIZE] = {};
    bool bRead = pStream->ReadUInt16(nameLength) && nameLength >= 1 && nameLength <= 31
        && pStream->Read(szName, nameLength) == nameLength;
    // Names are shown in logs and to every player: control characters and broken UTF-8 could
    // forge log lines or break clients' text rendering.
    if (!bRead || szName[0] == '\0' || !IsPrintableUTF8(szName))
        return false;
    name = szName;
    return true;
}

bool CAdmission::IsNameInUse(const std::string& name) const
{
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = m_Machines.Get(i);
        if (pMachine && strcasecmp(pMachine->m_szName, name.c_str()) == 0)
            return true;
    }
    return false;
}
