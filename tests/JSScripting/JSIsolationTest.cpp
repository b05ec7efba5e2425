// Resources share one JavaScript context; none may change what another sees, reach another's
// globals or run code in the realm they share. One row per escape that is closed: the attack
// runs in one resource, the check in another.
#include "JSFixture.h"

using namespace Corvane3D;
using namespace JSTest;

namespace {

struct tEscape
{
    const char* m_szName;
    const char* m_szVictimBefore; // the victim's own set-up
    const char* m_szAttack;       // ends with test.result(<what the attacker got>)
    const char* m_szGot;          // what it must get
    const char* m_szCheck;        // an expression the victim evaluates to "true" afterwards
};

const tEscape ESCAPES[] = {
    {"shared prototypes cannot be changed", "",
        R"(var changed = 0;
           var attempts = [
               () => { Point.prototype.sum = () => 'pwned'; },
               () => { Object.defineProperty(Point.prototype, 'sum', {value: () => 'pwned'}); },
               () => { delete Point.prototype.sum; },
               () => { Point.prototype.extra = 1; },
               () => { Object.getOwnPropertyDescriptor(Point.prototype, 'x').get.call = () => 'pwned'; },
               () => { Object.getPrototypeOf(Object.getPrototypeOf(Point.prototype)).toString = () => 'pwned'; },
               () => { Object.getPrototypeOf(Point.prototype.sum).call = () => 'pwned'; },
               () => { Point.create = () => 'pwned'; },
               () => { Object.setPrototypeOf(Point.prototype, {}); },
           ];
           for (const attempt of attempts) { try { attempt(); } catch (e) {} }
           test.result(String(Point.prototype.extra));)",
        "undefined",
        "new Point(1, 2, 3).sum() === 6 && String(new Point()) !== 'pwned' && "
        "new Point(4).x === 4 && Point.create === undefined && !('extra' in Point.prototype)"},
    {"code cannot run in the shared realm", "",
        R"(var got = [];
           var attempts = [
               () => Point.constructor('return this')(),
               () => Object.getPrototypeOf(Point.prototype).constructor.constructor('return this')(),
               () => Reflect.construct(Point.sum ? Point.sum : Point.constructor, ['return this'])(),
               () => Point.prototype.sum.constructor('return globalThis')(),
               () => new Point().constructor.constructor('return 1')(),
           ];
           for (const attempt of attempts) { try { got.push(typeof attempt()); } catch (e) { got.push('refused'); } }
           test.result(got.join());)",
        "refused,refused,refused,refused,refused", "true"},
    {"a value handed over is a copy", "var secret = 'victim'; var mine = {name: 'mine', list: [1, 2]}; test.store(mine);",
        R"(var o = test.fetch();
           var reached;
           try { reached = o.constructor.constructor('return typeof secret')(); } catch (e) { reached = 'refused'; }
           o.name = 'changed'; o.list.push(3);
           test.result([o.name, o.list.length, reached].join());)",
        "changed,3,undefined", "mine.name === 'mine' && mine.list.length === 2"},
    {"what cannot be copied arrives as an empty shell",
        "var secret = 'victim'; var mine = {run() { return secret; }}; test.store(mine);",
        R"(var o = test.fetch();
           var got = [typeof o.run, typeof o.constructor, Object.keys(o).length];
           try { o.run = 5; } catch (e) {}
           got.push(typeof o.run);
           test.result(got.join());)",
        "undefined,undefined,0,undefined", "typeof mine.run === 'function' && mine.run() === 'victim'"},
    {"native objects inside a copy stay the same objects", "test.store({point: test.makePoint()});",
        R"(var point = test.fetch().point;
           test.result(String(point instanceof Point && point.sum()));)",
        "6", "true"},
};

} // namespace

TEST(JSIsolation, EachEscapeIsClosed)
{
    for (const tEscape& escape : ESCAPES)
    {
        CJSHarness harness;
        ASSERT_NE(harness.m_pVM, nullptr);
        ASSERT_TRUE(harness.m_bDefined);
        ASSERT_TRUE(harness.Run(escape.m_szVictimBefore, "victim")) << escape.m_szName << "\n" << harness.Log();
        harness.m_Natives.m_pResult.Reset();
        EXPECT_TRUE(harness.Run(escape.m_szAttack, "attacker")) << escape.m_szName << "\n" << harness.Log();
        CArgument* pGot = harness.m_Natives.m_pResult.Get();
        EXPECT_EQ(pGot && pGot->IsString() ? std::string(pGot->ToString()) : "<none>", escape.m_szGot)
            << escape.m_szName << "\n" << harness.Log();
        EXPECT_EQ(harness.Eval(escape.m_szCheck, "victim"), "true") << escape.m_szName << "\n" << harness.Log();
    }
}

// The resource's own eval and Function keep working.
TEST(JSIsolation, AResourceStillCompilesCodeOfItsOwn)
{
    CJSHarness harness;
    ASSERT_NE(harness.m_pVM, nullptr);
    EXPECT_EQ(harness.Eval("eval('1 + 1') + Function('return 2')() + (() => 0).constructor('return 3')()"), "7");
    EXPECT_EQ(harness.Eval("Function('return this')() === global"), "true");
}
