// The JavaScript engine's start-up failures (each in a process of its own: the library starts
// once per process), the call deadline through the interrupt callback, and the one-engine-per-
// thread rule.
#include "JSFixture.h"

#include <cstdlib>

using namespace Corvane3D;
using namespace JSTest;

namespace {

// In a child process: the factory refuses, logs why, and the host goes on without JavaScript.
// A failure after the library started leaves it usable for a later engine.
bool TryFailedStartUp(tJSScriptingOptions::eFailure failure, const char* szLogged)
{
    CJSHarness harness(false, false);
    tJSScriptingOptions options;
    options.m_InjectedFailure = failure;
    CScripting scripting;
    bool bOk = CreateJSScripting(&scripting, options) == nullptr;
    bOk = bOk && harness.LogHas(szLogged);
    bOk = bOk && scripting.GetVM("SpiderMonkey") == nullptr && scripting.DefineClasses();
    if (failure != tJSScriptingOptions::FAIL_LIBRARY)
    {
        CScriptingVM* pVM = CreateJSScripting(&scripting);
        bOk = bOk && pVM && scripting.AddVM(pVM) && scripting.DefineClasses();
    }
    return bOk;
}

[[noreturn]] void FailStartUp(tJSScriptingOptions::eFailure failure, const char* szLogged)
{
    g_bShowAsserts = false;
    std::exit(TryFailedStartUp(failure, szLogged) ? 0 : 1);
}

TEST(JSStartUp, AFailedStartLeavesTheServerWithoutJavaScript)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FailStartUp(tJSScriptingOptions::FAIL_LIBRARY, "failed to initialise"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(FailStartUp(tJSScriptingOptions::FAIL_CONTEXT, "Unable to create the JavaScript context"),
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(FailStartUp(tJSScriptingOptions::FAIL_SELF_HOSTED, "self-hosted code"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(FailStartUp(tJSScriptingOptions::FAIL_GLOBAL, "base global object"), ::testing::ExitedWithCode(0), "");
}

TEST(JSStartUp, ASecondEngineOnOneThreadIsRefused)
{
    CJSHarness harness;
    ASSERT_NE(harness.m_pVM, nullptr);
    CScripting other;
    EXPECT_EQ(CreateJSScripting(&other), nullptr);
    EXPECT_TRUE(harness.LogHas("A JavaScript engine already runs on this thread"));
}

class JSDeadline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Harness.m_pVM, nullptr);
        m_Harness.m_pScripting->GetDeadline().SetLimit(150);
    }
    CJSHarness m_Harness;
};

TEST_F(JSDeadline, EndlessLoopsAreStoppedAndCannotBeCaught)
{
    const char* const rgLoops[] = {
        "for (;;) {}",
        "try { for (;;) {} } catch (e) {} test.result('caught');",
        "test.hold(function() { for (;;) {} }); try { test.callHeld(); } catch (e) {} test.result('caught');",
        "function spin() { try { for (;;) {} } finally { spin(); } } spin();",
    };
    for (const char* szLoop : rgLoops)
    {
        EXPECT_FALSE(m_Harness.Run(szLoop, "res", "loop.js")) << szLoop;
        EXPECT_EQ(m_Harness.m_Natives.m_pResult.Get(), nullptr) << szLoop;
    }
    EXPECT_TRUE(m_Harness.LogHas("script of resource 'res' ran longer than 150 ms and was stopped"));
    EXPECT_TRUE(m_Harness.LogHas("File: loop.js Line: 1"));
    EXPECT_EQ(m_Harness.Eval("'still running'"), "still running");
}

TEST_F(JSDeadline, HandlersAndPromiseJobsAreStoppedToo)
{
    ASSERT_TRUE(m_Harness.Run("test.hold(function() { for (;;) {} });"));
    EXPECT_FALSE(m_Harness.m_Natives.m_pHeld->Call(nullptr));

    // An endless chain of jobs is cut off; the resource's remaining jobs are dropped.
    ASSERT_TRUE(m_Harness.Run("var n = 0; function again() { n++; Promise.resolve().then(again); } again();"));
    std::string log = m_Harness.Log();
    size_t first = log.find("ran longer than");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("ran longer than", first + 1), std::string::npos) << log;
    EXPECT_EQ(m_Harness.Eval("n > 1"), "true");
    EXPECT_EQ(m_Harness.Eval("'after'"), "after");
}

} // namespace

namespace {

// One heap serves every JavaScript resource: one that takes it all is stopped, and the others
// go on as before.
struct tHog
{
    const char* m_szName;
    const char* m_szCode;
    const char* m_szLogged;
    bool m_bStopped; // its resource is asked to stop
};

const tHog HOGS[] = {
    {"a promise chain without end", "const f = () => Promise.resolve().then(f); f();",
        "resource 'hog' queued more than 50000 promise jobs in one go; the rest were dropped", false},
    {"a global that grows until the heap is full", "var kept = []; for (;;) kept.push({a: [1, 2, 3], b: 'x'});",
        "resource 'hog' used up the script heap (32 MiB shared by every JavaScript resource) and was stopped", true},
};

} // namespace

TEST(JSHeap, AResourceThatTakesTheHeapIsStoppedAndTheOthersRecover)
{
    for (const tHog& hog : HOGS)
    {
        std::vector<std::string> stopped;
        tJSScriptingOptions options;
        options.m_ResourceStopRequest = [&](CScriptEnvironment* pEnvironment) { stopped.push_back(pEnvironment->GetName()); };
        CJSHarness harness(false, true, options);
        ASSERT_NE(harness.m_pVM, nullptr);
        harness.m_pScripting->GetDeadline().SetLimit(3000);
        ASSERT_EQ(harness.Eval("'ready'", "other"), "ready");
        harness.Run(hog.m_szCode, "hog");
        // The next entry finds the heap full and stops the resource holding it.
        EXPECT_EQ(harness.Eval("(function(){ var a = []; for (var i = 0; i < 200000; i++) a.push({i: i}); "
                               "return a.length; })()", "other"),
            "200000")
            << hog.m_szName << "\n" << harness.Log();
        EXPECT_EQ(harness.Eval("Promise.resolve(1).then((v) => test.result(String(v + 1))), 'queued'", "other"), "2")
            << hog.m_szName;
        EXPECT_TRUE(harness.LogHas(hog.m_szLogged)) << hog.m_szName << "\n" << harness.Log();
        EXPECT_EQ(stopped, hog.m_bStopped ? std::vector<std::string>{"hog"} : std::vector<std::string>{}) << hog.m_szName;
    }
}
