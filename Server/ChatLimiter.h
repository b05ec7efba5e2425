// A per-player limit on chat lines and commands: a burst, then a steady rate. One player
// relaying thousands of lines a second would otherwise cost every listener bandwidth and the
// server its frames and its log.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ServerSettings.h"
#include "Engine/RateLimiter.h"

class CChatLimiter
{
public:
    static constexpr std::size_t SLOT_COUNT = 256;

    enum eVerdict
    {
        CHAT_ALLOWED,
        CHAT_DROPPED,
        // Dropped, and the first drop since the player was last within the limits: tell them.
        CHAT_DROPPED_TELL,
    };

    void SetLimits(const tChatLimits& limits) { m_Limits = limits; }
    const tChatLimits& GetLimits() const { return m_Limits; }
    // A new client takes the slot: a full burst and nothing told yet.
    void Reset(int32_t slot);
    // One chat line or command from the client in the slot.
    eVerdict Check(int32_t slot, uint64_t nowMs);

private:
    struct tSlot
    {
        Corvane3D::CRateLimiter m_Limiter;
        bool m_bTold = false;
    };

    tChatLimits m_Limits;
    std::array<tSlot, SLOT_COUNT> m_Slots;
};
