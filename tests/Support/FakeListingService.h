// A stand-in for the server-listing service: a WebSocket listener speaking the listing
// sub-protocol on loopback, served by its own thread, recording every message it receives.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

class CFakeListingService
{
public:
    CFakeListingService();
    ~CFakeListingService();

    uint16_t GetPort() const { return m_usPort; }
    // Messages received so far, in order, over every connection.
    std::vector<std::string> GetMessages();
    // Waits until at least count messages arrived; false on time-out.
    bool WaitForMessages(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until this many connections were accepted in all.
    bool WaitForConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    int GetConnectionsAccepted();
    std::string GetLastUserAgent();
    void SendToAll(const std::string& message);
    // Closes every connection, as a service that restarts would.
    void DropAll();

private:
    class CEndpoint;
    std::unique_ptr<CEndpoint> m_pEndpoint;
    std::mutex m_Mutex;
    std::thread m_Thread;
    std::atomic<bool> m_bStop{false};
    uint16_t m_usPort = 0;
};

// Helpers to read listing messages: compact integers and strings from a position.
bool ReadListingCompact(const std::string& message, size_t& position, uint32_t& value);
bool ReadListingString(const std::string& message, size_t& position, std::string& text);
