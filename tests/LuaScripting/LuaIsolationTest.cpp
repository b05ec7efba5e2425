// Resources share one Lua state; none may change what another sees, reach a removed function,
// block the main thread or end the process. One row per escape that is closed.
#include "LuaFixture.h"

using namespace LuaTest;

namespace {

class LuaIsolation : public LuaFixture
{
};

struct tEscape
{
    const char* m_szName;
    // Runs in the attacker's resource; asserts what it can observe of the refusal.
    const char* m_szAttack;
    // Runs in another resource afterwards; asserts that it sees the untouched state.
    const char* m_szCheck;
};

const tEscape ESCAPES[] = {
    {"library tables are per resource",
        "string.upper = nil; math.pi = 3; table.insert = nil; os.time = nil",
        "assert(string.upper and math.pi > 3.14 and table.insert and os.time)"},
    {"string methods cannot be replaced through the string metatable",
        R"(local mt = getmetatable("")
           assert(not pcall(function() mt.__index.upper = function() return "pwned" end end))
           assert(not pcall(function() mt.__index = {} end))
           assert(not pcall(rawset, mt.__index, "upper", 1))
           assert(not pcall(rawset, mt, "__index", {}))
           assert(not pcall(setmetatable, mt, nil)))",
        R"(assert(("a"):upper() == "A" and getmetatable("").__index.upper == string.upper))"},
    {"debug.getmetatable shows no more than getmetatable",
        R"(assert(debug.getmetatable("") == getmetatable(""))
           assert(debug.getmetatable(io.stdout) == false)
           assert(not pcall(function() debug.getmetatable("").__index.len = nil end)))",
        R"(assert(("abc"):len() == 3))"},
    {"debug.setmetatable cannot change the metatable of a whole type",
        R"(assert(not pcall(debug.setmetatable, "", {}))
           assert(not pcall(debug.setmetatable, 1, {__index = function() return 5 end}))
           assert(not pcall(debug.setmetatable, nil, {__index = function() return 5 end}))
           assert(not pcall(debug.setmetatable, Thing, nil))
           local t = debug.setmetatable({}, {__index = {x = 1}})
           assert(t.x == 1))",
        R"(assert(("a"):upper() == "A" and getmetatable(1) == nil and (nil)==nil and Thing.greet))"},
    {"class tables are read-only",
        R"(assert(not pcall(function() Thing.greet = nil end))
           assert(not pcall(function() Thing.extra = 1 end))
           assert(not pcall(rawset, Thing, "greet", 1))
           assert(not pcall(setmetatable, Thing, nil))
           assert(not pcall(function() getmetatable(Thing()).greet = nil end))
           assert(not pcall(table.insert, Thing, 1)))",
        R"(assert(Thing("x"):greet("y") == "x greets y" and rawget(Thing, "greet") == nil))"},
    {"a shared object's finaliser is out of reach",
        R"(local shared = test.shared()
           assert(Thing.__gc == nil and getmetatable(shared).__gc == nil)
           assert(not pcall(debug.setuservalue, shared, {})))",
        R"(assert(test.shared().name == "shared"))"},
    {"the registry is out of reach",
        R"(assert(not pcall(debug.getregistry)))",
        "assert(true)"},
    {"C functions keep their upvalues",
        R"(assert(debug.getupvalue(print, 1) == nil and debug.getupvalue(Thing.greet, 1) == nil)
           assert(debug.setupvalue(Thing.greet, 1, 5) == nil and debug.setupvalue(pcall, 1, 5) == nil)
           assert(not pcall(debug.upvalueid, print, 1))
           assert(not pcall(debug.upvaluejoin, function() return x end, 1, print, 1))
           local up = 1
           local function f() return up end
           assert(debug.getupvalue(f, 1) == "up" and debug.setupvalue(f, 1, 2) == "up" and f() == 2))",
        R"(assert(Thing("x"):greet("y") == "x greets y"))"},
    {"load cannot reach the state's own globals",
        R"(assert(load("return dofile, io.open, os.getenv")() == nil)
           assert(load(string.dump(function() end)) == nil)
           assert(load("return _ENV")() == _ENV))",
        "assert(true)"},
    {"the collector cannot be stopped or retuned",
        R"(for _, option in ipairs({"stop", "setpause", "setstepmul", "generational", "incremental"}) do
               assert(not pcall(collectgarbage, option, 1000), option)
           end
           assert(collectgarbage("isrunning") and collectgarbage("count") > 0)
           collectgarbage(); collectgarbage("step"))",
        R"(assert(collectgarbage("isrunning")))"},
    {"files cannot be opened by name",
        R"(local ok, message = pcall(io.input, "/etc/passwd")
           assert(not ok and message:find("not allowed"), message)
           assert(not pcall(io.output, "written.txt"))
           assert(not pcall(io.output, io.stderr))
           assert(io.input() == io.stdin and io.output() == io.stdout))",
        R"(assert(io.output() == io.stdout))"},
    {"standard input cannot be read",
        R"(for _, read in ipairs({io.read, function() return io.stdin:read() end,
               function() return io.stdin:lines() end, debug.debug}) do
               local ok, message = pcall(read)
               assert(not ok and message:find("reading standard input is not allowed"), message)
           end
           assert(io.type(io.stdin) == "file"))",
        "assert(true)"},
    {"the process locale stays",
        R"(assert(os.setlocale("de_DE.UTF-8") == nil and os.setlocale("", "numeric") == nil)
           assert(os.setlocale() == "C"))",
        R"(assert(tostring(1.5) == "1.5"))"},
    {"C frames on the stack keep their values",
        R"(invoke(function()
               local info = debug.getinfo(2, "fS")
               assert(info.what == "C")
               assert(debug.getlocal(2, 1) == nil and debug.setlocal(2, 1, 5) == nil)
               assert(info.func(io.stdout) == nil and select("#", info.func()) == 0)
           end))",
        "assert(true)"},
};

} // namespace

TEST_F(LuaIsolation, EachEscapeIsClosed)
{
    m_pShared = Strong<CThing>::Adopt(new CThing(m_pThingClass, "shared"));
    for (const tEscape& escape : ESCAPES)
    {
        EXPECT_TRUE(Run("attacker", escape.m_szAttack)) << escape.m_szName << "\n" << m_Output;
        EXPECT_TRUE(Run("victim", escape.m_szCheck)) << escape.m_szName << "\n" << m_Output;
    }
    m_pLua->CollectGarbage();
    EXPECT_TRUE(Run("victim", R"(assert(test.shared().name == "shared"))")) << m_Output;
}

// A resource called from inside another's code runs on a stack of its own: the caller's
// frames, and the threads of earlier entries, show it nothing.
TEST_F(LuaIsolation, CallsNestedInAnotherResourceCannotInspectItsFrames)
{
    ASSERT_TRUE(Run("attacker", R"(
        local function scan(thread)
            for level = 0, 20 do
                for index = 1, 20 do
                    local ok, name, value = pcall(debug.getlocal, thread, level, index)
                    if ok and value == "victim-secret" then error("saw the victim's local") end
                end
            end
        end
        keep(function() stolen = coroutine.running() end)
        keep(function()
            scan(coroutine.running())
            if stolen then scan(stolen) end
            for level = 1, 20 do
                local info = debug.getinfo(level, "f")
                if info and info.func then
                    for index = 1, 10 do
                        local name, value = debug.getupvalue(info.func, index)
                        if value == "victim-secret" then error("saw the victim's upvalue") end
                    end
                end
            end
        end)
    )")) << m_Output;
    Strong<CArgumentArray> pNone = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    ASSERT_TRUE(CallKept(0, pNone.Get()));
    EXPECT_TRUE(Run("victim", R"(
        local secret = "victim-secret"
        local function inner() callKept(1); return secret end
        inner()
    )")) << m_Output;
    EXPECT_EQ(Count("saw the victim"), 0u) << m_Output;
}

// The collector calls finalisers in whatever code runs when it steps. A finaliser still runs as
// the resource that armed it, even one swapped in after arming, and its errors stay its own.
TEST_F(LuaIsolation, FinalisersRunAsTheResourceThatArmedThem)
{
    ASSERT_TRUE(Run("victim", "secret = 'victim-secret'"));
    ASSERT_TRUE(Run("attacker", R"(
        setmetatable({}, {__gc = function() armed = load("return secret")() or "own" end})
        local mt = {__gc = function() end}
        setmetatable({}, mt)
        mt.__gc = function() swapped = load("return secret")() or "own"; error("attacker finaliser failed") end
    )")) << m_Output;
    EXPECT_TRUE(Run("victim", "collectgarbage() collectgarbage() assert(secret == 'victim-secret')")) << m_Output;
    EXPECT_EQ(Count("attacker finaliser failed"), 1u) << m_Output;
    EXPECT_TRUE(Run("attacker", "assert(armed == 'own' and swapped == 'own', tostring(armed) .. ' ' .. tostring(swapped))"))
        << m_Output;
}

// A stopped resource's code never runs again, its finalisers included.
TEST_F(LuaIsolation, AStoppedResourcesFinalisersDoNotRun)
{
    ASSERT_TRUE(Run("gone", "local t = {} setmetatable(t, {__gc = function() print('finalised late') end}) kept = t"));
    m_Environments["gone"]->Destroy();
    m_Environments.erase("gone");
    testing::internal::CaptureStdout();
    m_pLua->CollectGarbage();
    m_Output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count("finalised late"), 0u) << m_Output;
    EXPECT_TRUE(Run("victim", "assert(true)"));
}

// Every resource shares the state's memory limit, but each is charged for what it allocated:
// one that takes all it may gets the memory error, and the others still have theirs.
TEST_F(LuaIsolation, AResourceCannotTakeTheMemoryOfTheOthers)
{
    m_pLua->SetMemoryLimit(size_t(96) << 20);
    m_pLua->SetResourceMemoryLimit(size_t(32) << 20);
    EXPECT_FALSE(Run("hog", "kept = {} for i = 1, 1e8 do kept[i] = {i} end"));
    EXPECT_NE(m_Output.find("not enough memory"), std::string::npos) << m_Output;
    size_t uHog = m_pLua->GetResourceMemoryUsed(Environment("hog"));
    EXPECT_GT(uHog, size_t(24) << 20);
    EXPECT_LE(uHog, size_t(32) << 20);
    EXPECT_TRUE(Run("victim", "local t = {} for i = 1, 2e5 do t[i] = {i} end assert(#t == 2e5)")) << m_Output;

    // What the hog kept is freed with it, and no longer counts.
    m_Environments["hog"]->Destroy();
    m_Environments.erase("hog");
    m_pLua->CollectGarbage();
    EXPECT_LT(m_pLua->GetMemoryUsed(), size_t(16) << 20);
}
