// A Lua loop calling a reflected native (three numbers in, one out) against the same loop
// calling a plain lua_CFunction; and the cost of a wrapper for an object pushed the first time
// against pushing it again.
#include <benchmark/benchmark.h>

#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "Engine/ArgumentKinds.h"
#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"
#include "LuaScripting/LuaEnvironment.h"
#include "LuaScripting/LuaScripting.h"
#include "RatioReport.h"

using namespace Corvane3D;

namespace {

constexpr int CALLS = 1000000;

float AddThree(float a, float b, float c)
{
    return a + b + c;
}

int PlainAddThree(lua_State* L)
{
    float a = float(luaL_checknumber(L, 1));
    float b = float(luaL_checknumber(L, 2));
    float c = float(luaL_checknumber(L, 3));
    lua_pushnumber(L, a + b + c);
    return 1;
}

class CObject : public CBaseObject
{
public:
    explicit CObject(ReflectedClass* pClass) { SetReflectedClass(pClass); }
};

std::vector<Strong<CObject>>* g_pObjects = nullptr;

bool FunctionObject(CNativeState* pState, int32_t, void*)
{
    int32_t iIndex = 0;
    if (!pState->CheckNumber(0, iIndex))
        return false;
    pState->m_RVal.AddObject((*g_pObjects)[size_t(iIndex)].Get());
    return true;
}

// One host with the bridge and one environment, as the server has them.
class CLuaHost
{
public:
    CLuaHost()
    {
        m_Context.MakeCurrent();
        m_Scripting.m_Global.Bind<&AddThree>("addThree", "fff");
        m_Scripting.m_Global.RegisterFunction("object", "i", FunctionObject, nullptr);
        m_pClass = m_Scripting.m_Global.NewClass("BenchObject");
        m_pLua = static_cast<CLuaScripting*>(CreateLuaScripting(&m_Scripting));
        m_Scripting.AddVM(m_pLua);
        m_Scripting.DefineClasses();
        m_Scripting.GetDeadline().SetLimit(0);
        m_pEnvironment = static_cast<CLuaScriptEnvironment*>(m_pLua->CreateEnvironment("bench"));
        // The plain function the reflected one is measured against, in the same environment.
        lua_State* L = m_pLua->GetState();
        m_pEnvironment->m_Table.Push(L);
        lua_pushcfunction(L, PlainAddThree);
        lua_setfield(L, -2, "plainAddThree");
        lua_pop(L, 1);
    }
    ~CLuaHost() { m_pEnvironment->Destroy(); }

    bool Run(const std::string& code)
    {
        std::string text = code;
        Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(
            new CMemoryStream(nullptr, text.data(), text.size(), CMemoryStream::ACCESS_READ));
        return m_pEnvironment->DoFile(pStream.Get(), "bench.lua");
    }

    Context m_Context;
    CScripting m_Scripting;
    CLuaScripting* m_pLua = nullptr;
    CLuaScriptEnvironment* m_pEnvironment = nullptr;
    ReflectedClass* m_pClass = nullptr;
};

std::string CallLoop(const char* szFunction)
{
    return std::string("local f = ") + szFunction + " local s = 0 for i = 1, " + std::to_string(CALLS) +
        " do s = s + f(1.5, 2, 3) end assert(s == 6.5 * " + std::to_string(CALLS) + ")";
}

void BM_LuaCallsReflectedNative(benchmark::State& state)
{
    CLuaHost host;
    std::string code = CallLoop("addThree");
    for (auto _ : state)
        benchmark::DoNotOptimize(host.Run(code));
    state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_LuaCallsReflectedNative)->Unit(benchmark::kMillisecond);

void BM_LuaCallsPlainCFunction(benchmark::State& state)
{
    CLuaHost host;
    std::string code = CallLoop("plainAddThree");
    for (auto _ : state)
        benchmark::DoNotOptimize(host.Run(code));
    state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_LuaCallsPlainCFunction)->Unit(benchmark::kMillisecond);

// Each iteration pushes 1000 objects: fresh ones get a new wrapper; the same ones again find
// their live wrapper.
constexpr int OBJECTS = 1000;
const char* const PUSH_LOOP = "local keep = {} for i = 0, 999 do keep[i] = object(i) end held = keep";

void BM_LuaWrapperFirstPush(benchmark::State& state)
{
    CLuaHost host;
    std::vector<Strong<CObject>> objects;
    g_pObjects = &objects;
    for (auto _ : state)
    {
        state.PauseTiming();
        host.Run("held = nil");
        host.m_pLua->CollectGarbage();
        objects.clear();
        for (int i = 0; i < OBJECTS; ++i)
            objects.push_back(Strong<CObject>::Adopt(new CObject(host.m_pClass)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(host.Run(PUSH_LOOP));
    }
    host.Run("held = nil");
    host.m_pLua->CollectGarbage();
    state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_LuaWrapperFirstPush);

void BM_LuaWrapperPushedAgain(benchmark::State& state)
{
    CLuaHost host;
    std::vector<Strong<CObject>> objects;
    g_pObjects = &objects;
    for (int i = 0; i < OBJECTS; ++i)
        objects.push_back(Strong<CObject>::Adopt(new CObject(host.m_pClass)));
    host.Run(PUSH_LOOP);
    for (auto _ : state)
        benchmark::DoNotOptimize(host.Run(PUSH_LOOP));
    host.Run("held = nil");
    host.m_pLua->CollectGarbage();
    state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_LuaWrapperPushedAgain);

} // namespace

RATIO_REPORT_MAIN("BM_LuaCallsReflectedNative", "BM_LuaCallsPlainCFunction")
