// Building and freeing the element objects of a document with many children, as a script's
// XmlDocument does; reported per child. Freeing must stay linear in the number of children.
#include <benchmark/benchmark.h>

#include <string>

#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/Scripting.h"
#include "Scripting/XmlInterface.h"

using namespace Corvane3D;

namespace {

void FreeDocument(benchmark::State& state)
{
    Context context;
    context.MakeCurrent();
    CScripting scripting;
    CXmlInterface xml;
    xml.RegisterFunctions(&scripting);
    std::string text = "<a>";
    for (int64_t i = 0; i < state.range(0); ++i)
        text += "<b/>";
    text += "</a>";
    for (auto _ : state)
    {
        state.PauseTiming();
        Strong<CXmlElement> pRoot =
            Strong<CXmlElement>::Adopt(new CXmlElement(&xml, CElementChunk::LoadXml(text.data(), text.size())));
        pRoot->UpdateCache();
        state.ResumeTiming();
        pRoot.Reset();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(FreeDocument)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
