// Counts failed remote-console logins per address and refuses an address that keeps guessing:
// after MAX_FAILURES wrong passwords within WINDOW_MS it is locked out for LOCK_MS.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

class CLoginThrottle
{
public:
    static constexpr uint32_t MAX_FAILURES = 5;
    static constexpr uint64_t WINDOW_MS = 60000;
    static constexpr uint64_t LOCK_MS = 60000;
    // Addresses tracked at once; a flood from many addresses evicts the stalest first.
    static constexpr size_t MAX_ADDRESSES = 4096;

    bool IsLocked(const std::string& address, uint64_t nowMs) const;
    // Failures of the address still inside the window.
    uint32_t CountRecentFailures(const std::string& address, uint64_t nowMs) const;
    // True when this failure started a lock-out.
    bool RecordFailure(const std::string& address, uint64_t nowMs);
    void RecordSuccess(const std::string& address) { m_Entries.erase(address); }
    size_t GetTrackedCount() const { return m_Entries.size(); }

private:
    struct tEntry
    {
        uint64_t m_rgFailures[MAX_FAILURES] = {}; // times of the recent failures, oldest first
        uint32_t m_uiCount = 0;
        uint64_t m_LockedUntil = 0;
        uint64_t m_LastSeen = 0;
    };

    tEntry& FindOrAdd(const std::string& address, uint64_t nowMs);
    void Prune(uint64_t nowMs);

    std::unordered_map<std::string, tEntry> m_Entries;
};
