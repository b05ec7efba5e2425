#include "VehicleColours.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "Engine/Context.h"
#include "Engine/Object.h"
#include "Engine/Stream.h"
#include "Engine/TextReader.h"
#include "Engine/VirtualFileMgr.h"
#include "GameIdentifiers.h"

using namespace Corvane3D;

namespace {

// The C locale's white space, which "%d" skips.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// One "%d": white space, an optional sign, at least one digit. The value saturates at the
// 64-bit range like strtol and then keeps its low 32 bits, as the C library stores an int.
bool ScanNumber(const char*& p, int32_t& value)
{
    const char* q = p;
    while (IsSpace(*q))
        ++q;
    bool bNegative = *q == '-';
    if (*q == '-' || *q == '+')
        ++q;
    if (!IsDigit(*q))
        return false;
    constexpr uint64_t LIMIT = uint64_t(1) << 63;
    uint64_t magnitude = 0;
    for (; IsDigit(*q); ++q)
    {
        uint64_t digit = static_cast<uint64_t>(*q - '0');
        magnitude = magnitude > (LIMIT - digit) / 10 ? LIMIT : magnitude * 10 + digit;
    }
    int64_t wide;
    if (bNegative)
        wide = magnitude >= LIMIT ? INT64_MIN : -static_cast<int64_t>(magnitude);
    else
        wide = magnitude >= LIMIT ? INT64_MAX : static_cast<int64_t>(magnitude);
    value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
    p = q;
    return true;
}

bool IsSkippedLine(const char* szLine)
{
    return szLine[0] == '\0' || szLine[0] == '#' || szLine[0] == '\r' || szLine[0] == '\n';
}

// Moves past the next line feed, or to the end of the text.
void SkipRestOfLine(CTextReader& reader)
{
    char c;
    while (reader.Read(&c, 1) == 1 && c != '\n')
    {
    }
}

} // namespace

const char* CVehicleColours::GetFileName(int32_t iGame)
{
    switch (iGame)
    {
    case GAME_GTA_III:
        return "/vehiclecolours.conf";
    case GAME_GTA_VC:
        return "/vehiclecolours_vc.conf";
    case GAME_GTA_SA:
        return "/vehiclecolours_sa.conf";
    case GAME_GTA_IV:
    case GAME_GTA_IV_EFLC:
        return "/vehiclecolours_iv.conf";
    default:
        return nullptr;
    }
}

bool CVehicleColours::LoadForGame(int32_t iGame)
{
    const char* szPath = GetFileName(iGame);
    Context* pContext = Context::Get();
    if (!szPath || !pContext)
        return false;
    return Load(pContext->GetFileSystem(), szPath);
}

bool CVehicleColours::Load(CVirtualFileMgr* pFileMgr, const char* szPath)
{
    if (!pFileMgr || !szPath)
        return false;
    auto pStream = Strong<Stream>::Adopt(pFileMgr->Open(szPath, false));
    if (!pStream)
        return false;
    return Parse(pStream.Get());
}

bool CVehicleColours::Parse(Stream* pStream)
{
    CTextReader reader(pStream);
    if (!reader.Load())
        return false;
    char szLine[LINE_BUFFER_SIZE];
    size_t length;
    int iLineNumber = 0;
    for (;;)
    {
        size_t start = reader.GetPosition();
        if (reader.ReadLine(szLine, sizeof(szLine), length))
        {
            ParseLine(szLine, ++iLineNumber);
            continue;
        }
        if (reader.GetPosition() == start)
            break;
        // Too long for the buffer: the reader stopped inside it. Dropping the line keeps the
        // rest of the file, where a cut line could turn into different numbers.
        ++iLineNumber;
        SkipRestOfLine(reader);
        if (!IsSkippedLine(szLine))
            Warn("vehiclecolours.conf[%d] - bad syntax '%s'", iLineNumber, szLine);
    }
    return true;
}

void CVehicleColours::ParseLine(const char* szLine, int iLineNumber)
{
    if (IsSkippedLine(szLine))
        return;
    int32_t rgiValues[MAX_LINE_NUMBERS] = {};
    if (ScanNumbers(szLine, rgiValues) < 3)
    {
        Warn("vehiclecolours.conf[%d] - bad syntax '%s'", iLineNumber, szLine);
        return;
    }
    tVehicleColourDefinition definition;
    for (int i = 0; i < 4; ++i)
        definition.m_rguiColours[i] = static_cast<uint32_t>(rgiValues[i + 1]) & 0xFF;
    FindDefinitions(static_cast<uint32_t>(rgiValues[0])).push_back(definition);
}

int CVehicleColours::ScanNumbers(const char* szText, int32_t (&rgiValues)[MAX_LINE_NUMBERS])
{
    if (!szText)
        return 0;
    int iCount = 0;
    const char* p = szText;
    while (iCount < MAX_LINE_NUMBERS && ScanNumber(p, rgiValues[iCount]))
        ++iCount;
    return iCount;
}

CVehicleColours::DefinitionList& CVehicleColours::FindDefinitions(uint32_t uiModel)
{
    return m_Definitions[uiModel];
}

const CVehicleColours::DefinitionList* CVehicleColours::GetDefinitions(uint32_t uiModel) const
{
    auto it = m_Definitions.find(uiModel);
    return it == m_Definitions.end() ? nullptr : &it->second;
}

void CVehicleColours::Clear()
{
    m_Definitions.clear();
}

bool CVehicleColours::RandomiseColours(uint32_t uiModel, tVehicleColours& colours) const
{
    // Looks up without adding, so scripts creating unknown models cannot grow the table.
    const DefinitionList* pList = GetDefinitions(uiModel);
    if (!pList || pList->empty())
    {
        Warn("Cannot randomise car colour %d!", static_cast<int>(uiModel));
        return false;
    }
    // Two draws, sequenced: rand alone yields only 31 bits. Unsigned, so the shift cannot overflow.
    uint32_t uiHigh = static_cast<uint32_t>(std::rand()) << 1;
    uint32_t uiLow = static_cast<uint32_t>(std::rand()) & 1;
    uint32_t uiIndex = (uiHigh | uiLow) % static_cast<uint32_t>(pList->size());
    ApplyDefinition((*pList)[uiIndex], colours);
    return true;
}

void CVehicleColours::ApplyDefinition(const tVehicleColourDefinition& definition, tVehicleColours& colours)
{
    colours.m_bRGB = definition.m_bRGB;
    for (int i = 0; i < 4; ++i)
    {
        if (definition.m_bRGB)
            colours.m_rguiRGBColours[i] = definition.m_rguiColours[i];
        else
            colours.m_rgucColours[i] = static_cast<uint8_t>(definition.m_rguiColours[i] & 0xFF);
    }
}

void CVehicleColours::Warn(const char* szFormat, ...) const
{
    char szBuffer[LOG_BUFFER_SIZE];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    if (m_pLogger)
        m_pLogger->Log(LOGTYPE_WARN, szBuffer);
    else if (Context* pContext = Context::Get())
        pContext->LogMessage(LOGTYPE_WARN, "%s", szBuffer);
}
