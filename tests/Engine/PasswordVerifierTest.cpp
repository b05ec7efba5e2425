// Password checks run off the main thread and report back only through RunCompletions.
#include <gtest/gtest.h>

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
    ASSERT_TRUE(verifier.Verify("secret", stored.c_str(), [&](bool b) { results.push_back(b ? 1 : 0); }));
    ASSERT_TRUE(verifier.Verify("wrong", stored.c_str(), [&](bool b) { results.push_back(b ? 1 : 0); }));
    ASSERT_TRUE(verifier.Verify("secret", "not a hash", [&](bool b) { results.push_back(b ? 1 : 0); }));
    EXPECT_TRUE(results.empty()); // nothing runs behind the caller's back
    PumpUntil(verifier, results, 3);
    EXPECT_EQ(results, (std::vector<int>{1, 0, 0}));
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
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 10, 11}));
    // Finished suspect checks give their room back.
    EXPECT_TRUE(verifier.Verify("x", stored.c_str(), record(13), CPasswordVerifier::LANE_LATER));
}
