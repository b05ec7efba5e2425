// The timer service's share of a frame: 4,000 timers due every frame, against calling the same
// held functions directly. Divide a pass by four for the cost per 1,000 timers.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Engine/Context.h"
#include "Engine/Scripting.h"
#include "NullEngine.h"
#include "Scripting/TimerHandlers.h"

using namespace Corvane3D;

namespace {

class CCounting : public CFunction
{
public:
    using CFunction::CFunction;
    int64_t m_iRuns = 0;

protected:
    bool Invoke(CArgumentArray*, CReturnValue*) override
    {
        ++m_iRuns;
        return true;
    }
};

constexpr int TIMERS = 4000;

struct tFixture
{
    Context m_Context;
    CScripting m_Scripting;
    std::unique_ptr<CNullEnvironment> m_pEnvironment;
    Strong<CCounting> m_pFunction;

    tFixture()
    {
        m_Context.MakeCurrent();
        CNullVM* pVM = new CNullVM(&m_Scripting);
        m_Scripting.AddVM(pVM);
        m_pEnvironment = std::make_unique<CNullEnvironment>(pVM);
        m_pFunction = Strong<CCounting>::Adopt(new CCounting(&m_Scripting, m_pEnvironment.get()));
    }
};

void BM_TimerPass4000(benchmark::State& state)
{
    tFixture fixture;
    CTimerHandlers timers;
    for (int i = 0; i < TIMERS; ++i)
        timers.AddTimer(nullptr, fixture.m_pFunction.Get(), 0.0, 0);
    for (auto _ : state)
        timers.Process(1.0 / 60.0);
}
BENCHMARK(BM_TimerPass4000);

void BM_DirectCalls4000(benchmark::State& state)
{
    tFixture fixture;
    CArgumentArray arguments;
    for (auto _ : state)
    {
        for (int i = 0; i < TIMERS; ++i)
            fixture.m_pFunction->Call(&arguments);
    }
}
BENCHMARK(BM_DirectCalls4000);

} // namespace
