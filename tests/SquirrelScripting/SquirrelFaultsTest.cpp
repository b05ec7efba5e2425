// Hostile Squirrel scripts: nesting that would exhaust the compiler's stack, runaway
// recursion, code that overruns the call deadline, and requests that would exhaust memory.
#include <unistd.h>

#include <chrono>

#include "SquirrelFixture.h"

using namespace Corvane3D;

namespace {

std::string Repeat(const std::string& text, size_t count)
{
    std::string result;
    for (size_t i = 0; i < count; ++i)
        result += text;
    return result;
}

} // namespace

TEST_F(SquirrelFixture, NestingThatWouldExhaustTheCompilerIsRefusedBeforeCompiling)
{
    const std::string crashes[] = {
        "local x = " + Repeat("(", 100000) + "1" + Repeat(")", 100000) + ";",
        "local x = " + Repeat("-", 200000) + "1;",
        "local x = " + Repeat("!", 200000) + "1;",
        "local a; " + Repeat("a=", 200000) + "1;",
        Repeat("if(1)", 100000) + "print(1);",
        "if(0){}" + Repeat("else if(0){}", 100000),
        "local f = " + Repeat("@() ", 100000) + "1;",
        "local f = " + Repeat("function() return ", 50000) + "1;",
        Repeat("{", 200000) + Repeat("}", 200000),
    };
    for (const std::string& source : crashes)
    {
        EXPECT_FALSE(Run(source, "deep.nut")) << source.substr(0, 40);
        EXPECT_EQ(CountLogged("(Ln:1 Col:"), CountLogged("nested too deeply")) << source.substr(0, 40);
    }
    EXPECT_EQ(CountLogged("[ERROR]   sqvm: 'deep.nut' (Ln:1 Col:"), std::size(crashes));

    // Deep but ordinary structure still compiles.
    const std::string ordinary[] = {
        "local x = " + Repeat("(", 300) + "1" + Repeat(")", 300) + ";",
        "local v = 0; if (v == -1) {}" + Repeat("else if (v == 1) { v = 2; }\n", 1000) + "else { v = 3; }",
        "class Big {\n" + Repeat("x = 0\nfunction f() { return x; }\n", 1000) + "}",
        "local t = {\n" + Repeat("a = 1\n", 5000) + "};",
        "local a = [" + Repeat("1, ", 10000) + "1];",
        "local s = 0; " + Repeat("s = s + 1 - 1;\n", 5000),
    };
    for (const std::string& source : ordinary)
        EXPECT_TRUE(Run(source, "ordinary.nut")) << source.substr(0, 60);
}

TEST_F(SquirrelFixture, RunawayRecursionEndsInOneScriptError)
{
    const char* const scripts[] = {
        "function f(n) { return f(n + 1) + 1; } f(0);",
        // Threads made by scripts each start a call stack of their own.
        "function g() { local t = newthread(g); t.call(); } g();",
        "class C { function _get(k) { return this[k + \"x\"]; } } C().a;",
    };
    for (const char* szScript : scripts)
    {
        size_t before = CountLogged("sqvm: stack overflow.");
        EXPECT_FALSE(Run(szScript)) << szScript;
        EXPECT_LE(CountLogged("sqvm: stack overflow."), before + 1) << szScript;
    }
    // The error can be caught, and the next entry starts afresh.
    // Through native code, the library's own limit on nested native calls applies.
    Run("function h() { test.hold(h); test.callHeld(); } h();");
    EXPECT_TRUE(Logged("[ERROR]   sqvm: Native stack overflow."));
    EXPECT_TRUE(Run("function f(n) { return f(n + 1) + 0; } local caught = null;"
                    "try { f(0); } catch (e) { caught = e; } assert(caught == \"stack overflow\");"
                    "function depth(n) { return n == 0 ? 0 : 1 + depth(n - 1); } assert(depth(5000) == 5000);"));
}

TEST_F(SquirrelFixture, TheCallDeadlineStopsEveryLoop)
{
    m_pScripting->GetDeadline().SetLimit(100);
    const std::string timeout = "sqvm: script of resource 'res' ran longer than 100 ms and was stopped.";
    const char* const scripts[] = {
        // Loops that call nothing at all.
        "local i = 0; while (true) { i++; }",
        "local i = 0; do { i++; } while (true);",
        "for (;;) {}",
        "local i = 0; while (i >= 0) i = (i + 1) % 10;",
        "foreach (x in [1, 2]) { while (true) {} }",
        "while (true) { try { while (true) {} } catch (e) {} }",
        "while (true) { test.add(1, 2, 3); }",
        "function f() {} while (true) f();",
        "while (true) { local s = format(\"%d\", 1); }",
        // Catching the error does not help: every call raises it again.
        "while (true) { try { while (true) { dummy(); } } catch (e) { print(e); } }",
        "local d = 0; function f() { d++; try { f(); } catch (e) { f(); } } f();",
    };
    for (const char* szScript : scripts)
    {
        size_t before = CountLogged(timeout);
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(Run(szScript)) << szScript;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << szScript;
        EXPECT_EQ(CountLogged(timeout), before + 1) << szScript;
    }

    // In a handler: the call fails, the environment stays usable.
    ASSERT_TRUE(Run("test.hold(function() { while (true) dummy(); });"));
    EXPECT_FALSE(m_Api.m_pHeld->Call(nullptr));
    EXPECT_TRUE(Run("print(\"still here\");"));
    EXPECT_TRUE(Logged("[INFO]    still here"));
}

TEST_F(SquirrelFixture, CodeThatSuspendsItsEnvironmentIsWokenWithAnError)
{
    EXPECT_FALSE(Run("print(\"before\"); suspend(); print(\"after\");"));
    EXPECT_TRUE(Logged("[ERROR]   sqvm: the code of a resource cannot suspend itself."));
    EXPECT_FALSE(Logged("[INFO]    after"));
    // The environment stays usable, and threads made by scripts still suspend as usual.
    EXPECT_TRUE(Run("local t = newthread(function() { suspend(1); return 2; });"
                    "assert(t.call() == 1); assert(t.wakeup() == 2); print(\"usable\");"));
    EXPECT_TRUE(Logged("[INFO]    usable"));
}

// Scripts chosen to crash the library: each must end in a script error that names what ran
// out, and the environment must stay usable.
TEST_F(SquirrelFixture, ScriptsThatWouldExhaustTheLibraryEndInAScriptError)
{
    struct tCase
    {
        std::string m_Script;
        const char* m_szError;
    };
    const tCase cases[] = {
        {"compilestring(\"return " + Repeat("(", 100000) + "1" + Repeat(")", 100000) + "\");", "nested too deeply"},
        {"compilestring(\"" + Repeat("if(1)", 100000) + "print(1);\");", "nested too deeply"},
        {"compilestring(\"local x = " + Repeat("-", 200000) + "1;\");", "nested too deeply"},
        {"regexp(\"" + Repeat("(", 100000) + "a" + Repeat(")", 100000) + "\");", "nested too deeply"},
        {"regexp(\"" + Repeat("a", 100000) + "\");", "too long"},
        // A search whose work grows with the square of the text: 10^12 steps here.
        {"local s = \"a\"; for (local i = 0; i < 20; i++) s += s; regexp(\"a*b\").search(s);", "too much work"},
        {"regexp(\"a\").search(\"abc\", 1000000);", "start out of range"},
        {"array(0x7fffffffffff);", "not enough memory"},
        {"array(-1);", "negative size"},
        {"local a = []; a.resize(0x7fffffffffff);", "not enough memory"},
        {"blob(0x7ffffffffff0);", "not enough memory"},
        {"local b = blob(); b.resize(0x7ffffffffff0);", "not enough memory"},
        {"local b = blob(); b.resize(-1);", "negative size"},
        {"local b = blob(4); b.readblob(-5);", "no data left to read"},
        // Unbounded growth meets the memory budget.
        {"local s = \"x\"; while (true) s += s;", "not enough memory"},
        {"local a = []; while (true) a.append(array(100000));", "not enough memory"},
        {"local t = []; for (local i = 0; ; i++) t.append(blob(1000000));", "not enough memory"},
    };
    for (const tCase& test : cases)
    {
        size_t before = CountLogged(test.m_szError);
        EXPECT_FALSE(Run(test.m_Script)) << test.m_Script.substr(0, 60);
        EXPECT_GT(CountLogged(test.m_szError), before) << test.m_Script.substr(0, 60);
        EXPECT_TRUE(Run("local a = array(1000, 0); print(\"usable\");")) << test.m_Script.substr(0, 60);
    }
    // Garbage in cycles does not count against the budget: 320 MB of it, 4 MB live at a time.
    EXPECT_TRUE(Run("for (local i = 0; i < 80; i++) { local t = { b = blob(4000000) }; t.self <- t; }"));
}

// Library functions that read or computed outside their data for some arguments.
TEST_F(SquirrelFixture, EdgeArgumentsOfLibraryFunctionsAreSafe)
{
    struct tCase
    {
        const char* m_szScript;
        bool m_bSucceeds;
    };
    const tCase cases[] = {
        {"assert(getstackinfos(-5) == null); assert(getstackinfos(0x7fffffff) == null);", true},
        {"local t = newthread(function() { suspend(); }); t.call(); assert(t.getstackinfos(-1) == null);", true},
        // Without a root table the next compile and every global access crashed.
        {"setroottable(null);", false},
        // The smallest integer divided by -1 traps the processor.
        {"local x = (-0x7fffffffffffffff - 1) / -1;", false},
        {"assert((-0x7fffffffffffffff - 1) % -1 == 0); assert(7 / -1 == -7 && 7 % -1 == 0);", true},
        {"assert((1 << 65) == 2); assert((-1 >>> 63) == 1); assert((-8 >> 1) == -4);", true},
        {"assert(0x7fffffffffffffff + 1 == -0x7fffffffffffffff - 1);", true},
        {"assert(castf2i(casti2f(0x3f800000)) == 0x3f800000);", true},
    };
    for (const tCase& test : cases)
    {
        EXPECT_EQ(Run(test.m_szScript), test.m_bSucceeds) << test.m_szScript;
        EXPECT_TRUE(Run("print(\"usable\");")) << test.m_szScript;
    }
}

// The console input thread owns standard input; a script reading it would take console
// lines away, or wait on the main thread where no deadline reaches.
TEST_F(SquirrelFixture, ScriptsCannotReadTheProcesssStandardInput)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "quit\n", 5), 5);
    int saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    EXPECT_FALSE(Run("print(\"read \" + stdin.readn('c'));"));
    EXPECT_TRUE(Logged("[ERROR]   sqvm: io error."));
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(fds[1]);
}
