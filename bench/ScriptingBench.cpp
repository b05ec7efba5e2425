// The floor every script engine's native calls are measured against: one native call through
// the call frame (three numbers checked, one returned) with no engine, and one held function
// called through a do-nothing engine.
#include <benchmark/benchmark.h>

#include <memory>

#include "Engine/ArgumentKinds.h"
#include "Engine/Context.h"
#include "Engine/Scripting.h"
#include "ModuleSDK/Module.h"
#include "NullEngine.h"

using namespace Corvane3D;

namespace {

bool FunctionAddThree(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    float a, b, c;
    if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b) || !pState->CheckNumber(2, c))
        return false;
    pState->m_RVal.AddNumber(a + b + c);
    return true;
}

// What a bridge does per call: fresh argument values, a frame, the call, the result read back.
void BM_NativeCallThroughFrame(benchmark::State& state)
{
    Context context;
    context.MakeCurrent();
    CScripting scripting;
    ReflectedFunction* pFunction = scripting.m_Global.RegisterFunction("addThree", "fff", FunctionAddThree, nullptr);
    float fSum = 0.0f;
    for (auto _ : state)
    {
        Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        pArguments->Resize(3);
        pArguments->AddNumber(1.0f);
        pArguments->AddNumber(2.0f);
        pArguments->AddNumber(3.0f);
        CNativeState frame(&scripting, pArguments.Get());
        pFunction->Call(&frame, 3);
        float fResult = 0.0f;
        frame.GetReturnArgument()->ToNumber(fResult);
        fSum += fResult;
    }
    benchmark::DoNotOptimize(fSum);
}
BENCHMARK(BM_NativeCallThroughFrame);

// The same function written against the module interface, as a compiled module would.
bool ModuleAddThree(INativeState* pState, uint64_t argumentCount, void* pUser)
{
    float a, b, c;
    if (!pState->lpVtbl->CheckSingle(pState, 0, &a) || !pState->lpVtbl->CheckSingle(pState, 1, &b) ||
        !pState->lpVtbl->CheckSingle(pState, 2, &c))
        return false;
    pState->lpVtbl->ReturnSingle(pState, a + b + c);
    return true;
}

// The module path's share: the frame's module view around the same work as above.
void BM_ModuleCallThroughFrame(benchmark::State& state)
{
    Context context;
    context.MakeCurrent();
    CScripting scripting;
    ReflectedFunction function{false, ScriptFunction::FromModule("addThree", "fff", ModuleAddThree), nullptr};
    float fSum = 0.0f;
    for (auto _ : state)
    {
        Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        pArguments->Resize(3);
        pArguments->AddNumber(1.0f);
        pArguments->AddNumber(2.0f);
        pArguments->AddNumber(3.0f);
        CNativeState frame(&scripting, pArguments.Get());
        function.Call(&frame, 3);
        float fResult = 0.0f;
        frame.GetReturnArgument()->ToNumber(fResult);
        fSum += fResult;
    }
    benchmark::DoNotOptimize(fSum);
}
BENCHMARK(BM_ModuleCallThroughFrame);

class CReturnsOne : public CFunction
{
public:
    using CFunction::CFunction;

protected:
    bool Invoke(CArgumentArray*, CReturnValue* pReturnValue) override
    {
        if (pReturnValue)
            pReturnValue->AddNumber(int32_t(1));
        return true;
    }
};

// The host's share of a held function call: environment push, deadline entry, result list.
void BM_FunctionCallThroughHost(benchmark::State& state)
{
    Context context;
    context.MakeCurrent();
    CScripting scripting;
    CNullVM* pVM = new CNullVM(&scripting);
    scripting.AddVM(pVM);
    CNullEnvironment environment(pVM);
    Strong<CFunction> pFunction = Strong<CFunction>::Adopt(new CReturnsOne(&scripting, &environment));
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddNumber(1.0f);
    pArguments->AddNumber(2.0f);
    pArguments->AddNumber(3.0f);
    for (auto _ : state)
    {
        CReturnValue result;
        pFunction->Call(pArguments.Get(), &result);
        benchmark::DoNotOptimize(result.GetReturnArgument());
    }
}
BENCHMARK(BM_FunctionCallThroughHost);

} // namespace
