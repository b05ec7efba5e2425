// The remote console: a WebSocket listener on which an administrator logs in with the console
// password and runs console lines, reading their output. Polled from the main loop, so every
// command runs on the main thread like one typed at the console.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "Engine/TokenBuckets.h"
#include "Engine/Context.h"
#include "Engine/PasswordVerifier.h"
#include "Network/WebConnection.h"

namespace Corvane3D {
class CCommandHandlers;
}

class CRConServer : public Corvane3D::WebConnection
{
public:
    static constexpr size_t MAX_CONNECTIONS = 32;
    // Connections of one address that have not logged in yet; more are closed at once, so one
    // address cannot take every slot and lock the administrator out.
    static constexpr size_t MAX_UNAUTHENTICATED_PER_ADDRESS = 4;
    // A connection that has not logged in by then is closed.
    static constexpr int LOGIN_TIME_LIMIT_SECONDS = 10;
    static constexpr const char* SUBPROTOCOL = "rcon";
    // An address that keeps guessing: this many wrong passwords in a row (one forgiven every
    // LOGIN_FORGIVE_MS) lock its logins out for LOGIN_LOCK_MS.
    static constexpr uint32_t MAX_LOGIN_FAILURES = 5;
    static constexpr uint64_t LOGIN_FORGIVE_MS = 15000;
    static constexpr uint64_t LOGIN_LOCK_MS = 60000;

    // Ordinary HTTP requests on the port are answered from documentRoot.
    CRConServer(Corvane3D::CCommandHandlers& commands, const std::string& documentRoot);
    ~CRConServer() override;

    // The stored password hash; empty means none, and then no login succeeds.
    void SetPasswordHash(const std::string& hash) { m_PasswordHash = hash; }
    // Binds the port on every interface (or szInterface); false when it cannot be bound.
    bool Start(uint16_t port, const char* szInterface = nullptr);
    // Main thread, once per frame: network events without waiting, then finished login checks.
    void Process();

    // One line of output to one connection.
    void SendOutput(Corvane3D::WebConnectionId id, Corvane3D::eLogType type, const char* szText);
    size_t GetPendingLogins() const { return m_Verifier.GetPendingCount(); }

    void ProcessPacket(Corvane3D::WebConnectionId id, uint32_t packetId, Corvane3D::Stream* pStream) override;
    void OnPlayerConnect(Corvane3D::WebConnectionId id) override;
    void OnPlayerDisconnect(Corvane3D::WebConnectionId id) override;

protected:
    int HandleHttpRequest(lws* pWsi, const char* szUri) override;

private:
    struct tSession
    {
        std::string m_Address;
        bool m_bAuthenticated = false;
        bool m_bLoginPending = false;
    };

    // Sessions of the address that match the predicate.
    template <typename Predicate>
    size_t CountSessions(const std::string& address, Predicate predicate) const
    {
        size_t count = 0;
        for (const auto& entry : m_Sessions)
            count += entry.second.m_Address == address && predicate(entry.second) ? 1 : 0;
        return count;
    }
    // True when the address may start a password check: not locked out, and no other check
    // of its in flight, so parallel logins cannot test more guesses than the lock-out allows.
    bool MayTryLogin(const std::string& address) const;

    void HandleLogin(Corvane3D::WebConnectionId id, Corvane3D::Stream* pStream);
    void CompleteLogin(Corvane3D::WebConnectionId id, const std::string& address, bool bMatches);
    void HandleCommand(Corvane3D::WebConnectionId id, Corvane3D::Stream* pStream);
    void SendLoginResult(Corvane3D::WebConnectionId id, bool bAccepted);

    Corvane3D::CCommandHandlers& m_Commands;
    std::string m_DocumentRoot;
    std::string m_PasswordHash;
    std::unordered_map<Corvane3D::WebConnectionId, tSession> m_Sessions;
    // Wrong passwords per address: the take that finds no token left starts the lock-out.
    Corvane3D::CTokenBuckets<std::string> m_LoginFailures{Corvane3D::tTokenBucketLimits{MAX_LOGIN_FAILURES - 1,
        1000.0 / LOGIN_FORGIVE_MS, LOGIN_LOCK_MS, 4096, true}};
    // Last, so it goes first: its destructor drops completions that point back here.
    Corvane3D::CPasswordVerifier m_Verifier;
};

// Command output while a remote console line runs: every line goes to that one connection.
class CRConLogger : public Corvane3D::Logger
{
public:
    CRConLogger(CRConServer& server, Corvane3D::WebConnectionId id) : m_Server(server), m_Id(id) {}
    void Log(Corvane3D::eLogType type, const char* szText) override { m_Server.SendOutput(m_Id, type, szText); }

private:
    CRConServer& m_Server;
    Corvane3D::WebConnectionId m_Id;
};
