// A per-player limit on chat lines and commands: a burst, then a steady rate. One player
// relaying thousands of lines a second would otherwise cost every listener bandwidth and the
// server its frames and its log.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ServerSettings.h"
#include "Engine/TokenBuckets.h"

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

    void SetLimits(const tChatLimits& limits);
    const tChatLimits& GetLimits() const { return m_Limits; }
    // A new client takes the slot: a full burst and nothing told yet.
    void Reset(int32_t slot);
    // One chat line or command from the client in the slot.
    eVerdict Check(int32_t slot, uint64_t nowMs);

private:
    tChatLimits m_Limits;
    // Per client slot, so that players behind one address keep their own budgets.
    Corvane3D::CTokenBuckets<int32_t> m_Buckets;
    // Whether the player in the slot was told of this episode of drops.
    std::array<bool, SLOT_COUNT> m_rgbTold = {};
};
