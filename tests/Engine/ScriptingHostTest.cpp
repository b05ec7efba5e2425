// The scripting host with a recording fake engine: the engine table, environments and their
// stack, function values, the function callback and the call deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/CRC32.h"
#include "Engine/Context.h"
#include "Engine/Scripting.h"

using namespace Corvane3D;

namespace {

class CFakeVM;

// Stands in for a real script environment: DoFile records each file name and reports success
// without reading pStream. Destroy counts its calls and then runs the base teardown, so the base
// class still sees the environment as destroyed.
class CFakeEnvironment : public CScriptEnvironment
{
public:
    explicit CFakeEnvironment(CScriptingVM* pVM) : CScriptEnvironment(pVM) {}
    bool DoFile(Stream* pStream, const char* szFileName) override
    {
        m_Files.push_back(szFileName);
        return true;
    }
    void Destroy() override
    {
        ++m_iDestroyed;
        CScriptEnvironment::Destroy();
    }
    std::vector<std::string> m_Files;
    int m_iDestroyed = 0;
};

// Records every defining pass and collection into a log shared by all fakes of a test.
class CFakeVM : public CScriptingVM
{
public:
    // pLog is borrowed from the fixture and shared by every fake of a test, so one log shows the
    // order of calls across engines. bDefineOk sets what DefineClasses returns, which lets a test
    // make one engine fail its defining pass.
    CFakeVM(CScripting* pScripting, const char* szName, std::vector<std::string>* pLog, bool bDefineOk = true)
        : CScriptingVM(pScripting, szName), m_pLog(pLog), m_bDefineOk(bDefineOk)
    {
    }
    // Logging on destruction makes deletion visible, for example the "delete Extra" entry left
    // when the host refuses an engine.
    ~CFakeVM() override { m_pLog->push_back(std::string("delete ") + GetName()); }
    bool DefineClasses() override
    {
        m_pLog->push_back(std::string("define ") + GetName());
        return m_bDefineOk;
    }
    void CollectGarbage() override { m_pLog->push_back(std::string("collect ") + GetName()); }
    // Returns a new environment that the caller must own; the tests hold each one in a unique_ptr.
    CScriptEnvironment* CreateEnvironment(const char* szName) override
    {
        CFakeEnvironment* pEnvironment = new CFakeEnvironment(this);
        pEnvironment->SetName(szName);
        return pEnvironment;
    }

    std::vector<std::string>* m_pLog;
    bool m_bDefineOk;
};

// A script function whose body is a native lambda; records what the engine was asked.
class CFakeFunction : public CFunction
{
public:
    using Body = std::function<bool(CArgumentArray*, CReturnValue*)>;
    CFakeFunction(CScripting* pScripting, CScriptEnvironment* pEnvironment, Body body)
        : CFunction(pScripting, pEnvironment), m_Body(std::move(body))
    {
    }
    int m_iCalls = 0;
    CScriptEnvironment* m_pSeenEnvironment = nullptr;

protected:
    // m_iCalls grows only when the base class actually reaches Invoke, so a test can tell a
    // refused Call (count unchanged) from one whose body ran.
    bool Invoke(CArgumentArray* pArguments, CReturnValue* pReturnValue) override
    {
        ++m_iCalls;
        m_pSeenEnvironment = GetEnvironment()->GetVM()->GetCurrentEnvironment();
        return m_Body(pArguments, pReturnValue);
    }

private:
    Body m_Body;
};

class ScriptingHost : public ::testing::Test
{
protected:
    void SetUp() override { m_Context.MakeCurrent(); }

    // The EXPECT_TRUE reports a refused registration inside whichever test called this. The
    // returned pointer is for inspection only; no test deletes it.
    CFakeVM* AddFake(const char* szName, bool bDefineOk = true)
    {
        CFakeVM* pVM = new CFakeVM(&m_Scripting, szName, &m_Log, bDefineOk);
        EXPECT_TRUE(m_Scripting.AddVM(pVM));
        return pVM;
    }

    // Wraps the new function in a Strong via Adopt, with pEnvironment as the environment the
    // function belongs to.
    Strong<CFakeFunction> MakeFunction(CScriptEnvironment* pEnvironment, CFakeFunction::Body body)
    {
        return Strong<CFakeFunction>::Adopt(new CFakeFunction(&m_Scripting, pEnvironment, std::move(body)));
    }

    Context m_Context;
    // Declared before m_Scripting, so it is destroyed after it; the fake engines hold pointers to
    // this log and it stays valid while the host is torn down.
    std::vector<std::string> m_Log;
    CScripting m_Scripting;
};

} // namespace

TEST_F(ScriptingHost, EnginesKeepRegistrationOrderAndAreFoundByExactName)
{
    CFakeVM* pLua = AddFake("Lua");
    CFakeVM* pJS = AddFake("SpiderMonkey");
    CFakeVM* pSquirrel = AddFake("Squirrel");
    EXPECT_EQ(m_Scripting.GetVM("Lua"), pLua);
    EXPECT_EQ(m_Scripting.GetVM("SpiderMonkey"), pJS);
    EXPECT_EQ(m_Scripting.GetVM("Squirrel"), pSquirrel);
    EXPECT_EQ(m_Scripting.GetVM("lua"), nullptr); // engine names are case-sensitive
    // The identifier is the case-sensitive name key, which matches the "lua" lookup above finding
    // nothing.
    EXPECT_EQ(pLua->GetIdentifier(), NameKeyCaseSensitive("Lua"));

    // Running the whole collection pass before the whole defining pass lets the log show that each
    // pass visits all three engines in registration order.
    m_Scripting.CollectGarbage();
    EXPECT_TRUE(m_Scripting.DefineClasses());
    EXPECT_EQ(m_Log, (std::vector<std::string>{"collect Lua", "collect SpiderMonkey", "collect Squirrel",
                         "define Lua", "define SpiderMonkey", "define Squirrel"}));
}

TEST_F(ScriptingHost, DefiningStopsAtTheFirstEngineThatFails)
{
    AddFake("Lua");
    AddFake("SpiderMonkey", false);
    AddFake("Squirrel");
    EXPECT_FALSE(m_Scripting.DefineClasses());
    // Squirrel is never asked to define, and the overall result is false.
    EXPECT_EQ(m_Log, (std::vector<std::string>{"define Lua", "define SpiderMonkey"}));
}

TEST_F(ScriptingHost, ASeventeenthEngineIsRefusedAndDeleted)
{
    // Asserts are silenced because the seventeenth AddVM trips one. The old setting is restored
    // before any expectation is checked.
    bool bAsserts = g_bShowAsserts;
    g_bShowAsserts = false;
    // Sixteen engines with the same name "Engine" are all accepted, so duplicate names do not
    // block registration; only the count does.
    for (int i = 0; i < 16; ++i)
        AddFake("Engine");
    // The refused engine is deleted by AddVM itself, so the count stays at 16 and its destructor
    // writes the last log entry.
    EXPECT_FALSE(m_Scripting.AddVM(new CFakeVM(&m_Scripting, "Extra", &m_Log)));
    g_bShowAsserts = bAsserts;
    EXPECT_EQ(m_Scripting.GetVMCount(), 16u);
    EXPECT_EQ(m_Log.back(), "delete Extra");
}

TEST_F(ScriptingHost, CallsRunInTheFunctionsEnvironmentAndNestInnermostLast)
{
    CFakeVM* pVM = AddFake("Lua");
    // Both environments are declared before the functions, so the functions are released first
    // when the test ends.
    std::unique_ptr<CScriptEnvironment> pFirst(pVM->CreateEnvironment("first"));
    std::unique_ptr<CScriptEnvironment> pSecond(pVM->CreateEnvironment("second"));

    std::vector<std::string> seen;
    // Trace: outer's Call makes "first" current at depth 1, and inner's Call makes "second"
    // current at depth 2, giving "first", "second", "2". When inner returns, "first" is current
    // again. After outer returns, both the depth and the deadline depth are back to 0.
    auto inner = MakeFunction(pSecond.get(), [&](CArgumentArray*, CReturnValue*) {
        seen.push_back(pVM->GetCurrentEnvironment()->GetName());
        seen.push_back(std::to_string(pVM->GetEnvironmentDepth()));
        return true;
    });
    auto outer = MakeFunction(pFirst.get(), [&](CArgumentArray*, CReturnValue*) {
        seen.push_back(pVM->GetCurrentEnvironment()->GetName());
        CNativeState state(&m_Scripting, nullptr);
        // PrepareNativeState fills the state with the environment that is current now, which
        // inside outer is "first".
        pVM->PrepareNativeState(state);
        EXPECT_EQ(state.m_pEnvironment, pFirst.get());
        inner->Call(nullptr);
        seen.push_back(pVM->GetCurrentEnvironment()->GetName());
        return true;
    });
    EXPECT_TRUE(outer->Call(nullptr));
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "2", "first"}));
    EXPECT_EQ(pVM->GetEnvironmentDepth(), 0u);
    EXPECT_EQ(m_Scripting.GetDeadline().GetDepth(), 0);
}

TEST_F(ScriptingHost, AFunctionOfADestroyedEnvironmentIsRefused)
{
    CFakeVM* pVM = AddFake("Lua");
    std::unique_ptr<CScriptEnvironment> pEnvironment(pVM->CreateEnvironment("gone"));
    auto function = MakeFunction(pEnvironment.get(), [](CArgumentArray*, CReturnValue*) { return true; });
    EXPECT_TRUE(function->Call(nullptr));

    // After Destroy the function's Call returns false without running its body. It stays false
    // after the environment object itself is deleted, and m_iCalls stays at 1.
    pEnvironment->Destroy();
    EXPECT_FALSE(function->Call(nullptr));
    pEnvironment.reset(); // the function outlives even the object
    EXPECT_FALSE(function->Call(nullptr));
    EXPECT_EQ(function->m_iCalls, 1);
}

TEST_F(ScriptingHost, TheFunctionClassAndFunctionCallbackPassArgumentsAndTheFirstResult)
{
    CFakeVM* pVM = AddFake("Lua");
    std::unique_ptr<CScriptEnvironment> pEnvironment(pVM->CreateEnvironment("res"));
    std::vector<std::string> kinds;
    auto function = MakeFunction(pEnvironment.get(), [&](CArgumentArray* pArguments, CReturnValue* pReturn) {
        for (size_t i = 0; i < pArguments->GetCount(); ++i)
            kinds.push_back(CArgument::GetTypeName(pArguments->Get(i)->GetType()));
        // Two results are added, but the callback keeps only the first: one return value, the
        // number 7.
        pReturn->AddNumber(int32_t(7));
        pReturn->AddString("ignored");
        return true;
    });
    // Every function value reports the host's reflected class named "Function".
    EXPECT_EQ(function->GetReflectedClass(), m_Scripting.m_pFunctionClass);
    EXPECT_STREQ(m_Scripting.m_pFunctionClass->GetName(), "Function");

    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddString("a");
    pArguments->AddBoolean(true);
    CNativeState state(&m_Scripting, pArguments.Get());
    // Asked for three arguments where two exist: the missing one arrives as null.
    EXPECT_TRUE(FunctionCallback(&state, 3, function.Get()));
    EXPECT_EQ(kinds, (std::vector<std::string>{"string", "boolean", "null"}));
    ASSERT_EQ(state.m_RVal.GetCount(), 1u);
    int32_t iResult = 0;
    EXPECT_TRUE(state.GetReturnArgument()->ToNumber(iResult));
    EXPECT_EQ(iResult, 7);
}

TEST_F(ScriptingHost, ReflectionCallAndCreateFunctionGoThroughTheFunctionClass)
{
    CFakeVM* pVM = AddFake("Lua");
    std::unique_ptr<CScriptEnvironment> pEnvironment(pVM->CreateEnvironment("res"));
    auto function = MakeFunction(pEnvironment.get(), [&](CArgumentArray* pArguments, CReturnValue* pReturn) {
        pReturn->AddNumber(int32_t(pArguments->GetCount()));
        return false; // a failed call still gives its value and no error
    });
    ReflectedNamespace* pReflection = m_Scripting.m_pReflectionNamespace;

    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    // createFunction is given a function argument and returns that same object as its result.
    pArguments->Append(new CArgumentFunction(function.Get()));
    CNativeState createState(&m_Scripting, pArguments.Get());
    ASSERT_TRUE(pReflection->GetFunction("createFunction")->Call(&createState, 1));
    ASSERT_TRUE(createState.GetReturnArgument()->IsObject());
    EXPECT_EQ(createState.GetReturnArgument()->ToObject(), function.Get());

    Strong<CArgumentArray> pCallArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    // For call, the first argument is the function and the rest are forwarded. Here "x" and "y"
    // reach the body, which returns the count 2.
    pCallArguments->AddObject(function.Get());
    pCallArguments->AddString("x");
    pCallArguments->AddString("y");
    CNativeState callState(&m_Scripting, pCallArguments.Get());
    ASSERT_TRUE(pReflection->GetFunction("call")->Call(&callState, 3));
    int32_t iCount = 0;
    ASSERT_TRUE(callState.GetReturnArgument()->ToNumber(iCount));
    EXPECT_EQ(iCount, 2);

    Strong<CArgumentArray> pNotAFunction = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pNotAFunction->AddNumber(int32_t(5));
    // A number in the first slot makes call fail, and the error names the argument by its position
    // starting at 1.
    CNativeState badState(&m_Scripting, pNotAFunction.Get());
    EXPECT_FALSE(pReflection->GetFunction("call")->Call(&badState, 1));
    EXPECT_STREQ(GetLastErrorText(), "Expected Function for argument 1");
}

// ---- the call deadline ----

namespace {

// Spins like an endless script loop would, polling as an engine's hook does; gives up after
// ten seconds so a broken deadline fails the test instead of hanging it.
bool SpinUntilExpired(CScriptDeadline& deadline)
{
    // The steady clock is used so that changes to the wall clock cannot move the give-up point.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!deadline.IsExpired())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        // Polling every millisecond lets the deadline expire without burning a core. The result is
        // true once the deadline expired and false only on giving up.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST_F(ScriptingHost, AnOverrunningCallIsAbortedAndTheNextRunsNormally)
{
    CFakeVM* pVM = AddFake("Lua");
    std::unique_ptr<CScriptEnvironment> pEnvironment(pVM->CreateEnvironment("loop"));
    CScriptDeadline& deadline = m_Scripting.GetDeadline();
    // With a 50 ms limit the endless body spins until expiry and then returns false, so Call
    // reports failure.
    deadline.SetLimit(50);
    // The counter is atomic so it stays correct whichever thread runs the requester.
    std::atomic<int> requests{0};
    deadline.AddInterruptRequester([&] { ++requests; });

    auto endless = MakeFunction(pEnvironment.get(), [&](CArgumentArray*, CReturnValue*) {
        // The engine unwinds with an error once the flag is up.
        return !SpinUntilExpired(deadline);
    });
    EXPECT_FALSE(endless->Call(nullptr));
    // Each registered requester is called at least once when the limit passes.
    EXPECT_GE(requests.load(), 1);
    EXPECT_FALSE(deadline.IsExpired()); // cleared once the entry unwound

    auto quick = MakeFunction(pEnvironment.get(), [&](CArgumentArray*, CReturnValue*) {
        // This body succeeds only if the new outermost call starts with the flag down, showing the
        // next call is armed afresh.
        return !deadline.IsExpired();
    });
    EXPECT_TRUE(quick->Call(nullptr));
}

TEST_F(ScriptingHost, NestedEntriesCountAgainstTheOutermost)
{
    CFakeVM* pVM = AddFake("Lua");
    std::unique_ptr<CScriptEnvironment> pEnvironment(pVM->CreateEnvironment("nested"));
    CScriptDeadline& deadline = m_Scripting.GetDeadline();
    deadline.SetLimit(50);

    bool bInnerSawExpiry = false;
    auto inner = MakeFunction(pEnvironment.get(), [&](CArgumentArray*, CReturnValue*) {
        bInnerSawExpiry = SpinUntilExpired(deadline);
        return !bInnerSawExpiry;
    });
    // Each nested call is short, but together they overrun: the inner entry must not re-arm.
    auto outer = MakeFunction(pEnvironment.get(), [&](CArgumentArray*, CReturnValue*) {
        // Trace: outer spends 30 ms and inner spins until 50 ms after outer's entry. If the inner
        // entry re-armed the deadline, outer would see it cleared after inner returned and return
        // true. Instead it returns false.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        inner->Call(nullptr);
        return !deadline.IsExpired();
    });
    EXPECT_FALSE(outer->Call(nullptr));
    EXPECT_TRUE(bInnerSawExpiry);
    EXPECT_EQ(deadline.GetDepth(), 0);
}

TEST_F(ScriptingHost, ALimitOfZeroNeverExpires)
{
    CScriptDeadline& deadline = m_Scripting.GetDeadline();
    // A limit of 0 turns the deadline off: 30 ms inside an entry leaves it unexpired.
    deadline.SetLimit(0);
    {
        // The entry covers the braces; leaving the block ends it, which is what clears the flag
        // checked after the second block.
        CScriptEntry entry(deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(deadline.IsExpired());
    }
    deadline.SetLimit(20);
    {
        CScriptEntry entry(deadline);
        EXPECT_TRUE(SpinUntilExpired(deadline));
    }
    EXPECT_FALSE(deadline.IsExpired());
    // The timeout message names the resource and the current limit, here 20 ms.
    EXPECT_EQ(deadline.DescribeTimeout("race"), "script of resource 'race' ran longer than 20 ms and was stopped");
}
