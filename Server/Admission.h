// Who may join: the connections that have not asked yet, the checks a join request passes in
// their fixed order, and the refusals. A refused or departing connection is closed once and
// whatever it still sends is dropped unread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Network/NetSystem.h"
#include "ServerSettings.h"

namespace Corvane3D {
class CNetMachines;
class Stream;
}
class CBanList;

// What an accepted join request asked for.
struct tJoinRequest
{
    std::string m_Address;
    std::string m_Name;
    uint8_t m_ucGame = 0;
    uint8_t m_ucGameVersion = 255;
};

class CAdmission
{
public:
    // A connection that has not asked to join by then is closed.
    static constexpr uint64_t ADMISSION_TIMEOUT_MS = 10000;

    CAdmission(Corvane3D::CNetCompatibilityShim& network, const tServerSettings& settings, CBanList& bans,
        const Corvane3D::CNetMachines& machines)
        : m_Network(network), m_Settings(settings), m_Bans(bans), m_Machines(machines)
    {
    }
    CAdmission(const CAdmission&) = delete;
    CAdmission& operator=(const CAdmission&) = delete;

    // Main thread, on the transport's connect event: logs the attempt and starts its clock.
    void OnConnect(const Corvane3D::tConnection& connection);
    // Main thread, on the transport's disconnect event: forgets the connection.
    void OnDisconnect(const Corvane3D::tConnection& connection);
    // True for connections being closed: their packets are not looked at.
    bool IsClosing(const Corvane3D::tConnection& connection) const { return m_Closing.count(connection) != 0; }
    // Runs the checks on a join request (packet 1); a refusal logs its reason, disconnects with
    // its code and returns false.
    bool Check(const Corvane3D::tConnection& connection, Corvane3D::Stream* pStream, int32_t iPlayerCount,
        tJoinRequest& request);
    // The connection became a client: it no longer waits.
    void Admitted(const Corvane3D::tConnection& connection) { m_Waiting.erase(connection); }
    // Disconnects with a reason, once; later packets from the connection are dropped.
    void Close(const Corvane3D::tConnection& connection, uint32_t reason);
    // Connections that never ask to join would otherwise hold a transport slot for good.
    void CloseSilentConnections(uint64_t nowMs);

private:
    bool Refuse(const Corvane3D::tConnection& connection, uint32_t reason);
    bool CheckPassword(Corvane3D::Stream* pStream) const;
    bool ReadName(Corvane3D::Stream* pStream, std::string& name) const;
    bool IsNameInUse(const std::string& name) const;

    Corvane3D::CNetCompatibilityShim& m_Network;
    const tServerSettings& m_Settings;
    CBanList& m_Bans;
    const Corvane3D::CNetMachines& m_Machines;
    // Connections that have not asked to join yet, with when they connected.
    std::unordered_map<Corvane3D::tConnection, uint64_t, Corvane3D::tConnectionHash> m_Waiting;
    std::unordered_set<Corvane3D::tConnection, Corvane3D::tConnectionHash> m_Closing;
};
