#include <gtest/gtest.h>

#include "ChatLimiter.h"

namespace {

TEST(ChatLimiter, BurstThenRateTellingOncePerEpisode)
{
    CChatLimiter limiter;
    limiter.SetLimits({3, 1.0});
    limiter.Reset(7);
    limiter.Reset(8);
    using V = CChatLimiter::eVerdict;
    const std::pair<uint64_t, V> steps[] = {
        {0, V::CHAT_ALLOWED}, {0, V::CHAT_ALLOWED}, {0, V::CHAT_ALLOWED},
        {0, V::CHAT_DROPPED_TELL}, {10, V::CHAT_DROPPED}, {500, V::CHAT_DROPPED},
        {1000, V::CHAT_ALLOWED}, {1000, V::CHAT_DROPPED}, // the steady rate, still not told again
        {5000, V::CHAT_ALLOWED},                          // refilled: a new episode may be told
        {5000, V::CHAT_ALLOWED}, {5000, V::CHAT_ALLOWED}, {5000, V::CHAT_DROPPED_TELL},
    };
    for (const auto& [time, verdict] : steps)
        EXPECT_EQ(limiter.Check(7, time), verdict) << "at " << time;
    // Another player's bucket is untouched; a newcomer in a slot starts afresh.
    EXPECT_EQ(limiter.Check(8, 5000), V::CHAT_ALLOWED);
    limiter.Reset(7);
    EXPECT_EQ(limiter.Check(7, 5000), V::CHAT_ALLOWED);
    // Slots outside the table (the console has none) are never limited.
    EXPECT_EQ(limiter.Check(-1, 0), V::CHAT_ALLOWED);
    EXPECT_EQ(limiter.Check(256, 0), V::CHAT_ALLOWED);
}

} // namespace
