// The Squirrel bridge: environments, handlers and their log formats, namespaces, classes,
// object identity, value conversion and held functions.
#include <algorithm>
#include <set>

#include "SquirrelFixture.h"

using namespace Corvane3D;

namespace {

// Every name the global namespace publishes, aliases included.
void AddPublishedNames(const ReflectedNamespace& global, std::set<std::string>& names)
{
    for (ReflectedFunction* pFunction : global.m_Functions)
        names.insert(pFunction->m_Function.GetName());
    for (ReflectedClass* pClass : global.m_Classes)
        names.insert(pClass->GetName());
    for (ReflectedNamespace* pChild : global.m_Namespaces)
    {
        names.insert(pChild->GetName());
        if (pChild->GetAlias())
            names.insert(pChild->GetAlias());
    }
}

} // namespace

TEST_F(SquirrelFixture, HandlersLogInTheirFormats)
{
    struct tCase
    {
        const char* m_szScript;
        const char* m_szFile;
        bool m_bSucceeds;
        std::vector<std::string> m_Lines;
    };
    const tCase cases[] = {
        {"print(\"hello \" + 5); error(\"bad thing\");", "print.nut", true,
            {"[INFO]    hello 5", "[ERROR]   bad thing"}},
        {"local x = ;", "bad.nut", false, {"[ERROR]   sqvm: 'bad.nut' (Ln:1 Col:11) : expression expected."}},
        {"function f() { throw \"boom\"; }\nf();", "throw.nut", false,
            {"[ERROR]   sqvm: boom.", "[ERROR]   Stack Dump:", "[ERROR]   [1]: function [f()] throw.nut line [1]",
                "[ERROR]   [2]: function [main()] throw.nut line [2]"}},
        // Values that are not strings give the stack dump alone.
        {"throw 42;", "number.nut", false, {"[ERROR]   Stack Dump:", "[ERROR]   [1]: function [main()] number.nut line [1]"}},
        {"\n\nthrow {a = 1};", "table.nut", false,
            {"[ERROR]   Stack Dump:", "[ERROR]   [1]: function [main()] table.nut line [3]"}},
        {"test.fail();", "native.nut", false, {"[ERROR]   sqvm: native failed.", "[ERROR]   Stack Dump:"}},
    };
    for (const tCase& test : cases)
    {
        size_t before = LogLines().size();
        EXPECT_EQ(Run(test.m_szScript, test.m_szFile), test.m_bSucceeds) << test.m_szScript;
        std::vector<std::string> lines = LogLines();
        std::vector<std::string> added(lines.begin() + std::min(before, lines.size()), lines.end());
        added.resize(std::min(added.size(), test.m_Lines.size()));
        EXPECT_EQ(added, test.m_Lines) << test.m_szScript;
    }
}

TEST_F(SquirrelFixture, RootTableHoldsExactlyTheAllowedSlotsAndTheGlobalNamespace)
{
    ASSERT_TRUE(Run("local names = []; foreach (k, v in getroottable()) names.append(k);"
                    "names.sort(); local text = \"\"; foreach (n in names) text += n + \" \"; print(text);"));
    std::set<std::string> expected = {"seterrorhandler", "setdebughook", "enabledebuginfo", "getstackinfos",
        "getroottable", "setroottable", "getconsttable", "setconsttable", "assert", "print", "error",
        "compilestring", "newthread", "suspend", "array", "type", "callee", "dummy", "collectgarbage",
        "_versionnumber_", "_version_", "_charsize_", "_intsize_", "_floatsize_", "blob",
        "casti2f", "castf2i", "swap2", "swap4", "swapfloat", "sqrt", "sin", "cos", "asin", "acos", "log", "log10",
        "tan", "atan", "atan2", "pow", "floor", "ceil", "exp", "srand", "rand", "fabs", "abs", "RAND_MAX", "PI",
        "clock", "time", "date", "regexp", "format", "strip", "lstrip", "rstrip", "split", "escape", "startswith",
        "endswith", "stdout", "stdin", "stderr"};
    ASSERT_EQ(expected.size(), 65u);
    AddPublishedNames(m_pScripting->m_Global, expected);
    std::string text;
    for (const std::string& name : expected)
        text += name + " ";
    EXPECT_TRUE(Logged("[INFO]    " + text));

    for (const char* szCall : {"getenv(\"HOME\");", "system(\"true\");", "dofile(\"x.nut\");", "file(\"x\", \"r\");",
             "resurrectunreachable();"})
    {
        EXPECT_FALSE(Run(szCall)) << szCall;
    }
}

TEST_F(SquirrelFixture, ConstantsAreIntegersAndDeclarationsStayInTheirEnvironment)
{
    ASSERT_TRUE(Run("assert(UNSIGNED_MAX == 4294967295); assert(SIGNED_MINUS == -1); const MINE = 7;"));
    EXPECT_TRUE(Run("assert(MINE == 7);", "second.nut"));
    CScriptEnvironment* pOther = m_pVM->CreateEnvironment("other");
    EXPECT_FALSE(Run("local x = MINE;", "other.nut", pOther));
    EXPECT_TRUE(Run("assert(UNSIGNED_MAX == 4294967295);", "other.nut", pOther));
    pOther->Destroy();
}

TEST_F(SquirrelFixture, GlobalsAreSharedWithinAnEnvironmentOnly)
{
    ASSERT_TRUE(Run("shared <- 5;"));
    EXPECT_TRUE(Run("assert(shared == 5);"));
    CScriptEnvironment* pOther = m_pVM->CreateEnvironment("other");
    EXPECT_FALSE(Run("local x = shared;", "other.nut", pOther));
    EXPECT_TRUE(Logged("[ERROR]   sqvm: the index 'shared' does not exist."));
    pOther->Destroy();
}

TEST_F(SquirrelFixture, NamespacesPublishFunctionsPropertiesAndAliases)
{
    EXPECT_TRUE(Run("assert(test.inner.hello() == \"hi\"); assert(test.alias.hello() == \"hi\");"
                    "assert(test.alias == test.inner); test.counter = 12; assert(test.counter == 12);"
                    "assert(test.fixed == \"fixed\"); assert(test.add(1, 2.5, 3) == 6.5);"
                    "local caught = null; try { test.fail(); } catch (e) { caught = e; } assert(caught == \"native failed\");"));
    EXPECT_EQ(m_Api.m_iCounter, 12);
    EXPECT_FALSE(Run("test.fixed = 3;"));
    EXPECT_TRUE(Logged("[ERROR]   sqvm: the index 'fixed' does not exist."));
    EXPECT_FALSE(Run("test.nothere;"));
    EXPECT_TRUE(Logged("[ERROR]   sqvm: the index 'nothere' does not exist."));
    EXPECT_FALSE(Run("test.counter = \"text\";"));
    EXPECT_TRUE(Logged("[ERROR]   sqvm: Expected integer for argument 1."));
}

TEST_F(SquirrelFixture, ReflectedClassesBehaveAsTheirHooksSay)
{
    EXPECT_TRUE(Run("local t = Thing(5); assert(typeof t == \"Thing\"); assert(typeof Vec3() == \"Vec3\");"
                    "assert(t.value == 5); t.value = 9; assert(t.twice() == 18); assert(t.tostring() == \"Thing(9)\");"
                    "local c = clone t; c.value = 1; assert(t.value == 9 && c.value == 1);"
                    "assert(t instanceof Thing); local k = Child(); assert(k instanceof Thing);"
                    "assert(k.value == 7 && k.twice() == 14 && typeof k == \"Child\");"));

    struct tFailure
    {
        const char* m_szScript;
        const char* m_szLine;
    };
    const tFailure failures[] = {
        {"class Sub extends Thing {}", "[ERROR]   sqvm: this class cannot be inherited."},
        {"local k = clone Child();", "[ERROR]   sqvm: instances of this class cannot be cloned."},
        {"local b = Broken();", "[ERROR]   sqvm: Constructor didn't return object."},
        {"local t = Thing(\"x\");", "[ERROR]   sqvm: Expected integer for argument 1."},
        {"Thing(1).nothere = 1;", "[ERROR]   sqvm: the index 'nothere' does not exist."},
        // An instance made without the constructor has no object behind it.
        {"Thing.instance().twice();", "[ERROR]   sqvm: 'this' is null."},
        {"Plain().value;", "[ERROR]   sqvm: the index 'value' does not exist."},
    };
    for (const tFailure& failure : failures)
    {
        EXPECT_FALSE(Run(failure.m_szScript)) << failure.m_szScript;
        EXPECT_TRUE(Logged(failure.m_szLine)) << failure.m_szScript;
    }
}

TEST_F(SquirrelFixture, AnObjectHasOneInstanceThatHoldsOneReference)
{
    SquirrelTest::CThing* pSingleton = m_Api.m_pSingleton.Get();
    ASSERT_TRUE(Run("kept <- test.singleton(); assert(kept == test.singleton()); assert(kept.value == 42);"));
    EXPECT_EQ(pSingleton->GetRefCount(), 2);
    ASSERT_TRUE(Run("kept = null;"));
    m_pScripting->CollectGarbage();
    EXPECT_EQ(pSingleton->GetRefCount(), 1);
    // A new instance after the old one was freed.
    ASSERT_TRUE(Run("kept = test.singleton(); kept.value = 3;"));
    EXPECT_EQ(pSingleton->m_iValue, 3);
    EXPECT_EQ(pSingleton->GetRefCount(), 2);

    // An object destroyed while its instance lives leaves an instance without an object.
    Strong<SquirrelTest::CThing> pDoomed =
        Strong<SquirrelTest::CThing>::Adopt(new SquirrelTest::CThing(m_Api.m_pThingClass, 1));
    m_Api.m_pKept = Strong<CArgument>::Adopt(CArgument::Create(pDoomed.Get()));
    ASSERT_TRUE(Run("doomed <- test.given(); assert(doomed.value == 1);"));
    m_Api.m_pKept.Reset();
    pDoomed.Detach()->Obliterate();
    EXPECT_FALSE(Run("doomed.twice();"));
    EXPECT_TRUE(Logged("[ERROR]   sqvm: 'this' is null."));
}

TEST_F(SquirrelFixture, IntegersCrossAtTheThirtyTwoBitBoundaries)
{
    struct tCase
    {
        const char* m_szValue;
        const char* m_szKind;
    };
    const tCase cases[] = {
        {"2147483646", "ARGUMENT_INTEGER"},
        {"2147483647", "ARGUMENT_LONGINTEGER"},
        {"-2147483648", "ARGUMENT_INTEGER"},
        {"-2147483649", "ARGUMENT_LONGINTEGER"},
        {"0", "ARGUMENT_INTEGER"},
        {"9223372036854775807", "ARGUMENT_LONGINTEGER"},
        {"1.5", "ARGUMENT_FLOAT"},
    };
    for (const tCase& test : cases)
    {
        std::string script = std::string("assert(test.kinds(") + test.m_szValue + ") == \"" + test.m_szKind +
            "\"); assert(test.echo(" + test.m_szValue + ") == " + test.m_szValue + ");";
        EXPECT_TRUE(Run(script)) << script;
    }
}

TEST_F(SquirrelFixture, ValuesKeepTheirKindBothWays)
{
    EXPECT_TRUE(Run(
        "assert(test.kinds(null, true, \"s\", [1, \"a\"], {}, Thing(1), blob(3), function(){}, Vec3(), Thing, "
        "print, newthread(function(){})) == \"ARGUMENT_NIL,ARGUMENT_BOOLEAN,ARGUMENT_STRING,ARGUMENT_ARRAY,"
        "ARGUMENT_SQREF,ARGUMENT_OBJECT,ARGUMENT_BYTES,ARGUMENT_FUNCTION,ARGUMENT_VECTOR3D,ARGUMENT_SQREF,"
        "ARGUMENT_SQREF,ARGUMENT_SQREF\");"
        // A table handed to native code comes back as the same table.
        "local t = {a = 1}; test.keep(t); assert(test.given() == t);"
        "local a = [1, [2, \"x\"], null]; test.keep(a); local b = test.given(); assert(b != a && b[1][1] == \"x\" && b[2] == null);"
        "local bl = blob(2); bl.writen(258, 'w'); test.keep(bl); local back = test.given();"
        "assert(typeof back == \"blob\" && back.len() == 2 && back.readn('w') == 258);"
        "local v = test.echo(Vec3()); assert(typeof v == \"Vec3\");"
        "assert(test.echo(\"a\\x00b\").len() == 3);"));
}

TEST_F(SquirrelFixture, HeldFunctionsRunInTheirOwnEnvironmentAndReturnNothing)
{
    ASSERT_TRUE(Run("const WHERE = \"first\"; function handler(x = null) { print(WHERE + \" \" + (x == null ? \"none\" : x) + \" \" + ::mine); return 5; }"
                    "mine <- \"root\"; test.hold(handler);"));
    CScriptEnvironment* pOther = m_pVM->CreateEnvironment("other");
    ASSERT_TRUE(Run("const WHERE = \"second\"; mine <- \"other\"; test.callHeld();", "other.nut", pOther));
    EXPECT_TRUE(Logged("[INFO]    first none root"));

    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddNumber(int32_t(3));
    bool bAsserts = g_bShowAsserts;
    g_bShowAsserts = true;
    CReturnValue result;
    EXPECT_TRUE(m_Api.m_pHeld->Call(pArguments.Get(), &result));
    g_bShowAsserts = bAsserts;
    EXPECT_EQ(result.GetCount(), 0u);
    EXPECT_TRUE(Logged("[INFO]    first 3 root"));
    EXPECT_GE(CountLogged("Expression: !pReturnValue"), 1u);

    // Once its environment is destroyed the function is refused.
    m_pEnvironment->Destroy();
    m_pEnvironment = nullptr;
    EXPECT_FALSE(m_Api.m_pHeld->Call(pArguments.Get()));
    pOther->Destroy();
}

TEST_F(SquirrelFixture, BadArgumentsAreScriptErrors)
{
    struct tCase
    {
        const char* m_szScript;
        const char* m_szError;
    };
    const tCase cases[] = {
        {"function gen() { yield 1; } test.vector(gen());", "Expected Vector3D for argument 1"},
        {"test.vector([1, 2]);", "Expected Vector3D for argument 1"},
        {"test.instance(Thing);", "Expected Instance for argument 1"},
        {"test.instance({});", "Expected Instance for argument 1"},
        {"test.add(1, 2);", "Expected number for argument 3"},
        {"test.hold(print);", "Expected Function for argument 1"},
        // The library would read a script function's frame from a native one.
        {"newthread(print);", "newthread expects a script function"},
    };
    for (const tCase& test : cases)
    {
        EXPECT_FALSE(Run(test.m_szScript)) << test.m_szScript;
        EXPECT_TRUE(Logged(std::string("[ERROR]   sqvm: ") + test.m_szError + ".")) << test.m_szScript;
    }
    // Containers that hold themselves are cut at the nesting limit instead of recursing.
    EXPECT_TRUE(Run("local a = [1]; a.append(a); test.keep(a); local b = test.given(); assert(b[1][1][0] == 1);"
                    "local t = {}; t.t <- t; test.keep([t]);"));
    EXPECT_TRUE(Run("assert(test.vector([1, 2, 3.5]) == 6.5);"));
}
