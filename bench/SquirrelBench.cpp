// The Squirrel bridge: a script loop calling a reflected native (three numbers in, one out)
// one million times against the same loop calling a plain engine function, and loop-heavy
// script code run through the bridge (compare with bench_SquirrelRawBench, which runs the
// same scripts on a bare VM of the same library).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/NativeState.h"
#include "SquirrelScripting/SqScriptEnvironment.h"
#include "SquirrelScripting/SquirrelScripting.h"
#include "SquirrelScripts.h"

using namespace Corvane3D;

namespace {

bool FunctionAddThree(CNativeState* pState, int32_t, void*)
{
    float a, b, c;
    if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b) || !pState->CheckNumber(2, c))
        return false;
    pState->m_RVal.AddNumber(a + b + c);
    return true;
}

SQInteger PlainAddThree(HSQUIRRELVM v)
{
    SQFloat a, b, c;
    if (SQ_FAILED(sq_getfloat(v, 2, &a)) || SQ_FAILED(sq_getfloat(v, 3, &b)) || SQ_FAILED(sq_getfloat(v, 4, &c)))
        return sq_throwerror(v, "Expected number");
    sq_pushfloat(v, a + b + c);
    return 1;
}

class CBridge
{
public:
    CBridge()
    {
        m_Context.MakeCurrent();
        m_Scripting.m_Global.RegisterFunction("addThree", "fff", FunctionAddThree, nullptr);
        m_Scripting.AddVM(CreateSquirrelScripting(&m_Scripting));
        m_Scripting.DefineClasses();
        m_pEnvironment = static_cast<CSqScriptEnvironment*>(m_Scripting.GetVM("Squirrel")->CreateEnvironment("bench"));
        HSQUIRRELVM t = m_pEnvironment->GetThread();
        sq_pushroottable(t);
        sq_pushstring(t, "plainAddThree", -1);
        sq_newclosure(t, PlainAddThree, 0);
        sq_newslot(t, -3, SQFalse);
        sq_pop(t, 1);
    }
    ~CBridge() { m_pEnvironment->Destroy(); }

    bool Run(const char* szScript)
    {
        std::string text = szScript;
        Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(
            new CMemoryStream(nullptr, text.data(), text.size(), CMemoryStream::ACCESS_READ));
        return m_pEnvironment->DoFile(pStream.Get(), "bench.nut");
    }

private:
    Context m_Context;
    CScripting m_Scripting;
    CSqScriptEnvironment* m_pEnvironment = nullptr;
};

void RunLoop(benchmark::State& state, const char* szScript)
{
    CBridge bridge;
    for (auto _ : state)
    {
        if (!bridge.Run(szScript))
            state.SkipWithError("script failed");
    }
}

void BM_SquirrelReflectedNativeMillion(benchmark::State& state)
{
    RunLoop(state, SquirrelBenchScripts::CallLoop(true));
}
BENCHMARK(BM_SquirrelReflectedNativeMillion)->Unit(benchmark::kMillisecond);

void BM_SquirrelPlainFunctionMillion(benchmark::State& state)
{
    RunLoop(state, SquirrelBenchScripts::CallLoop(false));
}
BENCHMARK(BM_SquirrelPlainFunctionMillion)->Unit(benchmark::kMillisecond);

void BM_SquirrelBridgeScriptCalls(benchmark::State& state)
{
    RunLoop(state, SquirrelBenchScripts::SCRIPT_CALLS);
}
BENCHMARK(BM_SquirrelBridgeScriptCalls)->Unit(benchmark::kMillisecond);

void BM_SquirrelBridgeArithmetic(benchmark::State& state)
{
    RunLoop(state, SquirrelBenchScripts::ARITHMETIC);
}
BENCHMARK(BM_SquirrelBridgeArithmetic)->Unit(benchmark::kMillisecond);

} // namespace
