// The JavaScript bridge driven through environments: publication, classes, calls, values,
// identity and errors. Every case runs twice: normally, and with a full collection at every
// allocation-heavy step, so a value held without a root fails here.
#include "JSFixture.h"

using namespace Corvane3D;
using namespace JSTest;

namespace {

class JSBridge : public ::testing::TestWithParam<bool>
{
protected:
    JSBridge() : m_Harness(GetParam()) {}
    void SetUp() override
    {
        ASSERT_NE(m_Harness.m_pVM, nullptr);
        ASSERT_TRUE(m_Harness.m_bDefined);
    }
    CJSHarness m_Harness;
};

INSTANTIATE_TEST_SUITE_P(Modes, JSBridge, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "CollectingAtEveryStep" : "Normal"; });

struct tExpression
{
    const char* m_szExpression;
    const char* m_szExpected;
};

TEST_P(JSBridge, PublishesNamespacesFunctionsPropertiesConstantsAndExtras)
{
    const tExpression cases[] = {
        {"test.addThree(1, 2, 3.5)", "6.5"},
        {"t.addThree === test.addThree", "true"},               // the alias is the same object
        {"test.addThree.length", "3"},
        {"test.optional.length", "1"},                          // "s|i": one required
        {"test.addThree.name", "addThree"},
        {"Object.getOwnPropertyDescriptor(test, 'value').get.name", "get value"},
        {"Object.getOwnPropertyDescriptor(test, 'value').set.name", "set value"},
        {"Object.keys(test).indexOf('value')", "-1"},           // accessors are not enumerable
        {"(test.readOnly = 9, test.readOnly)", "5"},            // no setter: unchanged
        {"(test.value = 8, test.value)", "8"},
        {"TEST_SIGNED", "-1"},
        {"TEST_UNSIGNED", "4294967295"},
        {"(TEST_SIGNED = 3, TEST_SIGNED)", "-1"},
        {"global === this", "true"},
        {"typeof Reflect.parse", "function"},
        {"typeof collectGarbage()", "undefined"},
        {"[console.log.length, console.info.length, console.warn.length, console.error.length, console.assert.length]",
            "1,1,1,1,2"},
        {"typeof reflection.call", "function"},
        {"typeof Point", "function"},
        {"Point.length", "0"},
    };
    for (const tExpression& c : cases)
        EXPECT_EQ(m_Harness.Eval(c.m_szExpression), c.m_szExpected) << c.m_szExpression;
}

TEST_P(JSBridge, ConstructsClassesAndScriptSubclasses)
{
    const tExpression cases[] = {
        {"new Point(1, 2, 3).sum()", "6"},
        {"new Point(1, 2, 3).x", "1"},
        {"(function(){ var p = new Point(1, 2, 3); p.y = 7; return p.y; })()", "7"},
        {"new Labelled(4, 5, 6).sum()", "15"},                   // a method of the parent class
        {"new Labelled() instanceof Point", "true"},
        {"(function(){ try { Point(1) } catch (e) { return e.message } })()", "Constructor Point requires 'new'"},
        {"(function(){ try { new Point('a') } catch (e) { return e.message } })()", "Expected number for argument 1"},
        {"(function(){ class Sub extends Point { constructor() { super(1, 1, 1); this.extra = 5; } "
         "total() { return this.sum() + this.extra } } return new Sub().total(); })()",
            "8"},
        {"(function(){ 'use strict'; try { new Point().extra = 1 } catch (e) { return e.message } })()",
            "can't define property \"extra\": Object is not extensible"},
        {"(function(){ try { new Point().extra = 1; return 'no error' } catch (e) { return e.message } })()",
            "can't define property \"extra\": Object is not extensible"},
        {"(function(){ try { Point.prototype.sum.call({}) } catch (e) { return e.message } })()",
            "'sum' called on an object that does not implement interface Referenceable."},
        {"(function(){ try { new Referenceable() } catch (e) { return e.message } })()", "Referenceable is not defined"},
        {"(function(){ var v = new Vec3(); v.x = 1; v.y = 2; v.z = 3; return [v[0], v[1], v[2]]; })()", "1,2,3"},
        {"(function(){ var v = new Vec3(1, 2, 3); return [v.x, v.y, v.z, v[0] === v.x]; })()", "1,2,3,true"},
        {"(function(){ try { Vec3(1, 2, 3) } catch (e) { return e.message } })()", "Constructor Vec3 requires 'new'"},
        {"(function(){ var v = new Vec2(); v[1] = 4; return v.y; })()", "4"},
    };
    for (const tExpression& c : cases)
        EXPECT_EQ(m_Harness.Eval(c.m_szExpression), c.m_szExpected) << c.m_szExpression;
}

TEST_P(JSBridge, ConvertsValuesBothWays)
{
    const tExpression cases[] = {
        {"test.typeName(undefined)", "undefined"},
        {"test.typeName(null)", "null"},
        {"test.typeName(5)", "integer"},
        {"test.typeName(5.5)", "number"},
        {"test.typeName(true)", "boolean"},
        {"test.typeName('s')", "string"},
        {"test.typeName(function(){})", "function"},
        {"test.typeName(new ArrayBuffer(4))", "bytes"},
        {"test.typeName([1, 'a'])", "array"},
        {"test.typeName({})", "jsvalue"},
        {"test.typeName(Symbol())", "undefined"},
        {"test.typeName(10n)", "undefined"},
        {"test.typeName(new Point())", "instance"},
        {"test.typeName((function(){ var v = new Vec3(); return v; })())", "Vector3D"},
        {"test.echo('h\\u00e9\\u0000llo').length", "6"},          // UTF-8 with an embedded NUL
        {"test.echo([1, [2, 'x'], true])[1][1]", "x"},
        {"test.echo(2147483647) + 1", "2147483648"},
        {"(test.store(1), test.echo(2), test.store(3.5), test.echo(4.5), test.fetch())", "3.5"}, // kept values stay
        {"(function(){ var o = {a: 1}; return test.echo(o) === o; })()", "true"},
        {"(function(){ var v = test.values(); return [v[0], v[1], v[2].z, new Uint8Array(v[3])[2], v[4]]; })()",
            "1,two,3,3,1099511627776"},
        {"test.values()[2] instanceof Vec3", "true"},
        {"test.echo(test.echo)(7)", "7"},                         // a function value calls back in
        {"new Uint8Array(test.echo(new Uint8Array([9, 8]).buffer))[1]", "8"},
    };
    for (const tExpression& c : cases)
        EXPECT_EQ(m_Harness.Eval(c.m_szExpression), c.m_szExpected) << c.m_szExpression;
}

TEST_P(JSBridge, KeepsOneWrapperPerObjectAcrossResources)
{
    ASSERT_TRUE(m_Harness.Run("var p = test.makePoint(); test.store(p); var again = test.fetch();", "first"));
    EXPECT_EQ(m_Harness.Eval("p === again", "first"), "true");
    ASSERT_TRUE(m_Harness.Run("var q = test.fetch();", "second"));
    EXPECT_EQ(m_Harness.Eval("q === test.fetch() && test.isStored(q)", "second"), "true");
    // Both resources hold the same native object: a change made in one is seen by the other.
    ASSERT_TRUE(m_Harness.Run("q.x = 42;", "second"));
    EXPECT_EQ(m_Harness.Eval("p.x", "first"), "42");
    // Globals of one resource are not seen by the other.
    EXPECT_EQ(m_Harness.Eval("typeof p", "second"), "undefined");
}

TEST_P(JSBridge, ReportsErrorsInTheLogFormat)
{
    EXPECT_FALSE(m_Harness.Run("var x = 1;\nthrow new Error('boom');", "res", "boom.js"));
    EXPECT_TRUE(m_Harness.LogHas("Error: boom"));
    EXPECT_TRUE(m_Harness.LogHas("File: boom.js Line: 2 Column:"));

    const char* const rgBad[] = {
        "syntax error here(",
        "throw 42;",
        "throw {toString() { throw new Error('inner') }};",
        "test.fail();",
        "function f() { return f() + 1 } f();",
        "null.x;",
        "test.addThree(1);",
        "test.hold(5);",
        "new Array(-1);",
        "'x'.repeat(1 << 30);",
        "var a = []; a.push(a); test.echo(a);",
        "var b = []; b.length = 1e8; test.echo(b);",
    };
    for (const char* szBad : rgBad)
        EXPECT_FALSE(m_Harness.Run(szBad, "res", "bad.js")) << szBad;
    std::string log = m_Harness.Log();
    for (const char* szText : {"SyntaxError", "uncaught exception: 42", "native failure 7", "too much recursion",
             "TypeError: null has no properties", "Expected number for argument 2", "Expected Function for argument 1",
             "nested too deeply", "too long to pass"})
        EXPECT_NE(log.find(szText), std::string::npos) << szText;
    // Recursion through native code ends in the innermost call, not in a crash.
    EXPECT_TRUE(m_Harness.Run("test.hold(function() { return test.callHeld(); }); test.callHeld();"));
    // Big buffers cross by copy; the engine still runs afterwards.
    EXPECT_EQ(m_Harness.Eval("test.echo(new ArrayBuffer(1 << 24)).byteLength + test.echo(new Uint8Array(1 << 24)).length"),
        "33554432");
}

TEST_P(JSBridge, ConsoleLogsTheFirstArgumentAtItsLevel)
{
    ASSERT_TRUE(m_Harness.Run("console.log('first', 'second'); console.warn('careful'); console.error();"
                              "console.assert(true, 'quiet'); console.assert(0, 'loud');"));
    std::string log = m_Harness.Log();
    EXPECT_NE(log.find("first"), std::string::npos);
    EXPECT_EQ(log.find("second"), std::string::npos);
    EXPECT_NE(log.find("careful"), std::string::npos);
    EXPECT_NE(log.find("undefined"), std::string::npos);
    EXPECT_EQ(log.find("quiet"), std::string::npos);
    EXPECT_NE(log.find("loud"), std::string::npos);
}

TEST_P(JSBridge, HeldFunctionsRunInTheirEnvironmentWithPromisesSettled)
{
    ASSERT_TRUE(m_Harness.Run("var calls = 0; test.hold(function(a, b) { calls++; "
                              "Promise.resolve(a).then(v => test.store('settled ' + v)); return a + b; });"));
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddNumber(int32_t(40));
    pArguments->AddNumber(int32_t(2));
    CReturnValue result;
    ASSERT_TRUE(m_Harness.m_Natives.m_pHeld->Call(pArguments.Get(), &result));
    int32_t iSum = 0;
    ASSERT_TRUE(result.GetReturnArgument() && result.GetReturnArgument()->ToNumber(iSum));
    EXPECT_EQ(iSum, 42);
    // The promise job ran after the call returned.
    ASSERT_TRUE(m_Harness.m_Natives.m_pStored && m_Harness.m_Natives.m_pStored->IsString());
    EXPECT_STREQ(m_Harness.m_Natives.m_pStored->ToString(), "settled 40");

    // After the resource stops, the function is refused and its queued jobs never run.
    ASSERT_TRUE(m_Harness.Run("test.hold(function() { Promise.resolve().then(() => test.store('late')); });"));
    CScriptEnvironment* pEnvironment = m_Harness.Environment();
    m_Harness.ForgetEnvironment(pEnvironment);
    pEnvironment->Destroy();
    EXPECT_FALSE(m_Harness.m_Natives.m_pHeld->Call(nullptr));
    m_Harness.m_pScripting->CollectGarbage();
    EXPECT_STREQ(m_Harness.m_Natives.m_pStored->ToString(), "settled 40");
}

TEST_P(JSBridge, UnhandledRejectionsAreLoggedHandledOnesAreNot)
{
    ASSERT_TRUE(m_Harness.Run("Promise.reject(new Error('caught')).catch(() => {});"
                              "Promise.reject(new Error('nobody listens'));"));
    EXPECT_TRUE(m_Harness.LogHas("Error: nobody listens"));
    EXPECT_FALSE(m_Harness.LogHas("caught"));
}

TEST_P(JSBridge, WrappersFreeTheirObjectsOnlyWhenScriptsLetGo)
{
    int iBefore = CPoint::s_iLive;
    ASSERT_TRUE(m_Harness.Run("var kept = new Point(1, 2, 3); (function(){ for (var i = 0; i < 50; ++i) new Point(); })();"));
    m_Harness.m_pScripting->CollectGarbage();
    EXPECT_EQ(CPoint::s_iLive, iBefore + 1); // only the one a global still holds
    EXPECT_EQ(m_Harness.Eval("kept.sum()"), "6");
    ASSERT_TRUE(m_Harness.Run("kept = null;"));
    m_Harness.m_pScripting->CollectGarbage();
    EXPECT_EQ(CPoint::s_iLive, iBefore);

    // A native that keeps an object keeps it usable; its wrapper may be made anew later.
    ASSERT_TRUE(m_Harness.Run("test.store(new Point(4, 5, 6));"));
    m_Harness.m_pScripting->CollectGarbage();
    EXPECT_EQ(CPoint::s_iLive, iBefore + 1);
    EXPECT_EQ(m_Harness.Eval("test.fetch().sum()"), "15");
}

TEST_P(JSBridge, EnvironmentsLiveWhileTheirFunctionsDo)
{
    ASSERT_TRUE(m_Harness.Run("var secret = 'kept'; test.hold(function() { return secret; });", "held"));
    CScriptEnvironment* pEnvironment = m_Harness.Environment("held");
    m_Harness.ForgetEnvironment(pEnvironment);
    pEnvironment->Destroy();
    m_Harness.m_pScripting->CollectGarbage();
    // Stopped: refused, and a later file cannot run there either.
    CReturnValue result;
    EXPECT_FALSE(m_Harness.m_Natives.m_pHeld->Call(nullptr, &result));
    m_Harness.m_Natives.m_pHeld.Reset();
    m_Harness.m_pScripting->CollectGarbage();
    EXPECT_EQ(m_Harness.Eval("typeof secret", "fresh"), "undefined");
}

} // namespace

namespace {

// Resources start and stop all day: stopped environments must be collected, even when nobody
// asks for a collection, or the engine's heap limit is reached after a few hundred.
TEST(JSEnvironments, StoppedEnvironmentsAreCollected)
{
    CJSHarness harness;
    ASSERT_NE(harness.m_pVM, nullptr);
    for (int i = 0; i < 600; ++i)
    {
        CScriptEnvironment* pEnvironment = harness.m_pVM->CreateEnvironment("churn");
        ASSERT_NE(pEnvironment, nullptr) << i;
        const std::string code = "var big = new Array(1000).fill('x'); test.hold(function() { return big; });";
        CMemoryStream stream(nullptr, const_cast<char*>(code.data()), code.size(), CMemoryStream::ACCESS_READ);
        ASSERT_TRUE(pEnvironment->DoFile(&stream, "churn.js")) << i;
        pEnvironment->Destroy();
        harness.m_Natives.m_pHeld.Reset();
    }
    EXPECT_FALSE(harness.LogHas("out of memory"));
}

} // namespace

namespace {

TEST(JSEnvironments, ManyResourcesRunAtOnce)
{
    CJSHarness harness;
    ASSERT_NE(harness.m_pVM, nullptr);
    for (int i = 0; i < 200; ++i)
    {
        std::string name = "resource" + std::to_string(i);
        ASSERT_EQ(harness.Eval("typeof test.addThree", name.c_str()), "function") << i;
    }
    EXPECT_FALSE(harness.LogHas("out of memory"));
}

} // namespace
