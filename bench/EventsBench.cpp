// Event dispatch against calling the same handlers directly, and starting and stopping a
// resource with one script per language. The engine is a do-nothing one, so the figures are
// the cost the event and resource layers add on top of whatever a real engine's call costs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "Engine/ArgumentKinds.h"
#include "Engine/Context.h"
#include "Engine/Scripting.h"
#include "Engine/VirtualFileMgr.h"
#include "LuaScripting/LuaScripting.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/Resource.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/ScriptTime.h"

using namespace Corvane3D;

namespace {

constexpr int HANDLERS = 100;

class CIdleEnvironment : public CScriptEnvironment
{
public:
    using CScriptEnvironment::CScriptEnvironment;
    bool DoFile(Stream* pStream, const char* szFileName) override { return true; }
    void Destroy() override { delete this; }
};

class CIdleVM : public CScriptingVM
{
public:
    CIdleVM(CScripting* pScripting, const char* szName) : CScriptingVM(pScripting, szName) {}
    bool DefineClasses() override { return true; }
    void CollectGarbage() override {}
    CScriptEnvironment* CreateEnvironment(const char* szName) override { return new CIdleEnvironment(this); }
};

// Reads its three arguments as a handler would.
class CSumFunction : public CFunction
{
public:
    using CFunction::CFunction;
    double m_dSum = 0.0;

protected:
    bool Invoke(CArgumentArray* pArguments, CReturnValue*) override
    {
        for (size_t i = 0; i < pArguments->GetCount(); ++i)
        {
            double d = 0.0;
            if (pArguments->Get(i)->ToNumber(d))
                m_dSum += d;
        }
        return true;
    }
};

struct tSetup
{
    Context m_Context;
    CCommandHandlers m_Commands;
    std::unique_ptr<CResourceMgr> m_pManager;
    CScriptEnvironment* m_pEnvironment = nullptr;
    std::vector<Strong<CSumFunction>> m_Functions;

    tSetup()
    {
        m_Context.MakeCurrent();
        m_pManager = std::make_unique<CResourceMgr>(&m_Context, &m_Commands, true);
        CScriptingVM* pVM = new CIdleVM(m_pManager->GetScripting(), "Lua");
        m_pManager->GetScripting()->AddVM(pVM);
        m_pEnvironment = pVM->CreateEnvironment("bench");
        for (int i = 0; i < HANDLERS; ++i)
            m_Functions.push_back(Strong<CSumFunction>::Adopt(
                new CSumFunction(m_pManager->GetScripting(), m_pEnvironment)));
    }
    ~tSetup()
    {
        m_Functions.clear();
        m_pManager.reset();
        delete m_pEnvironment;
    }
};

Strong<CArgumentArray> ThreeNumbers()
{
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddNumber(1.0);
    pArguments->AddNumber(int32_t(2));
    pArguments->AddNumber(3.0f);
    return pArguments;
}

// The floor: each handler called through CFunction::Call with the event's four arguments.
void BM_HandlersCalledDirectly(benchmark::State& state)
{
    tSetup setup;
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    Strong<CEvent> pEvent = Strong<CEvent>::Adopt(new CEvent(nullptr, nullptr));
    pArguments->AddObject(pEvent.Get());
    Strong<CArgumentArray> pThree = ThreeNumbers();
    for (size_t i = 0; i < pThree->GetCount(); ++i)
        pArguments->Add(pThree->Get(i));
    for (auto _ : state)
    {
        for (const Strong<CSumFunction>& pFunction : setup.m_Functions)
            pFunction->Call(pArguments.Get());
    }
    state.SetItemsProcessed(state.iterations() * HANDLERS);
}
BENCHMARK(BM_HandlersCalledDirectly);

void BM_EventWithHundredHandlers(benchmark::State& state)
{
    tSetup setup;
    CEventType* pType = setup.m_pManager->GetEventHandlers()->CreateEventType("OnBench", "", 3, true);
    for (const Strong<CSumFunction>& pFunction : setup.m_Functions)
        pType->AddHandler(new CScriptEventHandler(pFunction.Get()));
    Strong<CArgumentArray> pArguments = ThreeNumbers();
    for (auto _ : state)
    {
        bool bPrevented = false;
        pType->Trigger(pArguments.Get(), bPrevented);
        benchmark::DoNotOptimize(bPrevented);
    }
    state.SetItemsProcessed(state.iterations() * HANDLERS);
}
BENCHMARK(BM_EventWithHundredHandlers);

// One resource with a script in each of the three languages, started and stopped.
void BM_StartAndStopResource(benchmark::State& state)
{
    char szTemplate[] = "/tmp/tarvicbench.XXXXXX";
    std::string root = mkdtemp(szTemplate);
    std::filesystem::create_directories(root + "/resources/bench");
    std::ofstream(root + "/resources/bench/meta.xml")
        << "<meta><script src='a.lua' type='server' language='lua'/>"
           "<script src='b.nut' type='server' language='squirrel'/>"
           "<script src='c.js' type='server' language='javascript'/></meta>";
    for (const char* szFile : {"a.lua", "b.nut", "c.js"})
        std::ofstream(root + "/resources/bench/" + szFile) << "x";
    {
        Context context;
        context.MakeCurrent();
        context.GetFileSystem()->Mount(new CMountedPath((root + "/").c_str()));
        CCommandHandlers commands;
        CResourceMgr manager(&context, &commands, true);
        for (const char* szEngine : {"Lua", "SpiderMonkey", "Squirrel"})
            manager.GetScripting()->AddVM(new CIdleVM(manager.GetScripting(), szEngine));
        manager.RefreshResources(false);
        CResource* pResource = manager.FindResourceByName("bench");
        for (auto _ : state)
        {
            pResource->Start();
            pResource->Stop(false);
        }
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_StartAndStopResource)->Repetitions(100)->ReportAggregatesOnly(true);

// Real Lua handlers of one resource: the event layer, the script-time accounting (one clock
// pair per run of one resource's handlers) and the engine's calls, per event.
void BM_EventWithLuaHandlers(benchmark::State& state)
{
    const int handlers = static_cast<int>(state.range(0));
    char szTemplate[] = "/tmp/tarvicbench.XXXXXX";
    std::string root = mkdtemp(szTemplate);
    std::filesystem::create_directories(root + "/resources/luabench");
    std::ofstream(root + "/resources/luabench/meta.xml") << "<meta><script src='a.lua' type='server' language='lua'/></meta>";
    std::ofstream(root + "/resources/luabench/a.lua")
        << "addEvent('OnLuaBench', 3)\nlocal sum = 0\nfor i = 1, " << handlers
        << " do addEventHandler('OnLuaBench', function(event, a, b, c) sum = sum + a + b + c end) end\n";
    {
        Context context;
        context.MakeCurrent();
        context.GetFileSystem()->Mount(new CMountedPath((root + "/").c_str()));
        CCommandHandlers commands;
        CResourceMgr manager(&context, &commands, true);
        manager.GetScripting()->AddVM(CreateLuaScripting(manager.GetScripting()));
        manager.RefreshResources(false);
        CResource* pResource = manager.FindResourceByName("luabench");
        if (!pResource || !pResource->Start())
        {
            state.SkipWithError("the Lua resource did not start");
            return;
        }
        CEventType* pType = manager.GetEventHandlers()->GetEventType("OnLuaBench");
        Strong<CArgumentArray> pArguments = ThreeNumbers();
        for (auto _ : state)
        {
            bool bPrevented = false;
            pType->Trigger(pArguments.Get(), bPrevented);
            benchmark::DoNotOptimize(bPrevented);
        }
        state.SetItemsProcessed(state.iterations());
        pResource->Stop(false);
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_EventWithLuaHandlers)->Arg(1)->Arg(10);

// The accounting alone: what one run of a resource's handlers adds to an event.
void BM_ScriptTimeScope(benchmark::State& state)
{
    tSetup setup;
    Strong<CResource> pResource = Strong<CResource>::Adopt(new CResource(setup.m_pManager.get(), "timed"));
    for (auto _ : state)
    {
        CScriptTimeScope scope;
        scope.Switch(pResource.Get());
    }
    pResource->GetScriptTime().Sample();
    benchmark::DoNotOptimize(pResource->GetScriptTime().GetTotalNanoseconds());
    state.SetLabel(ScriptTimeCountsProcessorTicks() ? "processor ticks" : "monotonic clock");
}
BENCHMARK(BM_ScriptTimeScope);

} // namespace
