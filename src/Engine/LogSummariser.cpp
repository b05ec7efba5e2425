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

CLogSummariser::CLogSummariser(uint32_t burst, uint64_t windowMs) : m_uiBurst(burst), m_WindowMs(windowMs) {}

bool CLogSummariser::Allow(const char* szKind, const std::string& address, uint64_t nowMs)
{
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
        return true;
    }
    ++window.m_HeldBack;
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

} // namespace Corvane3D
