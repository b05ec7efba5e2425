// Timers advanced frame by frame and key binds dispatched, with held functions standing in
// for script callbacks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/ArgumentKinds.h"
#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Scripting.h"
#include "NullEngine.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/Resource.h"
#include "Scripting/TimerHandlers.h"

using namespace Corvane3D;

namespace {

// Two resources without a manager: the services key their work by them and count their
// script time on them.
CResource* const RESOURCE_A = new CResource(nullptr, "a");
CResource* const RESOURCE_B = new CResource(nullptr, "b");

class ScriptServices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Context.MakeCurrent();
        m_pVM = new CNullVM(&m_Scripting);
        m_Scripting.AddVM(m_pVM);
        m_pEnvironment = std::make_unique<CNullEnvironment>(m_pVM);
        m_Timers.RegisterFunctions(&m_Scripting);
        m_Binds.RegisterFunctions(&m_Scripting);
    }

    Strong<CFunction> Function(std::function<void(CArgumentArray*)> body)
    {
        return Strong<CFunction>::Adopt(new CLambdaFunction(&m_Scripting, m_pEnvironment.get(),
            [body](CArgumentArray* pArguments, CReturnValue*) { body(pArguments); }));
    }

    // Calls a global native as a script of pResource would; its first result.
    Strong<CArgument> CallGlobal(const char* szName, CResource* pResource,
        const std::function<void(CArgumentArray&)>& fill)
    {
        Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        fill(*pArguments);
        CNativeState state(&m_Scripting, pArguments.Get(), pResource);
        ReflectedFunction* pFunction = m_Scripting.m_Global.GetFunction(szName);
        m_bLastOk = pFunction->Call(&state, static_cast<int32_t>(pArguments->GetCount()));
        return Strong<CArgument>(state.GetReturnArgument());
    }

    Strong<CArgument> SetTimer(const char* szName, CFunction* pFunction, uint32_t uDelay, CResource* pResource = nullptr)
    {
        return CallGlobal(szName, pResource, [&](CArgumentArray& a) {
            a.Append(new CArgumentFunction(pFunction));
            if (std::string(szName) != "setImmediate")
                a.AddNumber(static_cast<int64_t>(uDelay));
            a.AddString("extra");
        });
    }

    // Runs frames of dFrame seconds; returns the frames (1-based) in which `runs` grew.
    std::vector<int> Frames(int iCount, double dFrame, const int& runs)
    {
        std::vector<int> fired;
        for (int i = 1; i <= iCount; ++i)
        {
            int before = runs;
            m_Timers.Process(dFrame);
            if (runs != before)
                fired.push_back(i);
        }
        return fired;
    }

    Context m_Context;
    CScripting m_Scripting;
    CNullVM* m_pVM = nullptr;
    std::unique_ptr<CNullEnvironment> m_pEnvironment;
    CTimerHandlers m_Timers;
    CKeyBinds m_Binds;
    bool m_bLastOk = false;
};

} // namespace

TEST_F(ScriptServices, TimersFireOnWholeFramesWithTheirArguments)
{
    int runs = 0;
    std::string extra;
    auto pFunction = Function([&](CArgumentArray* pArguments) {
        ++runs;
        extra = pArguments->Get(0)->ToString();
    });
    SetTimer("setInterval", pFunction.Get(), 100);
    // 100 ms at 40 ms frames: every third frame, lateness not carried over.
    EXPECT_EQ(Frames(9, 0.040, runs), (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(extra, "extra");
    m_Timers.RemoveTimers();

    runs = 0;
    SetTimer("setTimeout", pFunction.Get(), 0);
    SetTimer("setImmediate", pFunction.Get(), 0);
    EXPECT_EQ(Frames(3, 0.016, runs), (std::vector<int>{1}));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(m_Timers.GetCount(), 0u);
}

TEST_F(ScriptServices, ClearingIsIdempotentAndNeverHitsAnotherTimer)
{
    int runs = 0;
    auto pFunction = Function([&](CArgumentArray*) { ++runs; });
    Strong<CArgument> first = SetTimer("setTimeout", pFunction.Get(), 1000);
    auto clear = [&](CArgument* pTimer) {
        return CallGlobal("clearTimeout", nullptr, [&](CArgumentArray& a) { a.Add(pTimer); })->ToBoolean();
    };
    EXPECT_TRUE(clear(first.Get()));
    EXPECT_FALSE(clear(first.Get()));
    // A new timer takes the freed slot; the stale handle must not remove it.
    Strong<CArgument> second = SetTimer("setTimeout", pFunction.Get(), 1000);
    EXPECT_FALSE(clear(first.Get()));
    EXPECT_EQ(m_Timers.GetCount(), 1u);

    Strong<CArgument> result = CallGlobal("clearTimeout", nullptr, [](CArgumentArray& a) { a.AddNumber(int32_t(1)); });
    EXPECT_FALSE(m_bLastOk);
    EXPECT_STREQ(GetLastErrorText(), "Expected Timer for argument 1");
}

TEST_F(ScriptServices, ATimerClearedByItsOwnFunctionDoesNotRunAgain)
{
    int runs = 0;
    Strong<CArgument> self;
    auto pFunction = Function([&](CArgumentArray*) {
        ++runs;
        CallGlobal("clearInterval", nullptr, [&](CArgumentArray& a) { a.Add(self.Get()); });
    });
    self = SetTimer("setInterval", pFunction.Get(), 0);
    Frames(5, 0.016, runs);
    EXPECT_EQ(runs, 1);
}

TEST_F(ScriptServices, TheSlotLimitHoldsAndResourcesLoseOnlyTheirOwnTimers)
{
    int runs = 0;
    auto pFunction = Function([&](CArgumentArray*) { ++runs; });
    for (size_t i = 0; i < CTimerHandlers::MAX_TIMERS; ++i)
        ASSERT_TRUE(SetTimer("setTimeout", pFunction.Get(), 5000, i % 2 ? RESOURCE_A : RESOURCE_B)->IsObject());
    EXPECT_TRUE(SetTimer("setTimeout", pFunction.Get(), 5000, RESOURCE_A)->IsNull());
    EXPECT_TRUE(m_bLastOk);
    EXPECT_EQ(m_Timers.RemoveTimers(RESOURCE_A), CTimerHandlers::MAX_TIMERS / 2);
    EXPECT_EQ(m_Timers.GetCount(), CTimerHandlers::MAX_TIMERS / 2);
}

TEST_F(ScriptServices, TimersOfAStoppedResourceNeverRunAgain)
{
    int runs = 0;
    auto pFunction = Function([&](CArgumentArray*) { ++runs; });
    SetTimer("setInterval", pFunction.Get(), 0, RESOURCE_A);
    // The resource's environment goes before its timers do: the call is refused, not made.
    m_pEnvironment->Destroy();
    Frames(2, 0.016, runs);
    EXPECT_EQ(runs, 0);
}

TEST_F(ScriptServices, KeyBindsRunForTheirStateAndRepeats)
{
    std::vector<std::string> seen;
    auto bind = [&](const char* szLabel, int32_t iState, bool bRepeat) {
        auto pFunction = Function([&, szLabel](CArgumentArray* pArguments) {
            ASSERT_TRUE(pArguments->Get(0)->IsObject());
            seen.push_back(szLabel);
        });
        CallGlobal("bindKey", RESOURCE_A, [&](CArgumentArray& a) {
            a.AddNumber(int32_t(97));
            a.AddNumber(iState);
            a.Append(new CArgumentFunction(pFunction.Get()));
            a.AddBoolean(bRepeat);
        });
        EXPECT_TRUE(m_bLastOk) << GetLastErrorText();
    };
    bind("up", KEYSTATE_UP, false);
    bind("down", KEYSTATE_DOWN, false);
    bind("both", KEYSTATE_BOTH, false);
    bind("repeat", KEYSTATE_DOWN, true);

    m_Binds.Dispatch(nullptr, 97, 4, 0, 0, true);
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "both", "repeat"}));
    seen.clear();
    m_Binds.Dispatch(nullptr, 97, 4, 0, 0, false);
    EXPECT_EQ(seen, (std::vector<std::string>{"up", "both"}));
    seen.clear();
    m_Binds.Dispatch(nullptr, 97, 4, 0, 3, true);
    EXPECT_EQ(seen, (std::vector<std::string>{"repeat"}));
    seen.clear();
    m_Binds.Dispatch(nullptr, 98, 5, 0, 0, true);
    EXPECT_TRUE(seen.empty());
}

TEST_F(ScriptServices, UnbindingDuringADispatchIsSafe)
{
    int runs = 0;
    auto pFunction = Function([&](CArgumentArray*) {
        ++runs;
        CallGlobal("unbindKey", RESOURCE_A, [](CArgumentArray& a) { a.AddNumber(int32_t(97)); });
    });
    for (int i = 0; i < 3; ++i)
        m_Binds.AddBind(RESOURCE_A, 97, KEYSTATE_BOTH, pFunction.Get(), false);
    m_Binds.AddBind(RESOURCE_B, 97, KEYSTATE_BOTH, pFunction.Get(), false);
    m_Binds.Dispatch(nullptr, 97, 4, 0, 0, true);
    // The first bind removed all of resource A's; B's still ran.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(m_Binds.GetCount(), 1u);
    m_Binds.RemoveHandlers(RESOURCE_B);
    EXPECT_EQ(m_Binds.GetCount(), 0u);
}

TEST_F(ScriptServices, KeyEventsCarryTheirValues)
{
    bool bDown = false;
    int32_t iMod = 0;
    bool bPrevented = false;
    auto pFirst = Function([&](CArgumentArray* pArguments) {
        CBaseObject* pEvent = pArguments->Get(0)->ToObject();
        CNativeState state(&m_Scripting, nullptr);
        state.SetThis(pEvent);
        ReflectedClass* pClass = m_Binds.GetKeyEventClass();
        ASSERT_TRUE(pClass->GetProperty("down")->Get(&state));
        ASSERT_TRUE(state.GetReturnArgument()->IsBoolean());
        bDown = state.GetReturnArgument()->ToBoolean();
        CNativeState modState(&m_Scripting, nullptr);
        modState.SetThis(pEvent);
        ASSERT_TRUE(pClass->GetProperty("mod")->Get(&modState));
        modState.GetReturnArgument()->ToNumber(iMod);
        CNativeState preventState(&m_Scripting, nullptr);
        preventState.SetThis(pEvent);
        pClass->GetFunction("preventDefault")->Call(&preventState, 0);
    });
    auto pSecond = Function([&](CArgumentArray* pArguments) {
        CNativeState state(&m_Scripting, nullptr);
        state.SetThis(pArguments->Get(0)->ToObject());
        m_Binds.GetKeyEventClass()->GetFunction("isDefaultPrevented")->Call(&state, 0);
        bPrevented = state.GetReturnArgument()->ToBoolean();
    });
    m_Binds.AddBind(RESOURCE_A, 13, KEYSTATE_DOWN, pFirst.Get(), false);
    m_Binds.AddBind(RESOURCE_A, 13, KEYSTATE_DOWN, pSecond.Get(), false);
    m_Binds.Dispatch(nullptr, 13, 40, 1 /* left shift */, 0, true);
    EXPECT_TRUE(bDown);
    EXPECT_EQ(iMod, 1);
    EXPECT_TRUE(bPrevented);
}

TEST(KeyDefines, ValuesComeFromTheKeyboardTables)
{
    CDefineHandlers defines;
    RegisterKeyDefines(defines);
    auto find = [&](const char* szName) -> int64_t {
        for (const auto& define : defines)
        {
            if (define.m_Name == szName)
                return define.GetSigned();
        }
        return -1;
    };
    EXPECT_EQ(defines.Get(0).m_Name, "KEYSTATE_UP");
    EXPECT_EQ(find("KMOD_GUI"), 3072);
    EXPECT_EQ(find("SDL_SCANCODE_A"), 4);
    EXPECT_EQ(find("SDL_SCANCODE_RETURN"), 40);
    EXPECT_EQ(find("SDL_SCANCODE_F1"), 58);
    EXPECT_EQ(find("SDL_SCANCODE_AUDIOFASTFORWARD"), 286);
    EXPECT_EQ(find("SDL_NUM_SCANCODES"), 512);
    EXPECT_EQ(find("SDLK_RETURN"), 13);
    EXPECT_EQ(find("SDLK_a"), 97);
    EXPECT_EQ(find("SDLK_F1"), 0x4000003A);
    EXPECT_EQ(find("SDLK_SLEEP"), 0x40000000 | 282);
}
