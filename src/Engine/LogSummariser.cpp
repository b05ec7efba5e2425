#include "Engine/LogSummariser.h"

#include "Engine/Context.h"

namespace Corvane3D {

namespace {
const char* const OTHER_ADDRESSES = "other addresses";
}

std::string GroupThousands(uint64_t value)
{
    std::string digits = std::to_string(value);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i)
    {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

CLogSummariser::CLogSummariser(uint32_t burst, uint64_t windowMs, uint32_t kindBurst)
    : m_uiBurst(burst), m_WindowMs(windowMs), m_uiKindBurst(kindBurst)
{
}

bool CLogSummariser::Allow(const char* szKind, const std::string& address, uint64_t nowMs)
{
    if (!AllowKind(szKind, address, nowMs))
        return false;
    Key key(szKind, address);
    auto found = m_Windows.find(key);
    if (found == m_Windows.end() && m_Windows.size() >= MAX_ENTRIES)
        found = m_Windows.find(key = Key(szKind, OTHER_ADDRESSES));
    if (found == m_Windows.end())
        found = m_Windows.emplace(key, tWindow{nowMs, 0, 0}).first;
    tWindow& window = found->second;
    if (nowMs - window.m_StartMs >= m_WindowMs)
    {
        Summarise(key, window);
        window = tWindow{nowMs, 0, 0};
    }
    if (window.m_uiLines < m_uiBurst)
    {
        ++window.m_uiLines;
        ++m_Kinds[szKind].m_uiLines;
        return true;
    }
    ++window.m_HeldBack;
    return false;
}

// Only written lines count towards the kind's burst, so a flood from one address cannot hide
// the first lines about others; the addresses held back are remembered up to the entry limit.
bool CLogSummariser::AllowKind(const char* szKind, const std::string& address, uint64_t nowMs)
{
    auto found = m_Kinds.find(szKind);
    if (found == m_Kinds.end())
        found = m_Kinds.emplace(szKind, tKindWindow{{nowMs, 0, 0}, {}}).first;
    tKindWindow& window = found->second;
    if (nowMs - window.m_StartMs >= m_WindowMs)
    {
        SummariseKind(found->first, window);
        window = tKindWindow{{nowMs, 0, 0}, {}};
    }
    if (window.m_uiLines < m_uiKindBurst)
        return true;
    ++window.m_HeldBack;
    if (window.m_Addresses.size() < MAX_ENTRIES)
        window.m_Addresses.insert(address);
    return false;
}

void CLogSummariser::Flush(uint64_t nowMs)
{
    for (auto it = m_Windows.begin(); it != m_Windows.end();)
    {
        if (nowMs - it->second.m_StartMs < m_WindowMs)
        {
            ++it;
            continue;
        }
        Summarise(it->first, it->second);
        it = m_Windows.erase(it);
    }
    for (auto it = m_Kinds.begin(); it != m_Kinds.end();)
    {
        if (nowMs - it->second.m_StartMs < m_WindowMs)
        {
            ++it;
            continue;
        }
        SummariseKind(it->first, it->second);
        it = m_Kinds.erase(it);
    }
}

void CLogSummariser::Summarise(const Key& key, const tWindow& window) const
{
    if (window.m_HeldBack == 0)
        return;
    if (Context* pContext = Context::Get())
        pContext->LogWarn("%s: \xE2\x80\xA6 and %s more from %s in the last %llu s", key.first.c_str(),
            GroupThousands(window.m_HeldBack).c_str(), key.second.c_str(),
            static_cast<unsigned long long>(m_WindowMs / 1000));
}


void CLogSummariser::SummariseKind(const std::string& kind, const tKindWindow& window) const
{
    if (window.m_HeldBack == 0)
        return;
    std::string addresses = GroupThousands(window.m_Addresses.size());
    if (window.m_Addresses.size() >= MAX_ENTRIES)
        addresses = "at least " + addresses;
    if (Context* pContext = Context::Get())
        pContext->LogWarn("%s: \xE2\x80\xA6 and %s more from %s addresses in the last %llu s", kind.c_str(),
            GroupThousands(window.m_HeldBack).c_str(), addresses.c_str(),
            static_cast<unsigned long long>(m_WindowMs / 1000));
}

} // namespace Corvane3D
