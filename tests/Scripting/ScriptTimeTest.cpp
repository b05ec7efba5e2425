// Script time per resource: a dispatch nested in another resource's handler charges each
// resource its own time and nothing twice, also when a handler fails or an exception unwinds
// the runs, and a resource that goes away in the middle of its run is simply no longer charged.
// The checks compare spans of the same wall clock, so they hold on a loaded machine too: a
// resource is charged at least what it burned, and the charges add up to no more than the
// whole dispatch took.
#include "ResourceFixture.h"

#include <chrono>

using namespace Corvane3D;
using namespace FakeEngine;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t MS = 1000000;
// The counter's rate against the monotonic clock, measured over a few milliseconds at least.
constexpr double RATE_SLACK = 0.01;

void Burn(uint64_t uNs)
{
    auto end = Clock::now() + std::chrono::nanoseconds(uNs);
    while (Clock::now() < end)
    {
    }
}

uint64_t Since(Clock::time_point start)
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

uint64_t Charged(CResource* pResource)
{
    pResource->GetScriptTime().Sample();
    return pResource->GetScriptTime().GetTotalNanoseconds();
}

class ScriptTimeTest : public ResourceFixture
{
protected:
    // Registers (and adds if new) the event and a handler for it with the running script.
    void Handle(const char* szEvent, CFakeFunction::Body body)
    {
        m_pLua->Call("addEvent", {Str(szEvent), Int(0)});
        Strong<CFakeFunction> pHandler = m_pLua->MakeFunction(std::move(body));
        EXPECT_TRUE(m_pLua->Call("addEventHandler", {Str(szEvent), Fn(pHandler.Get())}).Boolean());
    }

    void Trigger(const char* szEvent) { Events()->GetEventType(szEvent)->Trigger(nullptr); }

    CEventHandlers* Events() { return m_pManager->GetEventHandlers(); }
};

} // namespace

// The outer handler burns around a trigger whose handler belongs to the inner resource (or to
// the outer one itself, or fails as a script that raises).
TEST_F(ScriptTimeTest, ANestedDispatchChargesEachResourceItsOwnTime)
{
    struct tCase
    {
        const char* m_szName;
        bool m_bSameResource;
        bool m_bInnerFails;
    };
    const tCase cases[] = {
        {"another resource", false, false},
        {"another resource whose handler fails", false, true},
        {"the same resource", true, false},
    };
    const uint64_t uOuterBurn = 10 * MS;
    const uint64_t uInnerBurn = 30 * MS;
    int iCase = 0;
    for (const tCase& test : cases)
    {
        SCOPED_TRACE(test.m_szName);
        std::string suffix = std::to_string(iCase++);
        std::string outerEvent = "OnOuter" + suffix;
        std::string innerEvent = "OnInner" + suffix;
        auto inner = [&](CArgumentArray*, CReturnValue*) {
            Burn(uInnerBurn);
            return !test.m_bInnerFails;
        };
        auto outer = [&](CArgumentArray*, CReturnValue*) {
            Burn(uOuterBurn);
            Trigger(innerEvent.c_str());
            Burn(uOuterBurn);
            return true;
        };
        CResource* pInner = nullptr;
        CResource* pOuter = StartWith(("outer" + suffix).c_str(), [&] {
            Handle(outerEvent.c_str(), outer);
            if (test.m_bSameResource)
                Handle(innerEvent.c_str(), inner);
        });
        if (!test.m_bSameResource)
            pInner = StartWith(("inner" + suffix).c_str(), [&] { Handle(innerEvent.c_str(), inner); });
        ASSERT_NE(pOuter, nullptr);

        uint64_t uOuterBefore = Charged(pOuter);
        uint64_t uInnerBefore = pInner ? Charged(pInner) : 0;
        Clock::time_point start = Clock::now();
        Trigger(outerEvent.c_str());
        uint64_t uWall = Since(start);
        uint64_t uOuter = Charged(pOuter) - uOuterBefore;
        uint64_t uInner = pInner ? Charged(pInner) - uInnerBefore : 0;

        EXPECT_LE(static_cast<double>(uOuter + uInner), uWall * (1 + RATE_SLACK));
        if (test.m_bSameResource)
        {
            EXPECT_GE(uOuter, (2 * uOuterBurn + uInnerBurn) * (1 - RATE_SLACK));
            continue;
        }
        EXPECT_GE(uOuter, 2 * uOuterBurn * (1 - RATE_SLACK));
        EXPECT_GE(uInner, uInnerBurn * (1 - RATE_SLACK));
    }
}

// Runs are timed by scopes on the stack; an exception that leaves the inner one must hand the
// time after it back to the outer run.
TEST_F(ScriptTimeTest, AnExceptionThatLeavesANestedRunResumesTheOuterOne)
{
    Strong<CResource> pOuter = Strong<CResource>::Adopt(new CResource(m_pManager.get(), "outer"));
    Strong<CResource> pInner = Strong<CResource>::Adopt(new CResource(m_pManager.get(), "inner"));
    Clock::time_point start = Clock::now();
    {
        CScriptTimeScope outer(pOuter.Get());
        Burn(5 * MS);
        try
        {
            CScriptTimeScope inner(pInner.Get());
            Burn(20 * MS);
            throw 1;
        }
        catch (int)
        {
        }
        Burn(5 * MS);
    }
    uint64_t uWall = Since(start);
    uint64_t uOuter = Charged(pOuter.Get());
    uint64_t uInner = Charged(pInner.Get());
    EXPECT_GE(uOuter, 10 * MS * (1 - RATE_SLACK));
    EXPECT_GE(uInner, 20 * MS * (1 - RATE_SLACK));
    EXPECT_LE(static_cast<double>(uOuter + uInner), uWall * (1 + RATE_SLACK));
}

// The scope holds no reference: a resource freed while its run is open (and while a run of it
// is paused further out) must not be written to afterwards. Under the address sanitizer a
// write to the freed resource fails the test.
TEST_F(ScriptTimeTest, AResourceFreedDuringItsRunIsNoLongerCharged)
{
    Strong<CResource> pKept = Strong<CResource>::Adopt(new CResource(m_pManager.get(), "kept"));
    CResource* pGone = new CResource(m_pManager.get(), "gone");
    Clock::time_point start = Clock::now();
    {
        CScriptTimeScope outer(pGone);
        Burn(MS);
        CScriptTimeScope inner(pGone);
        Burn(MS);
        pGone->Release();
        inner.Switch(pKept.Get());
        Burn(5 * MS);
    }
    EXPECT_LE(static_cast<double>(Charged(pKept.Get())), Since(start) * (1 + RATE_SLACK));
    EXPECT_GE(Charged(pKept.Get()), 5 * MS * (1 - RATE_SLACK));
}
