#include "RefusalThrottle.h"

bool CRefusalThrottle::IsBlocked(const std::string& address, uint64_t nowMs) const
{
    auto found = m_Records.find(address);
    return found != m_Records.end() && nowMs < found->second.m_BlockedUntilMs;
}

bool CRefusalThrottle::OnRefusal(const std::string& address, uint64_t nowMs)
{
    if (m_Records.size() >= MAX_ADDRESSES && m_Records.find(address) == m_Records.end())
        Forget(nowMs);
    tRecord& record = m_Records[address];
    if (record.m_uiRefusals == 0 || nowMs - record.m_WindowStartMs >= WINDOW_MS)
        record = tRecord{nowMs, 0, record.m_BlockedUntilMs};
    ++record.m_uiRefusals;
    if (record.m_uiRefusals <= BURST || nowMs < record.m_BlockedUntilMs)
        return false;
    record.m_BlockedUntilMs = nowMs + BLOCK_MS;
    record.m_uiRefusals = 0;
    return true;
}

// Records whose window and block are over say nothing any more.
void CRefusalThrottle::Forget(uint64_t nowMs)
{
    for (auto it = m_Records.begin(); it != m_Records.end();)
    {
        bool bOver = nowMs - it->second.m_WindowStartMs >= WINDOW_MS && nowMs >= it->second.m_BlockedUntilMs;
        it = bOver ? m_Records.erase(it) : std::next(it);
    }
}
