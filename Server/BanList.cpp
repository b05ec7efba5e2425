#include "BanList.h"

void CBanList::Ban(const std::string& address, uint32_t durationMs, uint64_t nowMs)
{
    m_Bans[address] = durationMs == 0 ? 0 : nowMs + durationMs;
}

bool CBanList::Unban(const std::string& address)
{
    return m_Bans.erase(address) != 0;
}

bool CBanList::IsBanned(const std::string& address, uint64_t nowMs)
{
    auto it = m_Bans.find(address);
    if (it == m_Bans.end())
        return false;
    if (it->second == 0 || nowMs < it->second)
        return true;
    m_Bans.erase(it);
    return false;
}
