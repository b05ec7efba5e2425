// The loops both Squirrel benchmarks run: the same text through the bridge and through a
// plain VM, so their times compare directly.
#pragma once

namespace SquirrelBenchScripts {

// One million calls of a three-number function: the reflected native or the plain one.
inline const char* CallLoop(bool bReflected)
{
    return bReflected ? "local s = 0.0; for (local i = 0; i < 1000000; i++) s += addThree(1.0, 2.0, 3.0);"
                      : "local s = 0.0; for (local i = 0; i < 1000000; i++) s += plainAddThree(1.0, 2.0, 3.0);";
}

// Loop-heavy script code: one million script function calls, then plain arithmetic.
constexpr const char* SCRIPT_CALLS =
    "function f(x) { return x + 1; } local s = 0; for (local i = 0; i < 1000000; i++) s = f(s);";
constexpr const char* ARITHMETIC =
    "local s = 0; for (local i = 0; i < 3000000; i++) { s += i % 7; if (s > 1000) s -= 1000; }";

} // namespace SquirrelBenchScripts
