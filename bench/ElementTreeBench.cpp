// Loading a map-sized XML document (about 1 MB of object elements) into an element tree, and
// the same tree from a binary chunk file; reported as bytes per second of input.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/ElementChunk.h"
#include "Engine/MemoryStream.h"

using namespace Corvane3D;

namespace {

constexpr size_t TARGET_SIZE = 1024 * 1024;

std::string MakeMapXml()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map edf:definitions=\"editor_main\">\n";
    char szLine[256];
    for (int i = 0; text.size() < TARGET_SIZE; ++i)
    {
        std::snprintf(szLine, sizeof(szLine),
                      "  <object id=\"object (%d)\" model=\"%d\" posX=\"%.4f\" posY=\"%.4f\" posZ=\"%.4f\" "
                      "rotX=\"0\" rotY=\"0\" rotZ=\"%.2f\" interior=\"0\" dimension=\"0\"/>\n",
                      i, 1200 + i % 600, -1500.0 + i * 0.37, 800.0 - i * 0.21, 12.5 + (i % 7), (i * 13) % 360 * 1.0);
        text += szLine;
    }
    text += "</map>\n";
    return text;
}

void AppendU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendString(std::vector<uint8_t>& bytes, const std::string& text)
{
    uint32_t length = static_cast<uint32_t>(text.size());
    while (length >= 0x80)
    {
        bytes.push_back(static_cast<uint8_t>(length | 0x80));
        length >>= 7;
    }
    bytes.push_back(static_cast<uint8_t>(length));
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// The same map as a stored chunk file: root -> map -> objects with string attributes.
std::vector<uint8_t> MakeMapChunkFile(const std::string& xml)
{
    CElementChunk* pMap = CElementChunk::LoadXml(xml.data(), xml.size());
    std::vector<uint8_t> file = {'H', 'B', 'F', 0xFF};
    AppendU32(file, 7);
    AppendU32(file, 0);
    auto record = [](std::vector<uint8_t>& out, const CElementChunk* pElement, uint32_t children) {
        std::vector<uint8_t> payload;
        AppendString(payload, pElement->GetValue());
        payload.push_back(0);
        AppendString(out, pElement->GetName());
        AppendU32(out, static_cast<uint32_t>(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
        AppendU32(out, children);
    };
    // Root record: no name, no payload, one child.
    AppendString(file, "");
    AppendU32(file, 0);
    AppendU32(file, 1);
    AppendU32(file, 93);
    record(file, pMap, static_cast<uint32_t>(pMap->GetChildCount()));
    static const char* s_Names[] = {"id", "model", "posX", "posY", "posZ", "rotX", "rotY", "rotZ", "interior", "dimension"};
    for (CElementChunk* pObject = pMap->FindElement(0); pObject; pObject = pObject->NextElement())
    {
        AppendU32(file, 93);
        std::vector<uint8_t> payload;
        AppendString(payload, "");
        payload.push_back(static_cast<uint8_t>(std::size(s_Names)));
        for (const char* szName : s_Names)
        {
            payload.push_back(2);
            AppendString(payload, szName);
            AppendString(payload, pObject->Attribute(szName));
        }
        AppendString(file, pObject->GetName());
        AppendU32(file, static_cast<uint32_t>(payload.size()));
        file.insert(file.end(), payload.begin(), payload.end());
        AppendU32(file, 0);
    }
    delete pMap;
    return file;
}

void LoadAndCheck(benchmark::State& state, std::vector<uint8_t>& bytes, size_t expectedChildren)
{
    for (auto _ : state)
    {
        CMemoryStream* pStream = new CMemoryStream(nullptr, bytes.data(), bytes.size(), CMemoryStream::ACCESS_READ);
        CElementChunk* pMap = CElementChunk::Load(pStream);
        pStream->Release();
        if (!pMap || pMap->GetChildCount() != expectedChildren)
        {
            state.SkipWithError("the map did not load");
            delete pMap;
            break;
        }
        benchmark::DoNotOptimize(pMap->FindElement(0)->Attribute("posX"));
        delete pMap;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["objects"] = static_cast<double>(expectedChildren);
}

size_t CountObjects(const std::string& xml)
{
    CElementChunk* pMap = CElementChunk::LoadXml(xml.data(), xml.size());
    size_t count = pMap ? pMap->GetChildCount() : 0;
    delete pMap;
    return count;
}

void BM_LoadXmlMap(benchmark::State& state)
{
    std::string xml = MakeMapXml();
    std::vector<uint8_t> bytes(xml.begin(), xml.end());
    LoadAndCheck(state, bytes, CountObjects(xml));
}

void BM_LoadChunkFileMap(benchmark::State& state)
{
    std::string xml = MakeMapXml();
    std::vector<uint8_t> bytes = MakeMapChunkFile(xml);
    LoadAndCheck(state, bytes, CountObjects(xml));
}

} // namespace

BENCHMARK(BM_LoadXmlMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadChunkFileMap)->Unit(benchmark::kMillisecond);
