// Cost of building packet-sized records and of the compact integer and string encodings.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "Engine/MemoryStream.h"
#include "Engine/Strings.h"
#include "Engine/UnlimitedStream.h"

using namespace Corvane3D;

// Every operator new in the process is counted so a benchmark can report its allocations.
static std::atomic<size_t> g_iAllocations{0};

// Out of line, like the deletes below, so the compiler does not pair an inlined malloc with
// a sized delete and warn about a mismatch.
__attribute__((noinline)) void* operator new(size_t size)
{
    ++g_iAllocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// A typical element sync record: ids, position, rotation, velocity, flags and two strings.
void WriteRecord(Stream& stream, int i)
{
    static const char s_szName[] = "Player_With_A_Longish_Name";
    static const char s_szModel[] = "vehicle:infernus";
    stream.WriteUInt32(0x54523402);
    stream.WriteUInt32(4);
    stream.WriteCompactUInt32(static_cast<uint32_t>(i));
    stream.WriteInt32(i * 7);
    for (int axis = 0; axis < 3; ++axis)
        stream.WriteFloat(1.5f * axis + static_cast<float>(i));
    for (int axis = 0; axis < 3; ++axis)
        stream.WriteFloat(0.25f * axis);
    for (int axis = 0; axis < 3; ++axis)
        stream.WriteFloat(-0.5f * axis);
    stream.WriteDouble(12345.678 + i);
    stream.WriteUInt16(static_cast<uint16_t>(i));
    stream.WriteBoolean(i & 1);
    stream.WriteUInt8(3);
    stream.WriteString(s_szName, sizeof(s_szName) - 1);
    stream.WriteString(s_szModel, sizeof(s_szModel) - 1);
    for (int k = 0; k < 8; ++k)
        stream.WriteCompactUInt32(static_cast<uint32_t>(k * 1000 + i));
    stream.WriteUInt64(0x0102030405060708ull);
    stream.WriteInt64(-i);
}

// The stream grows its buffer with malloc, not operator new: each growth doubles the
// capacity, so the number of growths follows from the final capacity.
size_t CountGrowths(const CUnlimitedStream& stream)
{
    size_t growths = 0;
    for (size_t capacity = CUnlimitedStream::INLINE_CAPACITY; capacity < stream.GetCapacity(); capacity *= 2)
        ++growths;
    return growths;
}

// Argument: records per stream. One record stays inside the inline buffer; four do not,
// which shows the counter is live.
void BM_WriteRecordIntoFreshUnlimitedStream(benchmark::State& state)
{
    const int records = static_cast<int>(state.range(0));
    int i = 0;
    size_t bytes = 0;
    size_t growths = 0;
    size_t allocationsBefore = g_iAllocations.load();
    for (auto _ : state)
    {
        CUnlimitedStream stream;
        for (int r = 0; r < records; ++r)
            WriteRecord(stream, ++i);
        bytes = static_cast<size_t>(stream.GetLength());
        growths += CountGrowths(stream);
        benchmark::DoNotOptimize(stream.GetData());
    }
    size_t allocations = g_iAllocations.load() - allocationsBefore + growths;
    state.counters["allocs_per_iter"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["record_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteRecordIntoFreshUnlimitedStream)->Arg(1)->Arg(4);

// Values spread over every encoded size from 1 to 5 bytes.
std::vector<uint32_t> CompactValues()
{
    std::vector<uint32_t> values;
    uint32_t seed = 12345;
    for (int i = 0; i < 4096; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        values.push_back(seed >> ((i % 5) * 7));
    }
    return values;
}

void BM_CompactUInt32Encode(benchmark::State& state)
{
    std::vector<uint32_t> values = CompactValues();
    std::vector<uint8_t> buffer(values.size() * 5);
    for (auto _ : state)
    {
        CMemoryStream stream(nullptr, buffer.data(), buffer.size(), CMemoryStream::ACCESS_WRITE);
        for (uint32_t value : values)
            stream.WriteCompactUInt32(value);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_CompactUInt32Encode);

void BM_CompactUInt32Decode(benchmark::State& state)
{
    std::vector<uint32_t> values = CompactValues();
    CUnlimitedStream encoded;
    for (uint32_t value : values)
        encoded.WriteCompactUInt32(value);
    for (auto _ : state)
    {
        CMemoryStream stream(nullptr, const_cast<uint8_t*>(encoded.GetData()), static_cast<size_t>(encoded.GetLength()),
                             CMemoryStream::ACCESS_READ);
        uint32_t value, sum = 0;
        while (stream.ReadCompactUInt32(value))
            sum += value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_CompactUInt32Decode);

void BM_StringEncode(benchmark::State& state)
{
    const size_t length = static_cast<size_t>(state.range(0));
    std::vector<char> text(length, 'x');
    std::vector<uint8_t> buffer((length + 5) * 64);
    for (auto _ : state)
    {
        CMemoryStream stream(nullptr, buffer.data(), buffer.size(), CMemoryStream::ACCESS_WRITE);
        for (int i = 0; i < 64; ++i)
            stream.WriteString(text.data(), length);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * 64);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 64 * length));
}
BENCHMARK(BM_StringEncode)->Arg(8)->Arg(32)->Arg(256);

void BM_StringDecode(benchmark::State& state)
{
    const size_t length = static_cast<size_t>(state.range(0));
    std::vector<char> text(length, 'x');
    CUnlimitedStream encoded;
    for (int i = 0; i < 64; ++i)
        encoded.WriteString(text.data(), length);
    for (auto _ : state)
    {
        CMemoryStream stream(nullptr, const_cast<uint8_t*>(encoded.GetData()), static_cast<size_t>(encoded.GetLength()),
                             CMemoryStream::ACCESS_READ);
        char* szText;
        size_t read;
        while (stream.ReadString(szText, read))
            _GFree(szText);
    }
    state.SetItemsProcessed(state.iterations() * 64);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 64 * length));
}
BENCHMARK(BM_StringDecode)->Arg(8)->Arg(32)->Arg(256);

} // namespace
