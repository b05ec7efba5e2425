// A token bucket: a burst of actions at once, then a steady rate. Time is passed in, so the
// owner decides which clock counts and tests need no sleeps.
#pragma once

#include <cstdint>

namespace Corvane3D {

class CRateLimiter
{
public:
    // burst: actions allowed at once (at least 1); ratePerSecond: how fast they come back.
    CRateLimiter(uint32_t burst = 1, double ratePerSecond = 1.0);

    // True (and one action is taken) when the bucket holds one; false leaves it as it was.
    bool Take(uint64_t nowMs);
    // True when the bucket has refilled completely: the owner is back within its limits.
    bool IsFull(uint64_t nowMs);

private:
    void Refill(uint64_t nowMs);

    double m_dCapacity;
    double m_dRatePerMs;
    double m_dTokens;
    uint64_t m_LastMs = 0;
    bool m_bStarted = false;
};

} // namespace Corvane3D
