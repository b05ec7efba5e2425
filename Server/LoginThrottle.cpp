#include "LoginThrottle.h"

#include <algorithm>

bool CLoginThrottle::IsLocked(const std::string& address, uint64_t nowMs) const
{
    auto it = m_Entries.find(address);
    return it != m_Entries.end() && it->second.m_LockedUntil > nowMs;
}

uint32_t CLoginThrottle::CountRecentFailures(const std::string& address, uint64_t nowMs) const
{
    auto it = m_Entries.find(address);
    if (it == m_Entries.end())
        return 0;
    const tEntry& entry = it->second;
    return uint32_t(std::count_if(entry.m_rgFailures, entry.m_rgFailures + entry.m_uiCount,
        [nowMs](uint64_t failure) { return nowMs - failure < WINDOW_MS; }));
}

bool CLoginThrottle::RecordFailure(const std::string& address, uint64_t nowMs)
{
    tEntry& entry = FindOrAdd(address, nowMs);
    entry.m_LastSeen = nowMs;
    if (entry.m_LockedUntil > nowMs)
        return false;
    // Forget failures that left the window, then note this one.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < entry.m_uiCount; ++i)
    {
        if (nowMs - entry.m_rgFailures[i] < WINDOW_MS)
            entry.m_rgFailures[kept++] = entry.m_rgFailures[i];
    }
    entry.m_uiCount = kept;
    entry.m_rgFailures[entry.m_uiCount++] = nowMs;
    if (entry.m_uiCount < MAX_FAILURES)
        return false;
    entry.m_uiCount = 0;
    entry.m_LockedUntil = nowMs + LOCK_MS;
    return true;
}

CLoginThrottle::tEntry& CLoginThrottle::FindOrAdd(const std::string& address, uint64_t nowMs)
{
    auto it = m_Entries.find(address);
    if (it != m_Entries.end())
        return it->second;
    if (m_Entries.size() >= MAX_ADDRESSES)
        Prune(nowMs);
    return m_Entries[address];
}

// Drops entries that no longer matter; if none, the unlocked one seen longest ago, so that
// addresses under a lock-out are the last to be forgotten.
void CLoginThrottle::Prune(uint64_t nowMs)
{
    for (auto it = m_Entries.begin(); it != m_Entries.end();)
    {
        bool bLocked = it->second.m_LockedUntil > nowMs;
        bool bRecent = nowMs - it->second.m_LastSeen < WINDOW_MS;
        if (!bLocked && !bRecent)
            it = m_Entries.erase(it);
        else
            ++it;
    }
    if (m_Entries.size() < MAX_ADDRESSES)
        return;
    auto stalest = std::min_element(m_Entries.begin(), m_Entries.end(), [nowMs](const auto& a, const auto& b) {
        bool bLockedA = a.second.m_LockedUntil > nowMs;
        bool bLockedB = b.second.m_LockedUntil > nowMs;
        if (bLockedA != bLockedB)
            return !bLockedA;
        return a.second.m_LastSeen < b.second.m_LastSeen;
    });
    m_Entries.erase(stalest);
}
