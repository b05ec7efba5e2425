#include "Engine/RateLimiter.h"

#include <algorithm>

namespace Corvane3D {

CRateLimiter::CRateLimiter(uint32_t burst, double ratePerSecond)
    : m_dCapacity(std::max<uint32_t>(burst, 1)), m_dRatePerMs(std::max(ratePerSecond, 0.0) / 1000.0),
      m_dTokens(m_dCapacity)
{
}

void CRateLimiter::Refill(uint64_t nowMs)
{
    if (!m_bStarted)
    {
        m_bStarted = true;
        m_LastMs = nowMs;
        return;
    }
    // A clock that goes backwards gives nothing back and takes nothing away.
    if (nowMs <= m_LastMs)
        return;
    m_dTokens = std::min(m_dCapacity, m_dTokens + static_cast<double>(nowMs - m_LastMs) * m_dRatePerMs);
    m_LastMs = nowMs;
}

bool CRateLimiter::Take(uint64_t nowMs)
{
    Refill(nowMs);
    if (m_dTokens < 1.0)
        return false;
    m_dTokens -= 1.0;
    return true;
}

bool CRateLimiter::IsFull(uint64_t nowMs)
{
    Refill(nowMs);
    return m_dTokens >= m_dCapacity;
}

} // namespace Corvane3D
