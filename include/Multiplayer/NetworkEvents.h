// The server's side of network events: packet 11 from clients dispatched to the script
// handlers registered for its name, packet 11 to clients from triggerNetworkEvent, and the
// script functions. A client cannot stall the frame or grow memory with events: each event's
// size and each client's rate are capped, and the warnings a flood causes are said once and
// then counted. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/LogSummariser.h"
#include "Engine/TokenBuckets.h"
#include "Multiplayer/NetworkHandlers.h"
#include "Network/NetSystem.h"

namespace Corvane3D {

class CNetMachine;
class CNetMachines;
class CScripting;
class Stream;

struct tNetworkEventLimits
{
    // Bytes of one event from a client (name and arguments); a few thousand values at most.
    size_t m_MaxPayload = 64 * 1024;
    // Events a client may send at once, and how many per second come back.
    uint32_t m_uiBurst = 400;
    double m_dPerSecond = 200.0;
};

class CNetworkEvents
{
public:
    explicit CNetworkEvents(CNetMachines& machines, const tNetworkEventLimits& limits = tNetworkEventLimits());

    // addNetworkHandler, removeNetworkHandler and triggerNetworkEvent.
    void RegisterFunctions(CScripting* pScripting);
    // Packet 11 from a client: read, checked against the caps, dispatched.
    void ProcessPacket(CNetMachine* pClient, Stream* pStream);
    // Packet 11 to one client, or to every joined client when pTarget is null. False (and
    // nothing sent) when the arguments cannot travel.
    bool Send(CNetMachine* pTarget, const char* szName, size_t length, CArgumentArray* pArguments);
    // Once per frame: summaries of the warnings held back.
    void FlushLog(uint64_t nowMs);

    CNetworkHandlers& GetHandlers() { return m_Handlers; }

private:
    bool TakeAllowance(CNetMachine* pClient, uint64_t nowMs);
    // True when the line may be logged; false when it was counted for the summary.
    static bool Allow(CLogSummariser& log, const char* szKind, CNetMachine* pClient, uint64_t nowMs);

    CNetMachines& m_Machines;
    tNetworkEventLimits m_Limits;
    CNetworkHandlers m_Handlers{true};
    // By connection, so a new client in a slot starts with a full allowance.
    CTokenBuckets<uint64_t> m_Allowances;
    CLogSummariser m_Warnings;
    CLogSummariser m_Drops;
};

} // namespace Corvane3D
