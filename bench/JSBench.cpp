// The JavaScript bridge's native call cost: a script loop calling a reflected native (three
// numbers in, one out) against the same loop calling a plain engine native doing the same
// work; and the cost of one resource environment (realm and global with everything published).
#include <benchmark/benchmark.h>

#include <string>

#include <js/Conversions.h>

#include "Engine/ArgumentKinds.h"
#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"
#include "JSScripting/JSBridge.h" // from src/
#include "JSScripting/JSScripting.h"
#include "RatioReport.h"

using namespace Corvane3D;

namespace {

constexpr int CALLS = 1000000;

double AddThree(double a, double b, double c)
{
    return a + b + c;
}

// The engine's own kind of native: numbers straight from the values, no frame.
bool MethodPlainAddThree(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    double a, b, c;
    if (!JS::ToNumber(cx, args.get(0), &a) || !JS::ToNumber(cx, args.get(1), &b) || !JS::ToNumber(cx, args.get(2), &c))
        return false;
    args.rval().setNumber(a + b + c);
    return true;
}

void DefinePlainNative(CScriptingVM* pVM, CScriptEnvironment* pEnvironment)
{
    JSContext* cx = static_cast<CJSScripting*>(pVM)->GetContext();
    JS::RootedObject global(cx, static_cast<CJSScriptEnvironment*>(pEnvironment)->GetGlobal());
    JSAutoRealm realm(cx, global);
    JS_DefineFunction(cx, global, "plainAddThree", MethodPlainAddThree, 3, 0);
}

struct tEngine
{
    tEngine()
    {
        context.MakeCurrent();
        scripting.m_Global.Bind<&AddThree>("addThree", "fff");
        pVM = CreateJSScripting(&scripting);
        scripting.AddVM(pVM);
        scripting.DefineClasses();
        scripting.GetDeadline().SetLimit(0);
    }
    bool Run(const std::string& code, CScriptEnvironment* pEnvironment)
    {
        CMemoryStream stream(nullptr, const_cast<char*>(code.data()), code.size(), CMemoryStream::ACCESS_READ);
        return pEnvironment->DoFile(&stream, "bench.js");
    }
    Context context;
    CScripting scripting;
    CScriptingVM* pVM = nullptr;
};

// One engine per process; destroyed at exit before the library shuts down.
tEngine& Engine()
{
    static tEngine s_Engine;
    return s_Engine;
}

void RunLoop(benchmark::State& state, const char* szCall)
{
    tEngine& engine = Engine();
    CScriptEnvironment* pEnvironment = engine.pVM->CreateEnvironment("bench");
    DefinePlainNative(engine.pVM, pEnvironment);
    std::string code = std::string("var s = 0; for (var i = 0; i < ") + std::to_string(CALLS) + "; ++i) s += " + szCall +
        "(i, 2, 3);";
    for (auto _ : state)
    {
        if (!engine.Run(code, pEnvironment))
            state.SkipWithError("the script failed");
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
    pEnvironment->Destroy();
}

// The loop calling the reflected native through the bridge's frame.
void BM_JSReflectedNative(benchmark::State& state)
{
    RunLoop(state, "addThree");
}
BENCHMARK(BM_JSReflectedNative)->Unit(benchmark::kMillisecond);

// The same loop calling a native the engine binds directly (no frame, no CArgument values).
void BM_JSPlainNative(benchmark::State& state)
{
    RunLoop(state, "plainAddThree");
}
BENCHMARK(BM_JSPlainNative)->Unit(benchmark::kMillisecond);

// What every resource start pays: a realm, its global, the standard classes, every constant
// and the whole published namespace tree.
void BM_JSCreateEnvironment(benchmark::State& state)
{
    tEngine& engine = Engine();
    for (auto _ : state)
    {
        CScriptEnvironment* pEnvironment = engine.pVM->CreateEnvironment("bench");
        benchmark::DoNotOptimize(pEnvironment);
        pEnvironment->Destroy();
    }
    engine.pVM->CollectGarbage();
}
BENCHMARK(BM_JSCreateEnvironment)->Unit(benchmark::kMicrosecond);

} // namespace

RATIO_REPORT_MAIN("BM_JSReflectedNative", "BM_JSPlainNative")
