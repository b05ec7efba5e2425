// Keeps an address whose join requests are refused again and again from costing the server
// work: past a burst far above normal use its further connections are dropped unexamined for
// a while. Other addresses are not affected.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

class CRefusalThrottle
{
public:
    static constexpr uint32_t BURST = 50;
    static constexpr uint64_t WINDOW_MS = 10000;
    static constexpr uint64_t BLOCK_MS = 10000;
    // Addresses remembered at once; old windows are forgotten first.
    static constexpr size_t MAX_ADDRESSES = 4096;

    // True while the address's connections are dropped.
    bool IsBlocked(const std::string& address, uint64_t nowMs) const;
    // Counts one refusal; true when this one starts a block.
    bool OnRefusal(const std::string& address, uint64_t nowMs);

private:
    struct tRecord
    {
        uint64_t m_WindowStartMs = 0;
        uint32_t m_uiRefusals = 0;
        uint64_t m_BlockedUntilMs = 0;
    };
    void Forget(uint64_t nowMs);

    std::unordered_map<std::string, tRecord> m_Records;
};
