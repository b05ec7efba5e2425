// The check of clients' game files against reference files. No client speaks a protocol for
// it, so a listed reference cannot be checked: every client passes at once (a join must never
// wait for a reply that cannot come), and a server that lists references says so once.
#pragma once

class CServerConfiguration;
class CGameClient;

class CFileCheck
{
public:
    static constexpr const char* WARNING =
        "The anticheat entries in server.xml are ignored: the client file check is not supported";

    // Reads the anticheat container and warns once when it lists anything.
    void Configure(const CServerConfiguration& config);
    // Called when a client is admitted; the client has passed when this returns.
    void Start(CGameClient* pClient);

    bool HasReferences() const { return m_bHasReferences; }

private:
    bool m_bHasReferences = false;
    bool m_bWarned = false;
};
