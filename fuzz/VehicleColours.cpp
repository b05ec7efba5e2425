// Reads any input as a vehicle colour table: no input may crash or store a colour outside a
// byte, and the number scanner must agree with the C library's "%d" on every line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "VehicleColours.h"

using namespace Corvane3D;

namespace {

class CSilentLogger : public Logger
{
public:
    void Log(eLogType, const char*) override { ++m_iLines; }
    size_t m_iLines = 0;
};

// Lines of the input as C strings, cut like the loader's buffer so both see the same text.
void CompareScanner(const std::string& text)
{
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start).substr(0, CVehicleColours::LINE_BUFFER_SIZE - 1);
        int32_t expected[5] = {};
        int iExpected = std::sscanf(line.c_str(), "%d %d %d %d %d", &expected[0], &expected[1], &expected[2],
                                    &expected[3], &expected[4]);
        int32_t actual[5] = {};
        int iActual = CVehicleColours::ScanNumbers(line.c_str(), actual);
        if (iActual != (iExpected < 0 ? 0 : iExpected))
            std::abort();
        for (int i = 0; i < iActual; ++i)
            if (actual[i] != expected[i])
                std::abort();
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    CSilentLogger logger;
    CVehicleColours table(&logger);
    auto* pStream = new CMemoryStream(nullptr, bytes.data(), bytes.size(), CMemoryStream::ACCESS_READ);
    table.Parse(pStream);
    pStream->Release();

    for (uint32_t uiModel = 0; uiModel < 1024; ++uiModel)
    {
        const CVehicleColours::DefinitionList* pList = table.GetDefinitions(uiModel);
        if (!pList)
            continue;
        for (const tVehicleColourDefinition& definition : *pList)
            for (uint32_t uiColour : definition.m_rguiColours)
                if (definition.m_bRGB || uiColour > 255)
                    std::abort();
        tVehicleColours colours;
        if (!table.RandomiseColours(uiModel, colours) && !pList->empty())
            std::abort();
    }
    if (size < 4096)
        CompareScanner(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
