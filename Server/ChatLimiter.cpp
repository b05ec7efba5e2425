#include "ChatLimiter.h"

using namespace Corvane3D;

void CChatLimiter::Reset(int32_t slot)
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= SLOT_COUNT)
        return;
    m_Slots[static_cast<std::size_t>(slot)] = tSlot{CRateLimiter(m_Limits.m_uiBurst, m_Limits.m_dRatePerSecond), false};
}

CChatLimiter::eVerdict CChatLimiter::Check(int32_t slot, uint64_t nowMs)
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= SLOT_COUNT)
        return CHAT_ALLOWED;
    tSlot& state = m_Slots[static_cast<std::size_t>(slot)];
    // Once the bucket has refilled the player is within the limits again and may be told anew.
    if (state.m_bTold && state.m_Limiter.IsFull(nowMs))
        state.m_bTold = false;
    if (state.m_Limiter.Take(nowMs))
        return CHAT_ALLOWED;
    if (state.m_bTold)
        return CHAT_DROPPED;
    state.m_bTold = true;
    return CHAT_DROPPED_TELL;
}
