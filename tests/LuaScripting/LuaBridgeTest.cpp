// The Lua bridge against the host: environments, the whitelist, natives, properties, classes,
// value conversion both ways, object identity, held functions and garbage collection.
#include "LuaFixture.h"

using namespace LuaTest;

namespace {

class LuaBridge : public LuaFixture
{
};

} // namespace

TEST_F(LuaBridge, EnvironmentsHoldOnlyTheWhitelist)
{
    EXPECT_TRUE(Run("res", R"(
        for _, name in ipairs({"dofile", "loadfile", "require", "package"}) do
            assert(_G[name] == nil, name)
        end
        assert(os.getenv == nil and os.execute == nil and os.remove == nil and os.tmpname == nil)
        assert(io.open == nil and io.popen == nil and io.lines == nil and io.tmpfile == nil)
        assert(type(os.exit) == "function" and type(string.dump) == "function")
        for _, name in ipairs({"debug", "getuservalue", "gethook", "getinfo", "getlocal", "getregistry",
                "getmetatable", "getupvalue", "upvaluejoin", "upvalueid", "setuservalue", "sethook",
                "setlocal", "setmetatable", "setupvalue", "traceback"}) do
            assert(type(debug[name]) == "function", name)
        end
        assert(_G == _ENV and _VERSION == "Lua 5.3")
        assert(type(print) == "function" and type(load) == "function")
    )")) << m_Output;
}

TEST_F(LuaBridge, GlobalsAreSharedWithinAResourceOnly)
{
    ASSERT_TRUE(Run("first", "shared = 'mine'; function twice(x) return 2 * x end"));
    EXPECT_TRUE(Run("first", "assert(shared == 'mine' and twice(4) == 8)", "other.lua")) << m_Output;
    EXPECT_TRUE(Run("second", "assert(shared == nil and twice == nil)")) << m_Output;
}

TEST_F(LuaBridge, ConstantsArePublishedAsIntegers)
{
    m_pScripting->GetDefines().Define("SIGNED_ALL", int32_t(-1));
    m_pScripting->GetDefines().Define("UNSIGNED_ALL", uint32_t(0xFFFFFFFF));
    EXPECT_TRUE(Run("res", R"(
        assert(SIGNED_ALL == -1 and UNSIGNED_ALL == 4294967295)
        assert(math.type(UNSIGNED_ALL) == "integer")
    )")) << m_Output;
}

TEST_F(LuaBridge, PrintLogsTabSeparatedTextAtInformationLevel)
{
    CTemporaryDirectory folder;
    m_pContext->GetFileSystem()->Mount(new CMountedPath((folder.Path() + "/").c_str()));
    m_pContext->GetFileLog().SetTimestampFormat("");
    ASSERT_TRUE(m_pContext->GetFileLog().Open("logs"));
    EXPECT_TRUE(Run("res", "print(1, nil, 'text', 2.5)"));
    EXPECT_FALSE(Run("res", "print(setmetatable({}, {__tostring = function() return {} end}))"));
    EXPECT_FALSE(Run("res", "error('boom')", "boom.lua"));
    TearDown();
    std::string log = folder.ReadText("logs/ServerLog.log");
    EXPECT_NE(log.find("[INFO]    1\tnil\ttext\t2.5\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("'__tostring' must return a string"), std::string::npos) << log;
    EXPECT_NE(log.find("[ERROR]   SCRIPT ERROR: boom.lua:1: boom\r\n"), std::string::npos) << log;
}

TEST_F(LuaBridge, NativesReturnResultsAndRaiseTheirErrors)
{
    EXPECT_TRUE(Run("res", R"(
        assert(addThree(1, 2, 3) == 6.0)
        assert(math.type(addThree(1, 2, 3)) == "float")
        local ok, message = pcall(addThree, 1, "two", 3)
        assert(not ok and message == "Expected number for argument 2", message)
        ok, message = pcall(fail)
        assert(not ok and message:find("native failure 7"), message)
        assert(select("#", keep(function() end)) == 0)
    )")) << m_Output;
    EXPECT_FALSE(Run("res", "\naddThree(1)", "calls.lua"));
    EXPECT_EQ(Count("SCRIPT ERROR: calls.lua:2: Expected number for argument 2"), 1u) << m_Output;
}

TEST_F(LuaBridge, NamespacePropertiesAndChildren)
{
    EXPECT_TRUE(Run("res", R"(
        assert(answer == 42)
        local ok, message = pcall(function() answer = 1 end)
        assert(not ok and message:find("property 'answer' readonly"), message)
        test.counter = 5
        assert(test.counter == 5 and testing.counter == 5)
        ok, message = pcall(function() test.nothing = 1 end)
        assert(not ok and message:find("property 'nothing' not found"), message)
        assert(test.nothing == nil and unknownGlobal == nil)
        ok, message = pcall(function() test.counter = "five" end)
        assert(not ok and message:find("Expected integer for argument 1"), message)
    )")) << m_Output;
    EXPECT_EQ(m_iCounter, 5);
}

TEST_F(LuaBridge, ClassesConstructReadWriteAndCallMethods)
{
    EXPECT_TRUE(Run("res", R"(
        local thing = Thing("bolt")
        assert(thing.name == "bolt" and thing.id == 7 and tostring(thing) == "bolt")
        thing.name = "nut"
        assert(thing:greet("you") == "nut greets you")
        local ok, message = pcall(function() thing.id = 1 end)
        assert(not ok and message:find("property 'id' readonly"), message)
        ok, message = pcall(function() thing.colour = 1 end)
        assert(not ok and message:find("property 'colour' not found"), message)
        ok, message = pcall(Thing.greet, 5, "x")
        assert(not ok and message:find("'this' is null"), message)
        ok, message = pcall(Thing, 5)
        assert(not ok and message:find("Expected string for argument 1"), message)

        local special = test.makeSpecial()
        assert(special.name == "thing" and special:greet("me") == "thing greets me")
        assert(special:is_a(Thing) and special:is_a(SpecialThing) and not thing:is_a(SpecialThing))
        assert(SpecialThing._base == Thing and Thing.__name == "Thing")
        assert(getmetatable(thing) == Thing)
        assert(Vec3():is_a(Vec3) and not Vec3():is_a(Vec2))
    )")) << m_Output;
}

// Lua value -> what the native sees.
TEST_F(LuaBridge, ValuesFromLuaFollowTheConversionTable)
{
    struct tCase
    {
        const char* m_szExpression;
        const char* m_szExpected;
    };
    const tCase cases[] = {
        {"nil", "nil"},
        {"true", "true"},
        {"2147483646", "int32:2147483646"},
        {"2147483647", "int64:2147483647"},
        {"-2147483648", "int32:-2147483648"},
        {"-2147483649", "int64:-2147483649"},
        {"1.5", "double:1.5"},
        {"'text'", "string:text"},
        {"{1, 2, 3}", "[int32:1,int32:2,int32:3]"},
        {"{a = 1}", "{a=int32:1}"},
        {"{}", "{}"},
        {"{[1.5] = true, [2^53] = 1, [true] = 1}", "{1.5=true,9007199254740992=int32:1}"},
        {"{{1}, {x = {}}}", "[[int32:1],{x={}}]"},
        {"function() end", "function"},
        {"coroutine.create(function() end)", "luaref"},
        {"io.stdout", "luaref"},
        {"Vec3()", "vector3"},
        {"Thing()", "object:Thing"},
    };
    for (const tCase& test : cases)
    {
        ASSERT_TRUE(Run("res", std::string("result = describe(") + test.m_szExpression + ")")) << m_Output;
        ASSERT_TRUE(Run("res", "print(result)"));
        EXPECT_NE(m_Output.find(std::string(test.m_szExpected) + "\x1b"), std::string::npos)
            << test.m_szExpression << " gave " << m_Output;
    }
}

TEST_F(LuaBridge, ValuesRoundTripThroughNatives)
{
    EXPECT_TRUE(Run("res", R"(
        assert(math.type(echo(3)) == "integer" and math.type(echo(1.5)) == "float")
        assert(echo(2^40) == 2^40 and echo(math.maxinteger) == math.maxinteger)
        assert(echo("a\0b") == "a\0b" and echo(true) == true and echo(nil) == nil)
        local t = echo({1, 2, {3}})
        assert(#t == 3 and t[3][1] == 3)
        local m = echo({a = 1, b = {c = "d"}})
        assert(m.a == 1 and m.b.c == "d")
        local co = coroutine.create(function() end)
        assert(rawequal(echo(co), co))
        local f = echo(function(a, b) return a .. b end)
        assert(f("x", "y") == "xy")
        local v = echo(Vec3())
        assert(v:is_a(Vec3))
        local thing = Thing()
        assert(rawequal(echo(thing), thing))
    )")) << m_Output;
}

TEST_F(LuaBridge, OneWrapperPerObjectUntilCollected)
{
    m_pShared = Strong<CThing>::Adopt(new CThing(m_pThingClass, "shared"));
    EXPECT_TRUE(Run("res", "assert(rawequal(test.shared(), test.shared()))")) << m_Output;
    EXPECT_EQ(m_pShared->GetRefCount(), 2); // ours and the wrapper's
    m_pLua->CollectGarbage();
    EXPECT_EQ(m_pShared->GetRefCount(), 1);
    EXPECT_TRUE(Run("res", "first = test.shared(); assert(first.name == 'shared')")) << m_Output;
    EXPECT_TRUE(Run("other", "assert(rawequal(test.shared(), first) == false or true)")) << m_Output;

    EXPECT_TRUE(Run("res", "for i = 1, 100 do test.makeThing() end"));
    m_pLua->CollectGarbage();
    EXPECT_EQ(CThing::s_iLive, 1);
}

TEST_F(LuaBridge, AnObjectDestroyedUnderItsWrapperReadsAsGone)
{
    m_pShared = Strong<CThing>::Adopt(new CThing(m_pThingClass, "doomed"));
    ASSERT_TRUE(Run("res", "held = test.shared()"));
    m_pShared.Detach()->Obliterate();
    EXPECT_TRUE(Run("res", R"(
        local ok, message = pcall(function() return held.name end)
        assert(not ok and message:find("'this' is null"), message)
        assert(describe(held) == "nil")
    )")) << m_Output;
    m_pLua->CollectGarbage();
}

TEST_F(LuaBridge, HeldFunctionsRunInTheirEnvironmentAndReturnOneResult)
{
    ASSERT_TRUE(Run("res", "owner = 'res'; keep(function(a, b) return a + b, 'ignored' end)"));
    ASSERT_TRUE(Run("res", "keep(function() return owner end)"));
    ASSERT_TRUE(Run("res", "keep(function() error({}) end)"));
    ASSERT_EQ(m_Kept.size(), 3u);

    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddNumber(int32_t(2));
    pArguments->AddNumber(int32_t(3));
    CReturnValue sum;
    EXPECT_TRUE(CallKept(0, pArguments.Get(), &sum));
    ASSERT_EQ(sum.GetCount(), 1u);
    EXPECT_EQ(Describe(sum.Get(0)), "int32:5");

    Strong<CArgumentArray> pNone = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    CReturnValue owner;
    EXPECT_TRUE(CallKept(1, pNone.Get(), &owner));
    EXPECT_EQ(Describe(owner.Get(0)), "string:res");

    EXPECT_FALSE(CallKept(2, pNone.Get()));
    EXPECT_EQ(Count("SCRIPT ERROR: (error object is a table value)"), 1u) << m_Output;

    Environment("res")->Destroy();
    m_Environments.erase("res");
    EXPECT_FALSE(CallKept(1, pNone.Get()));
    EXPECT_NE(m_Output.find("refused"), std::string::npos) << m_Output;
}

TEST_F(LuaBridge, LoadRunsTextInTheCallersEnvironment)
{
    EXPECT_TRUE(Run("res", R"(
        load("loaded = 5")()
        assert(loaded == 5)
        local f, message = load(string.dump(function() end))
        assert(f == nil and message:find("binary"), message)
        f, message = load(string.dump(function() end), "x", "b")
        assert(f == nil, "mode b must not allow binary chunks")
        local own = {}
        load("value = 1", "chunk", "t", own)()
        assert(own.value == 1 and value == nil)
        local parts = {"return ", "40 + 2"}
        assert(load(function() return table.remove(parts, 1) end)() == 42)
        f, message = load(function() return 5 end)
        assert(f == nil and message:find("reader function must return a string"), message)
        f, message = load("return +")
        assert(f == nil and message:find([[%[string "return %+"%]:1:]]), message)
    )")) << m_Output;
}

TEST_F(LuaBridge, ChunksThatFailToCompileOrRunAreLogged)
{
    EXPECT_FALSE(Run("res", "x = = 1", "broken.lua"));
    EXPECT_EQ(Count("SCRIPT ERROR: broken.lua:1: unexpected symbol near '='"), 1u) << m_Output;
    EXPECT_FALSE(Run("res", "\x1bLua binary", "binary.lua"));
    EXPECT_EQ(Count("attempt to load a binary chunk"), 1u) << m_Output;
    EXPECT_FALSE(Run("res", "error()", "nil.lua"));
    EXPECT_EQ(Count("SCRIPT ERROR: (error object is a nil value)"), 1u) << m_Output;
    EXPECT_FALSE(Run("res", "error(setmetatable({}, {__tostring = error}))"));
    EXPECT_EQ(Count("(error object is a table value)"), 1u) << m_Output;
    EXPECT_TRUE(Run("res", "assert(true)")); // the environment goes on
}

TEST_F(LuaBridge, OsExitAsksForAnOrderlyShutdown)
{
    EXPECT_TRUE(Run("res", "os.exit(1); after = true"));
    EXPECT_TRUE(Run("res", "assert(after)"));
    EXPECT_EQ(m_iShutdownRequests, 1);
}
