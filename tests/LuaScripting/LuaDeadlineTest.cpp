// The call deadline and hostile scripts: endless loops wherever they hide, runaway recursion,
// huge values and malformed calls end in a logged error and the server goes on.
#include "LuaFixture.h"

using namespace LuaTest;

namespace {

class LuaDeadline : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        m_pScripting->GetDeadline().SetLimit(100);
    }
};

} // namespace

TEST_F(LuaDeadline, EndlessLoopsAreAbortedWhereverTheyRun)
{
    const char* const loops[] = {
        "while true do end",
        "local co = coroutine.wrap(function() while true do end end) co()",
        "print(coroutine.resume(coroutine.create(function() while true do end end))) while true do end",
        "while true do pcall(function() while true do end end) end",
        "while true do xpcall(function() while true do end end, function() while true do end end) end",
        "while true do pcall(pcall, pcall, function() while true do end end) end",
        "while true do load(function() while true do end end) end",
        "local ok = pcall(debug.sethook) while true do end",
        "invoke(function() while true do end end) while true do end",
        "while true do invoke(function() for i = 1, 1e6 do end end) end",
        "local t = setmetatable({}, {__index = function(t, k) while true do end end}) local x = t.x",
        "string.gsub(string.rep('x', 100), 'x', function() while true do end end)",
        // Pattern matching backtracks inside C, out of the hook's reach.
        "string.find(('a'):rep(40), ('a*'):rep(40) .. 'b')",
        "local s = ('a'):rep(40) s:match(('a-'):rep(40) .. 'b')",
        "for _ in string.gmatch(('a'):rep(40), ('a*'):rep(40) .. 'b') do end",
        "string.gsub(('a'):rep(40), ('(a*)'):rep(20) .. 'b', '%1')",
        "string.find(('('):rep(1e6), '%b()')",
        "string.find(('a'):rep(1e6), ('a?'):rep(100) .. 'b')",
    };
    for (const char* szLoop : loops)
    {
        EXPECT_FALSE(Run("loop", szLoop, "loop.lua")) << szLoop;
        EXPECT_EQ(Count("SCRIPT ERROR: loop.lua:1: script of resource 'loop' ran longer than 100 ms and was stopped"),
            1u)
            << szLoop << "\n"
            << m_Output;
        EXPECT_TRUE(Run("loop", "assert(1 + 1 == 2)")) << szLoop;
    }
}

TEST_F(LuaDeadline, HandlersAreAbortedAndALongComputationUnderTheLimitIsNot)
{
    ASSERT_TRUE(Run("res", "keep(function() while true do end end)"));
    ASSERT_TRUE(Run("res", "keep(function() local n = 0 for i = 1, 3e5 do n = n + i end return n end)"));
    Strong<CArgumentArray> pNone = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    EXPECT_FALSE(CallKept(0, pNone.Get()));
    EXPECT_EQ(Count("ran longer than 100 ms"), 1u) << m_Output;

    m_pScripting->GetDeadline().SetLimit(5000);
    CReturnValue result;
    EXPECT_TRUE(CallKept(1, pNone.Get(), &result)) << m_Output;
    EXPECT_EQ(Describe(result.Get(0)), "int64:45000150000");
}

TEST_F(LuaDeadline, BadInputEndsInALoggedError)
{
    m_pScripting->GetDeadline().SetLimit(10000);
    m_pLua->SetMemoryLimit(256 << 20);
    struct tCase
    {
        const char* m_szCode;
        const char* m_szLogged;
    };
    const tCase cases[] = {
        {"local function f() return 1 + f() end f()", "stack overflow"},
        {"local function f() invoke(f) end f() error('unwound')", "script calls nested too deeply"},
        {"local function f() pcall(f) end f() error('unwound')", "unwound"},
        {"local s = string.rep('x', 1 << 30)", "not enough memory"},
        {"local t = {} for i = 1, 1e8 do t[i] = i end", "not enough memory"},
        {"local s = 'x' while true do s = s .. s end", "not enough memory"},
        {"local t = {} t[1] = t describe(t)", "table nested too deeply"},
        {"local t = {} for i = 1, 40 do t = {t} end describe(t)", "table nested too deeply"},
        {"addThree({}, 'x', nil)", "Expected number for argument 1"},
        {"Thing.greet(Thing(), 5)", "Expected string for argument 1"},
        {"local t = Thing() t.name = {}", "Expected string for argument 1"},
        {"invoke(5)", "Expected Function for argument 1"},
        {"error({code = 1})", "(error object is a table value)"},
        {"error(42)", "SCRIPT ERROR: 42"},
        {"invoke(function() error('in callback') end) error('after')", "after"},
        {"setmetatable({}, {__gc = function() error('in finaliser') end}) collectgarbage() error('done')", "in finaliser"},
    };
    for (const tCase& test : cases)
    {
        EXPECT_FALSE(Run("bad", test.m_szCode, "bad.lua")) << test.m_szCode;
        EXPECT_NE(m_Output.find(test.m_szLogged), std::string::npos) << test.m_szCode << "\n" << m_Output;
        EXPECT_TRUE(Run("bad", "assert(addThree(1, 2, 3) == 6)")) << test.m_szCode << "\n" << m_Output;
    }
    m_pLua->CollectGarbage();
    EXPECT_LT(m_pLua->GetMemoryUsed(), size_t(8) << 20);
}

// Lua runs finalisers with its hooks off; a script's finaliser still runs under the deadline.
TEST_F(LuaDeadline, AnEndlessFinaliserIsAborted)
{
    EXPECT_FALSE(Run("res", "setmetatable({}, {__gc = function() while true do end end}) collectgarbage()"));
    EXPECT_EQ(Count("ran longer than 100 ms"), 1u) << m_Output;
    EXPECT_TRUE(Run("res", "setmetatable({}, {__gc = function() while true do end end})"));
    m_pLua->CollectGarbage();
    EXPECT_TRUE(Run("res", "assert(true)"));
}

TEST_F(LuaDeadline, ATableWithKeysWithoutTextArrivesWithoutThem)
{
    EXPECT_TRUE(Run("res", R"(
        local t = {[print] = 1, [{}] = 2, [true] = 3, name = "x"}
        assert(describe(t) == "{name=string:x}")
    )")) << m_Output;
}

// The guarded pattern functions answer as the library's own do.
TEST_F(LuaDeadline, PatternFunctionsKeepTheirResults)
{
    EXPECT_TRUE(Run("res", R"lua(
        local function same(expected, ...)
            local got = table.pack(...)
            assert(got.n == #expected, ("%d results instead of %d"):format(got.n, #expected))
            for i = 1, #expected do assert(got[i] == expected[i], tostring(got[i]) .. " ~= " .. tostring(expected[i])) end
        end
        same({5, 7}, string.find("hello world", "o w"))
        same({1, 11, "key", "value"}, string.find("key = value", "(%w+)%s*=%s*(%w+)"))
        same({2, 2}, string.find("a.b", ".", 1, true))
        same({3, 3}, string.find("abc", "c", -1))
        same({4, 3}, string.find("abc", "", 4))
        assert(select("#", string.find("abc", "", 10)) == 1 and string.find("abc", "", 10) == nil)
        same({6, 10}, string.find("THE (quick) fox", "%f[%a]%a+", 5))
        same({5, 11, "quick"}, string.find("THE (quick) fox", "%((%a+)%)"))
        same({"trim"}, string.match("  trim  ", "^%s*(.-)%s*$"))
        same({"2024", "01", "05"}, string.match("2024-01-05", "(%d+)-(%d+)-(%d+)"))
        same({"(a(b)c)"}, string.match("f(a(b)c)d", "%b()"))
        same({3, 5}, string.match("hello", "()ll()"))
        same({"y", "2"}, string.match("x=1, y=2", "(%w)=(%d)", 5))
        same({"aa"}, string.match("aaa", "^(a-)a$"))
        same({"from", "lua"}, string.match("hello world from lua", "(%w+) (%w+)$"))
        same({"ab"}, string.match("xababy", "(ab)%1"))
        same({"hell0 w0rld", 2}, string.gsub("hello world", "o", "0"))
        same({"-a-b-c-", 4}, string.gsub("abc", "", "-"))
        same({"hello", 1}, string.gsub("hello", "(l)(l)", "%2%1"))
        same({"Bob is 42", 2}, string.gsub("$name is $age", "%$(%w+)", {name = "Bob", age = 42}))
        same({"A.B.C.", 3}, string.gsub("abc", "%w", function(c) return c:upper() .. "." end))
        same({"a%c", 1}, string.gsub("abc", "b", "%%"))
        same({"xbc", 1}, string.gsub("abc", "^a", "x"))
        same({"x-c", 2}, string.gsub("abc", "[ab]", {a = "x", b = "-"}))
        same({"aXc", 1}, ("abc"):gsub("b", "X", 1))
        local words = {}
        for word, position in string.gmatch("one two  three", "(%a+)()") do words[#words + 1] = word .. position end
        same({"one4", "two8", "three15"}, table.unpack(words))
        for _, bad in ipairs({"%", "[a", "(a", "a)$", "%b", "%f", "%1"}) do
            assert(not pcall(string.find, "a", bad), bad)
        end
        assert(not pcall(string.gsub, "a", "(a)", "%2"))
        assert(not pcall(string.gsub, "a", "a", "%x"))
        assert(not pcall(string.gsub, "a", "a", true))
        assert(not pcall(string.find, ("x"):rep(300), ("(x?)"):rep(300)))
    )lua")) << m_Output;
}
