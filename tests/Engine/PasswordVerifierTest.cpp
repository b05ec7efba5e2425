// Password checks run off the main thread and report back only through RunCompletions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "Engine/Password.h"
#include "Engine/PasswordVerifier.h"

using namespace Corvane3D;

namespace {

std::string Hash(const char* szPassword)
{
    char szHash[PASSWORD_HASH_SIZE] = {};
    size_t length = 0;
    EXPECT_TRUE(HashPassword(szPassword, szHash, length));
    return szHash;
}

// Runs completions until `count` have arrived or five seconds passed.
void PumpUntil(CPasswordVerifier& verifier, const std::vector<int>& results, size_t count)
{
    for (int i = 0; i < 500 && results.size() < count; ++i)
    {
        verifier.RunCompletions();
        if (results.size() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

TEST(PasswordVerifier, ResultsArriveOnlyThroughRunCompletions)
{
    const std::string stored = Hash("secret");
    CPasswordVerifier verifier;
    std::vector<int> results;
    // Each result is tagged with its check (tens for the check, one for a match): the first
    // lane is served newest first.
    ASSERT_TRUE(verifier.Verify("secret", stored.c_str(), [&](bool b) { results.push_back(10 + (b ? 1 : 0)); }));
    ASSERT_TRUE(verifier.Verify("wrong", stored.c_str(), [&](bool b) { results.push_back(20 + (b ? 1 : 0)); }));
    ASSERT_TRUE(verifier.Verify("secret", "not a hash", [&](bool b) { results.push_back(30 + (b ? 1 : 0)); }));
    EXPECT_TRUE(results.empty()); // nothing runs behind the caller's back
    PumpUntil(verifier, results, 3);
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<int>{11, 20, 30}));
    EXPECT_EQ(verifier.GetPendingCount(), 0u);
}

TEST(PasswordVerifier, RefusesBeyondItsBound)
{
    const std::string stored = Hash("secret");
    CPasswordVerifier verifier(2);
    int done = 0;
    EXPECT_TRUE(verifier.Verify("a", stored.c_str(), [&](bool) { ++done; }));
    EXPECT_TRUE(verifier.Verify("b", stored.c_str(), [&](bool) { ++done; }));
    EXPECT_FALSE(verifier.Verify("c", stored.c_str(), [&](bool) { ++done; }));
    EXPECT_FALSE(verifier.Verify("d", stored.c_str(), nullptr));
}

TEST(PasswordVerifier, DestroyingWithChecksPendingDropsThem)
{
    const std::string stored = Hash("secret");
    int done = 0;
    {
        CPasswordVerifier verifier;
        for (int i = 0; i < 8; ++i)
            verifier.Verify("x", stored.c_str(), [&](bool) { ++done; });
    }
    EXPECT_EQ(done, 0);
}

// When all room is taken, a newcomer in the first lane drops the oldest check waiting there.
TEST(PasswordVerifier, NewcomerMakesRoomByDroppingTheOldestWaitingCheck)
{
    const std::string stored = Hash("secret");
    CPasswordVerifier verifier(3);
    std::vector<int> done;
    std::vector<int> dropped;
    auto queue = [&](int id, const char* szCandidate) {
        return verifier.Verify(szCandidate, stored.c_str(), [&done, id](bool) { done.push_back(id); },
            CPasswordVerifier::LANE_FIRST, [&dropped, id] { dropped.push_back(id); });
    };
    ASSERT_TRUE(queue(1, "x"));
    ASSERT_TRUE(queue(2, "x"));
    ASSERT_TRUE(queue(3, "x"));
    ASSERT_TRUE(queue(4, "secret"));
    for (int i = 0; i < 500 && done.size() + dropped.size() < 4; ++i)
    {
        verifier.RunCompletions();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(dropped.size(), 1u);
    EXPECT_EQ(done.size(), 3u);
    EXPECT_NE(std::find(done.begin(), done.end(), 4), done.end());
}

// Callers under suspicion wait behind everyone else and never take all of the room.
TEST(PasswordVerifier, SuspectChecksWaitBehindOthersAndHoldHalfTheRoom)
{
    const std::string stored = Hash("secret");
    CPasswordVerifier verifier(5);
    std::vector<int> order;
    auto record = [&](int id) { return [&order, id](bool) { order.push_back(id); }; };
    // A check takes tens of milliseconds: all of these are queued while the first one runs.
    ASSERT_TRUE(verifier.Verify("x", stored.c_str(), record(1)));
    ASSERT_TRUE(verifier.Verify("x", stored.c_str(), record(10), CPasswordVerifier::LANE_LATER));
    ASSERT_TRUE(verifier.Verify("x", stored.c_str(), record(11), CPasswordVerifier::LANE_LATER));
    EXPECT_FALSE(verifier.Verify("x", stored.c_str(), record(12), CPasswordVerifier::LANE_LATER));
    ASSERT_TRUE(verifier.Verify("secret", stored.c_str(), record(2)));
    ASSERT_TRUE(verifier.Verify("secret", stored.c_str(), record(3)));
    for (int i = 0; i < 500 && order.size() < 5; ++i)
    {
        verifier.RunCompletions();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The first lane goes newest first; the suspect lane in order, after it.
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(std::vector<int>(order.begin() + 3, order.end()), (std::vector<int>{10, 11}));
    EXPECT_LT(std::find(order.begin(), order.end(), 3), std::find(order.begin(), order.end(), 2));
    // Finished suspect checks give their room back.
    EXPECT_TRUE(verifier.Verify("x", stored.c_str(), record(13), CPasswordVerifier::LANE_LATER));
}
