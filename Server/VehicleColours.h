// The default paint combinations of every vehicle model of the server's game, read once at
// start-up from a plain-text table, and the random choice among them for new vehicles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Corvane3D {
class CVirtualFileMgr;
class Logger;
class Stream;
} // namespace Corvane3D

// One combination: four palette indices (0..255), or four 32-bit RGB colours when m_bRGB is set.
struct tVehicleColourDefinition
{
    bool m_bRGB = false;
    uint32_t m_rguiColours[4] = {};
};

// A vehicle's paint as the vehicle element keeps it.
struct tVehicleColours
{
    uint8_t m_rgucColours[4] = {};
    bool m_bRGB = false;
    uint32_t m_rguiRGBColours[4] = {};
};

class CVehicleColours
{
public:
    using DefinitionList = std::vector<tVehicleColourDefinition>;

    // Size of the line buffer; longer lines are rejected with the bad-syntax warning.
    static constexpr size_t LINE_BUFFER_SIZE = 128;
    static constexpr int MAX_LINE_NUMBERS = 5;

    // Warnings go to pLogger, or to the process context when it is null.
    explicit CVehicleColours(Corvane3D::Logger* pLogger = nullptr) : m_pLogger(pLogger) {}

    // The table's virtual path for a game number, or null when the game has none.
    static const char* GetFileName(int32_t iGame);

    // Loads the game's table through the context's file-system root. False when the game has
    // no table, the file cannot be opened or its text cannot be decoded; the caller reports it.
    bool LoadForGame(int32_t iGame);
    bool Load(Corvane3D::CVirtualFileMgr* pFileMgr, const char* szPath);
    // Appends every definition of the text from the stream's position; bad lines are warned
    // about and skipped. False only when the text cannot be decoded.
    bool Parse(Corvane3D::Stream* pStream);

    // The model's list, created empty when the model has none.
    DefinitionList& FindDefinitions(uint32_t uiModel);
    // The model's list, or null; never adds an entry.
    const DefinitionList* GetDefinitions(uint32_t uiModel) const;
    size_t GetModelCount() const { return m_Definitions.size(); }
    void Clear();

    // Gives the colours one of the model's combinations, chosen with the C library's rand;
    // false (with a warning, colours unchanged) when the model has none.
    bool RandomiseColours(uint32_t uiModel, tVehicleColours& colours) const;
    static void ApplyDefinition(const tVehicleColourDefinition& definition, tVehicleColours& colours);

    // Reads up to MAX_LINE_NUMBERS decimal integers as the C "%d %d %d %d %d" conversion does
    // (out-of-range numbers keep their low 32 bits) and returns how many converted.
    static int ScanNumbers(const char* szText, int32_t (&rgiValues)[MAX_LINE_NUMBERS]);

private:
    void ParseLine(const char* szLine, int iLineNumber);
    void Warn(const char* szFormat, ...) const __attribute__((format(printf, 2, 3)));

    std::unordered_map<uint32_t, DefinitionList> m_Definitions;
    Corvane3D::Logger* m_pLogger;
};
