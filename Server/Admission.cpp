#include "Admission.h"

#include <strings.h>
#include <vector>

#include "BanList.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/Password.h"
#include "Engine/Stream.h"
#include "Engine/Strings.h"
#include "Multiplayer/NetMachine.h"

using namespace Corvane3D;

namespace {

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

void CAdmission::OnConnect(const tConnection& connection)
{
    CIPAddress address;
    std::string text = m_Network.GetPeerIP(connection, address) ? address.ToString() : std::string();
    Context::Get()->Log("CONNECT: %s is attempting to connect", text.c_str());
    m_Waiting[connection] = OS::GetMilliseconds();
}

void CAdmission::OnDisconnect(const tConnection& connection)
{
    m_Waiting.erase(connection);
    m_Closing.erase(connection);
}

// Refused and departing connections are closed once; whatever they still send is not looked
// at, so a queue of requests cannot make the server verify a password again and again.
void CAdmission::Close(const tConnection& connection, uint32_t reason)
{
    m_Waiting.erase(connection);
    m_Closing.insert(connection);
    if (CNetSystem* pNetSystem = m_Network.GetNetSystem())
        pNetSystem->Disconnect(connection, reason);
}

void CAdmission::CloseSilentConnections(uint64_t nowMs)
{
    if (m_Waiting.empty())
        return;
    std::vector<tConnection> expired;
    for (const auto& waiting : m_Waiting)
    {
        if (nowMs - waiting.second >= ADMISSION_TIMEOUT_MS)
            expired.push_back(waiting.first);
    }
    for (const tConnection& connection : expired)
        Close(connection, DISCONNECT_UNSUPPORTED_CLIENT);
}

bool CAdmission::Refuse(const tConnection& connection, uint32_t reason)
{
    Close(connection, reason);
    return false;
}

// The checks run in a fixed order; each refusal logs its reason and disconnects with its code.
bool CAdmission::Check(const tConnection& connection, Stream* pStream, int32_t iPlayerCount, tJoinRequest& request)
{
    Context* pContext = Context::Get();
    CIPAddress ip;
    if (!m_Network.GetPeerIP(connection, ip))
        return Refuse(connection, DISCONNECT_BAD_ADDRESS);
    request.m_Address = ip.ToString();
    if (request.m_Address.empty())
        return Refuse(connection, DISCONNECT_BAD_ADDRESS);
    const char* szAddress = request.m_Address.c_str();

    if (m_Bans.IsBanned(request.m_Address, OS::GetMilliseconds()))
    {
        pContext->LogWarn("CONNECT: %s revoked connection [BANNED]", szAddress);
        return Refuse(connection, DISCONNECT_BANNED);
    }
    uint32_t protocol = 0;
    pStream->ReadUInt32(protocol);
    if (protocol != PROTOCOL_VERSION)
    {
        pContext->LogWarn("CONNECT: %s (%d) revoked connection [UNSUPPORTED CLIENT]", szAddress,
            static_cast<int>(protocol));
        return Refuse(connection, DISCONNECT_UNSUPPORTED_CLIENT);
    }
    uint32_t version[4] = {0, 0, 0, 0};
    for (uint32_t& part : version)
        pStream->ReadUInt32(part);
    if (VersionBelow(version, m_Settings.m_rgiMinClientVersion))
    {
        pContext->LogWarn("CONNECT: %s revoked connection [UNSUPPORTED CLIENT]", szAddress);
        return Refuse(connection, DISCONNECT_UNSUPPORTED_CLIENT);
    }
    if (!CheckPassword(pStream))
    {
        pContext->LogWarn("CONNECT: %s revoked connection [WRONG PASSWORD]", szAddress);
        return Refuse(connection, DISCONNECT_WRONG_PASSWORD);
    }
    if (!ReadName(pStream, request.m_Name))
    {
        pContext->LogWarn("CONNECT: %s revoked connection [INVALID NICKNAME]", szAddress);
        return Refuse(connection, DISCONNECT_INVALID_NICKNAME);
    }
    const char* szName = request.m_Name.c_str();
    if (!pStream->ReadUInt8(request.m_ucGame) || static_cast<int32_t>(request.m_ucGame) != m_Settings.m_iGame)
    {
        pContext->LogWarn("CONNECT: %s revoked connection [WRONG GAME]", szName);
        return Refuse(connection, DISCONNECT_WRONG_GAME);
    }
    pStream->ReadUInt8(request.m_ucGameVersion);
    if (!m_Settings.m_bDuplicateNames && IsNameInUse(request.m_Name))
    {
        pContext->LogWarn("CONNECT: %s revoked connection [NICKNAME IN USE]", szName);
        return Refuse(connection, DISCONNECT_NICKNAME_IN_USE);
    }
    if (iPlayerCount >= m_Settings.m_iMaxPlayers || m_Machines.FindFreeSlot() < 0)
    {
        pContext->LogWarn("CONNECT: %s revoked connection [SERVER FULL]", szName);
        return Refuse(connection, DISCONNECT_SERVER_FULL);
    }
    return true;
}

// A password string that cannot be read counts as wrong; without a server password any text passes.
bool CAdmission::CheckPassword(Stream* pStream) const
{
    char* szPassword = nullptr;
    size_t passwordLength = 0;
    bool bRead = pStream->ReadString(szPassword, passwordLength);
    bool bOk = bRead && (m_Settings.m_PasswordLength == 0 || VerifyPassword(szPassword, m_Settings.m_szPasswordHash));
    _GFree(szPassword);
    return bOk;
}

bool CAdmission::ReadName(Stream* pStream, std::string& name) const
{
    uint16_t nameLength = 0;
    char szName[CNetMachine::NAME_SIZE] = {};
    bool bRead = pStream->ReadUInt16(nameLength) && nameLength >= 1 && nameLength <= 31
        && pStream->Read(szName, nameLength) == nameLength;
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
