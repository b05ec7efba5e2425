// IPv4 addresses whose connection requests are dropped until a time, set by the main thread and
// read by the network thread before the transport spends any work on a request. Locked; the
// number of addresses held at once is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Corvane3D {

class CAddressBlocks
{
public:
    static constexpr size_t MAX_ADDRESSES = 4096;

    // host in network byte order, as the transport reads it. A full table first forgets
    // blocks that ended; when none did, the new block is not kept.
    void Block(uint32_t host, uint64_t untilMs)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Until.size() >= MAX_ADDRESSES && m_Until.count(host) == 0)
        {
            for (auto it = m_Until.begin(); it != m_Until.end();)
                it = it->second <= m_LastSeenMs ? m_Until.erase(it) : std::next(it);
            if (m_Until.size() >= MAX_ADDRESSES)
                return;
        }
        m_Until[host] = untilMs;
    }

    bool IsBlocked(uint32_t host, uint64_t nowMs)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_LastSeenMs = nowMs;
        auto found = m_Until.find(host);
        if (found == m_Until.end())
            return false;
        if (nowMs < found->second)
            return true;
        m_Until.erase(found);
        return false;
    }

private:
    std::mutex m_Mutex;
    std::unordered_map<uint32_t, uint64_t> m_Until;
    uint64_t m_LastSeenMs = 0;
};

} // namespace Corvane3D
