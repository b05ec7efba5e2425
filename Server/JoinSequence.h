// The join sequence: an admitted request becomes a client in the lowest free slot and is told
// everything it needs (console variables, its index, the HTTP address, game mode, server name,
// the client table); packet 3 completes the join; leaving frees the slot and tells everyone.
#pragma once

#include <cstdint>

#include "Network/NetSystem.h"
#include "ServerSettings.h"
#include "Engine/LogSummariser.h"

namespace Corvane3D {
class CNetMachine;
class CNetMachines;
class CVarSystem;
}
struct tJoinRequest;

class CJoinSequence
{
public:
    // What the sequence needs from the server that runs it; all called on the main thread.
    class IHooks
    {
    public:
        virtual ~IHooks() = default;
        // Makes the server's kind of client; never null.
        virtual Corvane3D::CNetMachine* NewMachine() = 0;
        // After the client took its slot, before it is sent anything.
        virtual void OnClientAdmitted(Corvane3D::CNetMachine* pClient) = 0;
        // During join completion: packet 9 with the started resources' client records.
        virtual void SendResourceList(Corvane3D::CNetMachine* pClient) = 0;
        // During join completion, after the resource list went out.
        virtual void OnClientJoined(Corvane3D::CNetMachine* pClient) = 0;
        // A client is about to leave; its slot is still taken.
        virtual void OnClientLeaving(Corvane3D::CNetMachine* pClient, uint32_t reason) = 0;
    };

    CJoinSequence(IHooks& hooks, Corvane3D::CNetCompatibilityShim& network, const tServerSettings& settings,
        Corvane3D::CNetMachines& machines, const Corvane3D::CVarSystem& cvars)
        : m_Hooks(hooks), m_Network(network), m_Settings(settings), m_Machines(machines), m_CVars(cvars)
    {
    }
    CJoinSequence(const CJoinSequence&) = delete;
    CJoinSequence& operator=(const CJoinSequence&) = delete;

    // The request passed admission: the client takes the lowest free slot and is told the rest.
    void Admit(const Corvane3D::tConnection& connection, const tJoinRequest& request);
    // Packet 3; a second one changes nothing.
    void CompleteJoin(Corvane3D::CNetMachine* pClient);
    // Frees the client's slot and tells everyone; nothing happens for a connection without a client.
    void Leave(const Corvane3D::tConnection& connection, uint32_t reason);

    // Occupied slots other than the console's.
    int32_t GetPlayerCount() const { return m_iPlayerCount; }
    // Once per frame: summaries of join and leave lines of addresses that churn.
    void FlushLog(uint64_t nowMs) { m_LogSummary.Flush(nowMs); }

private:
    void SendJoinInformation(Corvane3D::CNetMachine* pClient);
    void AnnounceNewcomer(Corvane3D::CNetMachine* pClient);
    void SendClientTable(Corvane3D::CNetMachine* pClient);

    IHooks& m_Hooks;
    Corvane3D::CNetCompatibilityShim& m_Network;
    const tServerSettings& m_Settings;
    Corvane3D::CNetMachines& m_Machines;
    const Corvane3D::CVarSystem& m_CVars;
    int32_t m_iPlayerCount = 0;
    Corvane3D::CLogSummariser m_LogSummary;
};
