#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/OS.h"
#include "Engine/Threads.h"

using namespace Corvane3D;

namespace {

TEST(Signalable, AutoResetReturnsTrueOnce)
{
    Signalable automatic;
    automatic.SetAutoReset(true);
    automatic.Signal();
    EXPECT_TRUE(automatic.IsSignalled());
    EXPECT_FALSE(automatic.IsSignalled());

    Signalable manual;
    manual.Signal();
    EXPECT_TRUE(manual.IsSignalled());
    EXPECT_TRUE(manual.IsSignalled());
    manual.Reset();
    EXPECT_FALSE(manual.IsSignalled());
}

TEST(Thread, SecondStartFailsAndFirstKeepsRunning)
{
    std::atomic<bool> bRelease{false};
    std::atomic<int> iRuns{0};
    struct tState
    {
        std::atomic<bool>* pRelease;
        std::atomic<int>* pRuns;
    } state{&bRelease, &iRuns};
    CThreadCB thread(
        "TestThread",
        [](CThreadCB*, void* pUser) -> int {
            auto* pState = static_cast<tState*>(pUser);
            ++*pState->pRuns;
            while (!pState->pRelease->load())
                OS::SleepMilliseconds(1);
            return 42;
        },
        &state);
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Start());
    bRelease = true;
    EXPECT_EQ(thread.Join(), 42);
    EXPECT_EQ(iRuns.load(), 1);
    EXPECT_EQ(thread.Join(), 0);
}

TEST(PumpedEventLoop, ItemsQueuedWhileHandlingWaitForTheNextPass)
{
    CPumpedEventLoop loop([](void* pItem) { std::free(pItem); });
    struct tState
    {
        CPumpedEventLoop* pLoop;
        std::vector<std::string> handled;
    } state{&loop, {}};
    loop.Push(strdup("a"));
    loop.Push(strdup("b"));
    auto handler = [](void* pItem, void* pUser) {
        auto* pState = static_cast<tState*>(pUser);
        pState->handled.push_back(static_cast<const char*>(pItem));
        if (pState->handled.size() == 1)
            pState->pLoop->Push(strdup("c"));
    };
    loop.Pump(handler, &state);
    EXPECT_EQ(state.handled, (std::vector<std::string>{"a", "b"}));
    loop.Pump(handler, &state);
    EXPECT_EQ(state.handled, (std::vector<std::string>{"a", "b", "c"}));
    loop.Push(strdup("discarded"));
    loop.Clear();
    loop.Pump(handler, &state);
    EXPECT_EQ(state.handled.size(), 3u);
}

TEST(Clock, TicksStartNearZeroAndFollowTheCounter)
{
    OS::Initialise();
    EXPECT_LE(OS::GetTicks(), 5u);
    EXPECT_EQ(OS::GetPerformanceFrequency(), 1000000000ull);
    uint64_t before = OS::GetPerformanceCounter();
    OS::SleepMilliseconds(20);
    EXPECT_GE(OS::GetPerformanceCounter() - before, 20000000ull);
    EXPECT_GE(OS::GetTicks(), 20u);
}

} // namespace
