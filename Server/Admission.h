// Who may join: the connections that have not asked yet, the checks a join request passes in
// their fixed order (the password verified off the main thread), the refusals, and the quit
// packet. A refused or departing connection is closed once and whatever it still sends is
// dropped unread. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "ServerSettings.h"
#include "Engine/Context.h"
#include "Engine/LogSummariser.h"
#include "Engine/PasswordVerifier.h"
#include "Engine/TokenBuckets.h"
#include "Network/NetSystem.h"

namespace Corvane3D {
class CNetMachines;
class Stream;
}
class CBanList;
class CJoinSequence;
class CPacketRouter;
class CServerEvents;
struct tRoutedPacket;

// What an accepted join request asked for.
struct tJoinRequest
{
    std::string m_Address;
    std::string m_Name;
    uint8_t m_ucGame = 0;
    uint8_t m_ucGameVersion = 255;
    // Read before the password is verified, judged after it in the fixed order of the checks.
    bool m_bNameValid = false;
    bool m_bGameRead = false;
    // The candidate password while its check is queued; wiped once it was handed over.
    std::string m_Password;
};

class CAdmission
{
public:
    // A connection that has not asked to join by then is closed: real clients ask at once.
    static constexpr uint64_t ADMISSION_TIMEOUT_MS = 3000;
    // Connections not yet admitted, from all addresses together. When that many wait, the one
    // that connected first without asking to join makes room for the newcomer, so that
    // connections that never ask cannot keep the transport full for a new player.
    static constexpr size_t MAX_UNJOINED = 2048;
    // Connections waiting at once that count as a flood worth releasing memory after.
    static constexpr size_t FLOOD_SIZE = 256;
    // Disconnect data of a connection dropped while its address is throttled (what a lost
    // connection reports too).
    static constexpr uint32_t THROTTLED_REASON = 0;
    // An address refused far more often than anyone mistypes a password: past a burst of
    // refusals (coming back at the burst per window) its connections are dropped unexamined
    // for a while. Other addresses are not affected.
    static constexpr uint32_t REFUSAL_BURST = 50;
    static constexpr uint64_t REFUSAL_WINDOW_MS = 10000;
    static constexpr uint64_t REFUSAL_BLOCK_MS = 10000;
    // Password checks one address may have queued, so that it cannot make everyone else wait.
    static constexpr size_t MAX_CHECKS_PER_ADDRESS = 4;
    // Wrong passwords an address may give (coming back at that many per window) before its
    // further join requests are refused as wrong at once, without a check, for a while. An
    // address that asked for a check within the window waits behind the others' checks, unless
    // its password was right.
    static constexpr uint32_t WRONG_PASSWORD_BUDGET = 3;
    static constexpr uint64_t WRONG_PASSWORD_WINDOW_MS = 60000;
    static constexpr uint64_t WRONG_PASSWORD_BLOCK_MS = 60000;

    CAdmission(Corvane3D::CNetCompatibilityShim& network, const tServerSettings& settings, CBanList& bans,
        const Corvane3D::CNetMachines& machines, CJoinSequence& joins)
        : m_Network(network), m_Settings(settings), m_Bans(bans), m_Machines(machines), m_Joins(joins)
    {
    }
    CAdmission(const CAdmission&) = delete;
    CAdmission& operator=(const CAdmission&) = delete;

    // The join request (packet 1) and the quit packet (17).
    void RegisterPackets(CPacketRouter& router);
    // Where OnPlayerConnect is raised; null raises nothing.
    void SetEvents(CServerEvents* pEvents) { m_pEvents = pEvents; }

    // On the transport's connect event: logs the attempt, starts its clock and asks the
    // scripts; false when the attempt was refused and the connection is being closed.
    bool OnConnect(const Corvane3D::tConnection& connection);
    // On the transport's disconnect event: forgets the connection.
    void OnDisconnect(const Corvane3D::tConnection& connection);
    // Once per frame: password verdicts that came back, connections that never asked to join,
    // summaries of flooded log lines.
    void Process(uint64_t nowMs);
    // True for connections being closed: their packets are not looked at.
    bool IsClosing(const Corvane3D::tConnection& connection) const { return m_Closing.count(connection) != 0; }
    // Disconnects with a reason, once; later packets from the connection are dropped.
    void Close(const Corvane3D::tConnection& connection, uint32_t reason);
    // Join requests refused since start, by disconnect reason.
    const std::map<uint32_t, uint64_t>& GetRefusalCounts() const { return m_RefusalCounts; }

private:
    // Connections that never ask to join would otherwise hold a transport slot for good.
    void CloseSilentConnections(uint64_t nowMs);
    enum eCheck
    {
        CHECK_REFUSED,
        CHECK_PASSED,
        // The checks before the password passed; the password must be verified (off the main
        // thread), then Finish runs the rest.
        CHECK_NEEDS_PASSWORD,
    };
    // Runs the checks on a join request (packet 1) up to the password; a refusal logs its
    // reason, disconnects with its code and returns CHECK_REFUSED.
    eCheck Check(const Corvane3D::tConnection& connection, Corvane3D::Stream* pStream, int32_t iPlayerCount,
        tJoinRequest& request);
    // The checks after the password, with its verdict; false when refused.
    bool Finish(const Corvane3D::tConnection& connection, const tJoinRequest& request, bool bPasswordOk,
        int32_t iPlayerCount);
    // While a connection's password is checked, its further join requests are ignored.
    void SetPending(const Corvane3D::tConnection& connection, const std::string& address);
    void ClearPending(const Corvane3D::tConnection& connection);
    bool CanQueueCheck(const std::string& address) const;
    bool IsPending(const Corvane3D::tConnection& connection) const { return m_Pending.count(connection) != 0; }
    // Still waiting for admission (not admitted, closed or gone).
    bool IsWaiting(const Corvane3D::tConnection& connection) const { return m_Waiting.count(connection) != 0; }
    // No password check could be queued (too many in all, or for this address): dropped
    // without a reason, as a lost connection, since no refusal reason would be true.
    void DropBusy(const Corvane3D::tConnection& connection, const tJoinRequest& request);
    // Queues the password check; false when there was no room.
    bool QueuePasswordCheck(const Corvane3D::tConnection& connection, tJoinRequest& request);
    // Makes room for one more connection waiting to join; the operator hears of it once per
    // log window.
    void EvictOldestUnjoined();
    void WarnOfEvictions(uint64_t nowMs);
    // After a flood of connections: gives the memory its tables and the allocator held back.
    void ReleaseFloodMemory();
    // A wrong password counts against its address's budget.
    void CountWrongPassword(const std::string& address);
    // The connection became a client: it no longer waits.
    void Admitted(const Corvane3D::tConnection& connection) { m_Waiting.erase(connection); }
    void HandleConnectRequest(const tRoutedPacket& packet);
    enum eVerdict
    {
        VERDICT_RIGHT,
        VERDICT_WRONG,
        // Checked against a password that has since changed.
        VERDICT_STALE,
    };
    // The checked verdict in the light of the password now in force.
    eVerdict JudgeVerdict(bool bMatches, uint32_t generation) const;
    void FinishConnectRequest(const Corvane3D::tConnection& connection, const tJoinRequest& request, eVerdict verdict);
    void AdmitRequest(const Corvane3D::tConnection& connection, const tJoinRequest& request);
    void HandleQuit(const tRoutedPacket& packet);
    bool Refuse(const Corvane3D::tConnection& connection, const std::string& address, uint32_t reason);
    void CountRefusal(const Corvane3D::tConnection& connection, const std::string& address);
    // Writes a line about an address unless a flood of its kind is being summarised.
    void LogAbout(const char* szKind, const std::string& address, Corvane3D::eLogType type, const char* szFormat,
        const char* szSubject);
    bool ReadPassword(Corvane3D::Stream* pStream, std::string& password) const;
    bool ReadName(Corvane3D::Stream* pStream, std::string& name) const;
    bool IsNameInUse(const std::string& name) const;

    Corvane3D::CNetCompatibilityShim& m_Network;
    const tServerSettings& m_Settings;
    CBanList& m_Bans;
    const Corvane3D::CNetMachines& m_Machines;
    CJoinSequence& m_Joins;
    CServerEvents* m_pEvents = nullptr;
    Corvane3D::CPasswordVerifier m_PasswordVerifier;
    // Connections that have not asked to join yet, with when they connected.
    std::unordered_map<Corvane3D::tConnection, uint64_t, Corvane3D::tConnectionHash> m_Waiting;
    // The same in the order they connected; entries that left since are skipped when met.
    std::deque<std::pair<uint64_t, Corvane3D::tConnection>> m_WaitingOrder;
    // The most connections that waited at once since memory was last released.
    size_t m_PeakWaiting = 0;
    // Connections closed to make room since the last warning about it, and when that was.
    uint64_t m_Evicted = 0;
    uint64_t m_EvictionWarnedMs = 0;
    std::unordered_set<Corvane3D::tConnection, Corvane3D::tConnectionHash> m_Closing;
    // Connections whose password is being checked, with their address.
    std::unordered_map<Corvane3D::tConnection, std::string, Corvane3D::tConnectionHash> m_Pending;
    std::unordered_map<std::string, size_t> m_PendingPerAddress;
    Corvane3D::CTokenBuckets<std::string> m_Refusals{Corvane3D::tTokenBucketLimits{REFUSAL_BURST,
        REFUSAL_BURST * 1000.0 / REFUSAL_WINDOW_MS, REFUSAL_BLOCK_MS, 4096, true}};
    Corvane3D::CTokenBuckets<std::string> m_WrongPasswords{Corvane3D::tTokenBucketLimits{WRONG_PASSWORD_BUDGET - 1,
        WRONG_PASSWORD_BUDGET * 1000.0 / WRONG_PASSWORD_WINDOW_MS, WRONG_PASSWORD_BLOCK_MS, 4096, true}};
    // One password check per address per window goes in the first lane; a right password
    // gives the address its place back.
    Corvane3D::CTokenBuckets<std::string> m_PasswordAttempts{
        Corvane3D::tTokenBucketLimits{1, 1000.0 / WRONG_PASSWORD_WINDOW_MS, 0, 4096, true}};
    Corvane3D::CLogSummariser m_LogSummary;
    std::map<uint32_t, uint64_t> m_RefusalCounts;
};
