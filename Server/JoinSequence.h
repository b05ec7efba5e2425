// The join sequence: an admitted request becomes a client in the lowest free slot and is told
// everything it needs (console variables, its index, the HTTP address, game mode, server name,
// the client table); packet 3 completes the join; leaving frees the slot and tells everyone.
// The services that follow the clients hear of it through the server's listeners.
#pragma once

#include <cstdint>
#include <functional>

#include "Network/NetSystem.h"
#include "ServerListeners.h"
#include "ServerSettings.h"
#include "Engine/LogSummariser.h"

namespace Corvane3D {
class CNetMachine;
class CNetMachines;
class CVarSystem;
}
struct tJoinRequest;
class CPacketRouter;

class CJoinSequence
{
public:
    // What the sequence needs from the server that runs it; all called on the main thread.
    struct tHooks
    {
        // Makes the server's kind of client; never null.
        std::function<Corvane3D::CNetMachine*()> m_NewMachine;
        // After the client took its slot, before it is sent anything.
        std::function<void(Corvane3D::CNetMachine* pClient)> m_OnAdmitted;
        // During join completion: packet 9 with the started resources' client records.
        std::function<void(Corvane3D::CNetMachine* pClient)> m_SendResourceList;
        // During join completion, after the resource list went out.
        std::function<void(Corvane3D::CNetMachine* pClient)> m_OnJoined;
        // A client is about to leave; its slot is still taken.
        std::function<void(Corvane3D::CNetMachine* pClient, uint32_t reason)> m_OnLeaving;
    };

    CJoinSequence(tHooks hooks, Corvane3D::CNetCompatibilityShim& network, const tServerSettings& settings,
        Corvane3D::CNetMachines& machines, const Corvane3D::CVarSystem& cvars, CServerListeners& listeners)
        : m_Hooks(std::move(hooks)), m_Network(network), m_Settings(settings), m_Machines(machines), m_CVars(cvars),
          m_Listeners(listeners)
    {
    }
    CJoinSequence(const CJoinSequence&) = delete;
    CJoinSequence& operator=(const CJoinSequence&) = delete;

    // Join completion (packet 3) and the element-creation switch (packet 35).
    void RegisterPackets(CPacketRouter& router);

    // The request passed admission: the client takes the lowest free slot and is told the rest.
    void Admit(const Corvane3D::tConnection& connection, const tJoinRequest& request);
    // Packet 3; a second one changes nothing.
    void CompleteJoin(Corvane3D::CNetMachine* pClient);
    // Frees the client's slot and tells everyone; nothing happens for a connection without a client.
    void Leave(const Corvane3D::tConnection& connection, uint32_t reason);

    // A server text (packet 31 with the server name, 18 with the game mode) to one client, or
    // to everyone when pTo is null.
    void SendServerText(uint32_t packetId, const char* szText, Corvane3D::CNetMachine* pTo);

    // Occupied slots other than the console's.
    int32_t GetPlayerCount() const { return m_iPlayerCount; }
    // Once per frame: summaries of join and leave lines of addresses that churn.
    void FlushLog(uint64_t nowMs) { m_LogSummary.Flush(nowMs); }

private:
    void SendJoinInformation(Corvane3D::CNetMachine* pClient);
    void AnnounceNewcomer(Corvane3D::CNetMachine* pClient);
    void SendClientTable(Corvane3D::CNetMachine* pClient);

    tHooks m_Hooks;
    Corvane3D::CNetCompatibilityShim& m_Network;
    const tServerSettings& m_Settings;
    Corvane3D::CNetMachines& m_Machines;
    const Corvane3D::CVarSystem& m_CVars;
    CServerListeners& m_Listeners;
    int32_t m_iPlayerCount = 0;
    Corvane3D::CLogSummariser m_LogSummary;
};
