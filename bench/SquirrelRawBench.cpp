// Loop-heavy scripts on a bare Squirrel VM, without the bridge: the baseline for
// bench_SquirrelBench's runs through the bridge. This file must not use the bridge.
#include <benchmark/benchmark.h>

#include <squirrel.h>

#include <cstring>

#include "SquirrelScripts.h"

namespace {

void RunRaw(benchmark::State& state, const char* szScript)
{
    HSQUIRRELVM v = sq_open(1024);
    sq_enabledebuginfo(v, SQTrue);
    for (auto _ : state)
    {
        if (SQ_FAILED(sq_compilebuffer(v, szScript, SQInteger(strlen(szScript)), "bench.nut", SQTrue)))
        {
            state.SkipWithError("compile failed");
            break;
        }
        sq_pushroottable(v);
        if (SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)))
            state.SkipWithError("script failed");
        sq_pop(v, 1);
    }
    sq_close(v);
}

void BM_SquirrelRawScriptCalls(benchmark::State& state)
{
    RunRaw(state, SquirrelBenchScripts::SCRIPT_CALLS);
}
BENCHMARK(BM_SquirrelRawScriptCalls)->Unit(benchmark::kMillisecond);

void BM_SquirrelRawArithmetic(benchmark::State& state)
{
    RunRaw(state, SquirrelBenchScripts::ARITHMETIC);
}
BENCHMARK(BM_SquirrelRawArithmetic)->Unit(benchmark::kMillisecond);

} // namespace
