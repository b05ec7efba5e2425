// Cost of sending script values: encoding and decoding a network event's argument array of
// ten mixed values, and cloning it as events and element data do.
#include <benchmark/benchmark.h>

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentKinds.h"
#include "Engine/ArgumentMap.h"
#include "Engine/UnlimitedStream.h"

using namespace Corvane3D;

namespace {

// Ints, floats, strings, a position, a flag and a small map: a typical event payload.
void FillEventArguments(CArgumentArray& array)
{
    array.AddNumber(int32_t(42));
    array.AddNumber(int64_t(1234567890123));
    array.AddNumber(3.5f);
    array.AddNumber(0.25);
    array.AddString("Player_With_A_Longish_Name");
    array.AddString("hello from a client script");
    array.AddVector3D({1250.5f, -830.25f, 14.0f});
    array.AddBoolean(true);
    array.AddNumber(int32_t(-1));
    CArgumentMap* pMap = new CArgumentMap(4);
    pMap->Set("team", new CArgumentInteger(2));
    pMap->Set("colour", new CArgumentString("red"));
    pMap->Set("score", new CArgumentFloat(17.5f));
    array.Append(pMap);
}

void BM_ArgumentArrayEncode(benchmark::State& state)
{
    CArgumentArray array;
    FillEventArguments(array);
    size_t bytes = 0;
    for (auto _ : state)
    {
        CUnlimitedStream stream;
        if (!array.Write(&stream))
            state.SkipWithError("write failed");
        bytes = static_cast<size_t>(stream.GetLength());
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.counters["encoded_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ArgumentArrayEncode);

void BM_ArgumentArrayDecode(benchmark::State& state)
{
    CArgumentArray source;
    FillEventArguments(source);
    CUnlimitedStream stream;
    source.Write(&stream);
    for (auto _ : state)
    {
        stream.Seek(0, 0);
        CArgumentArray array;
        if (!array.Read(&stream))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(array.GetCount());
    }
    state.counters["encoded_bytes"] = static_cast<double>(stream.GetLength());
}
BENCHMARK(BM_ArgumentArrayDecode);

void BM_ArgumentArrayClone(benchmark::State& state)
{
    CArgumentArray array;
    FillEventArguments(array);
    for (auto _ : state)
    {
        CArgument* pClone = array.Clone();
        benchmark::DoNotOptimize(pClone);
        pClone->Release();
    }
}
BENCHMARK(BM_ArgumentArrayClone);

} // namespace
