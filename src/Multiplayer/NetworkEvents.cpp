#include "Multiplayer/NetworkEvents.h"

#include <string>

#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/Strings.h"
#include "Multiplayer/NetMachine.h"
#include "Network/Packet.h"
#include "Network/Protocol.h"

namespace Corvane3D {

namespace {

// A name from the wire as it may appear in the log: control bytes would let a client forge
// log lines.
std::string Printable(const char* szName, size_t length)
{
    std::string text(szName, length);
    for (char& c : text)
    {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return text;
}

// The string releases the reader's allocation whichever way the handling ends.
struct tWireName
{
    char* m_szText = nullptr;
    size_t m_Length = 0;
    ~tWireName() { _GFree(m_szText); }
};

} // namespace

CNetworkEvents::CNetworkEvents(CNetMachines& machines, const tNetworkEventLimits& limits)
    : m_Machines(machines), m_Limits(limits), m_Warnings(10), m_Drops(1)
{
    tTokenBucketLimits allowance;
    allowance.m_dBurst = limits.m_uiBurst;
    allowance.m_dRatePerSecond = limits.m_dPerSecond;
    m_Allowances.SetLimits(allowance);
}

bool CNetworkEvents::TakeAllowance(CNetMachine* pClient, uint64_t nowMs)
{
    return m_Allowances.Take(pClient->m_Connection.GetKey(), nowMs) == TOKEN_TAKEN;
}

bool CNetworkEvents::Allow(CLogSummariser& log, const char* szKind, CNetMachine* pClient, uint64_t nowMs)
{
    return log.Allow(szKind, pClient->m_Address.ToString(), nowMs);
}

void CNetworkEvents::ProcessPacket(CNetMachine* pClient, Stream* pStream)
{
    uint64_t nowMs = OS::GetMilliseconds();
    int64_t remaining = pStream->GetLength() - pStream->Tell();
    if (remaining < 0 || static_cast<uint64_t>(remaining) > m_Limits.m_MaxPayload)
    {
        if (Allow(m_Drops, "NETWORK EVENT TOO LARGE", pClient, nowMs))
            Context::Get()->LogWarn("Network events from %s dropped: larger than %zu bytes",
                pClient->m_Address.ToString().c_str(), m_Limits.m_MaxPayload);
        return;
    }
    if (!TakeAllowance(pClient, nowMs))
    {
        if (Allow(m_Drops, "NETWORK EVENT FLOOD", pClient, nowMs))
            Context::Get()->LogWarn("Network events from %s dropped: more than %u at once",
                pClient->m_Address.ToString().c_str(), m_Limits.m_uiBurst);
        return;
    }
    tWireName name;
    if (!pStream->ReadString(name.m_szText, name.m_Length))
        return;
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    if (!pArguments->Read(pStream))
    {
        if (Allow(m_Warnings, "NETWORK EVENT", pClient, nowMs))
            Context::Get()->LogWarn("Failed to read network arguments for network event %s.",
                Printable(name.m_szText, name.m_Length).c_str());
        return;
    }
    Strong<CNetMachine> pHold(pClient);
    if (m_Handlers.Dispatch(pClient, name.m_szText, name.m_Length, pArguments.Get()) == 0
        && Allow(m_Warnings, "NETWORK EVENT", pClient, nowMs))
        Context::Get()->LogWarn("Network event %s not bound serverside", Printable(name.m_szText, name.m_Length).c_str());
}

bool CNetworkEvents::Send(CNetMachine* pTarget, const char* szName, size_t length, CArgumentArray* pArguments)
{
    Packet packet(PACKET_NETWORK_EVENT);
    // A packet whose array stops half-way would make the client misread it: nothing goes out.
    if (!packet.WriteString(szName, length) || !pArguments->Write(&packet))
        return false;
    if (pTarget)
        return pTarget->SendPacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_NETWORK_EVENTS);
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pClient = m_Machines.Get(i);
        if (pClient && pClient->m_bJoined && !pClient->m_bConsole)
            pClient->SendPacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_NETWORK_EVENTS);
    }
    return true;
}

void CNetworkEvents::FlushLog(uint64_t nowMs)
{
    m_Warnings.Flush(nowMs);
    m_Drops.Flush(nowMs);
}

} // namespace Corvane3D
