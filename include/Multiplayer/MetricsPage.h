// The text of the metrics page and who may read it. The main thread publishes a new text about
// once a second; the HTTP thread copies it out under the lock and never sees server state.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace Corvane3D {

class CMetricsPage
{
public:
    // Before the HTTP server starts: the addresses that may read the page, as the peer's
    // numeric text ("127.0.0.1", "::1"). IPv4 peers seen through an IPv6 socket match too.
    void SetAllowedAddresses(std::vector<std::string> addresses) { m_Allowed = std::move(addresses); }
    bool IsAllowed(const char* szAddress) const;

    // Main thread.
    void Publish(std::string text);
    // Any thread: a copy, so the lock is not held while the page is sent.
    std::string Read() const;

private:
    std::vector<std::string> m_Allowed;
    mutable std::mutex m_Mutex;
    std::string m_Text;
};

// Splits a setting's text at spaces and commas.
std::vector<std::string> SplitAddressList(const std::string& text);

} // namespace Corvane3D
