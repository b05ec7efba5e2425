#include "ChatLimiter.h"

using namespace Corvane3D;

void CChatLimiter::SetLimits(const tChatLimits& limits)
{
    m_Limits = limits;
    m_Buckets.SetLimits(tTokenBucketLimits{static_cast<double>(limits.m_uiBurst), limits.m_dRatePerSecond, 0,
        SLOT_COUNT, true});
}

void CChatLimiter::Reset(int32_t slot)
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= SLOT_COUNT)
        return;
    m_Buckets.Forget(slot);
    m_rgbTold[static_cast<std::size_t>(slot)] = false;
}

CChatLimiter::eVerdict CChatLimiter::Check(int32_t slot, uint64_t nowMs)
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= SLOT_COUNT)
        return CHAT_ALLOWED;
    bool& bTold = m_rgbTold[static_cast<std::size_t>(slot)];
    // Once the bucket has refilled the player is within the limits again and may be told anew.
    if (bTold && m_Buckets.IsFull(slot, nowMs))
        bTold = false;
    if (m_Buckets.Take(slot, nowMs) == TOKEN_TAKEN)
        return CHAT_ALLOWED;
    if (bTold)
        return CHAT_DROPPED;
    bTold = true;
    return CHAT_DROPPED_TELL;
}
