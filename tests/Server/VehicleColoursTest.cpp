// The vehicle colour tables: line rules and messages, the random choice, and the built-in files.
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Engine/BuiltinArchive.h"
#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/Object.h"
#include "Engine/VirtualFileMgr.h"
#include "GameIdentifiers.h"
#include "VehicleColours.h"

using namespace Corvane3D;

namespace {

class CRecordingLogger : public Logger
{
public:
    void Log(eLogType type, const char* szText) override { m_Lines.emplace_back(type, szText); }

    std::vector<std::string> Warnings() const
    {
        std::vector<std::string> warnings;
        for (const auto& line : m_Lines)
            if (line.first == LOGTYPE_WARN)
                warnings.push_back(line.second);
        return warnings;
    }

    std::vector<std::pair<eLogType, std::string>> m_Lines;
};

using Quad = std::vector<uint32_t>;

bool ParseText(CVehicleColours& table, const std::string& text)
{
    std::string copy = text;
    auto pStream = Strong<Stream>::Adopt(new CMemoryStream(nullptr, copy.data(), copy.size(), CMemoryStream::ACCESS_READ));
    return table.Parse(pStream.Get());
}

// A model's combinations as quads; an absent model gives an empty list.
std::vector<Quad> Quads(const CVehicleColours& table, uint32_t uiModel)
{
    std::vector<Quad> quads;
    const CVehicleColours::DefinitionList* pList = table.GetDefinitions(uiModel);
    if (!pList)
        return quads;
    for (const tVehicleColourDefinition& definition : *pList)
    {
        EXPECT_FALSE(definition.m_bRGB);
        quads.push_back(Quad(definition.m_rguiColours, definition.m_rguiColours + 4));
    }
    return quads;
}

std::string BadSyntax(int iLine, const std::string& text)
{
    return "vehiclecolours.conf[" + std::to_string(iLine) + "] - bad syntax '" + text + "'";
}

struct tParseCase
{
    const char* szName;
    std::string text;
    uint32_t uiModel;
    std::vector<Quad> expected;
    std::vector<std::string> warnings;
};

TEST(VehicleColoursTest, ParsesLinesAndReportsBadOnes)
{
    const std::string longJunk(200, 'x');
    const std::string longComment = "#" + std::string(300, '-');
    const tParseCase cases[] = {
        {"pair", "106 1 3", 106, {{1, 3, 0, 0}}, {}},
        {"order kept", "119 54 1\n119 14 1\n", 119, {{54, 1, 0, 0}, {14, 1, 0, 0}}, {}},
        {"low 8 bits", "123 300 2\n", 123, {{44, 2, 0, 0}}, {}},
        {"quad", "5 1 2 3 4", 5, {{1, 2, 3, 4}}, {}},
        {"three colours", "5 1 2 3", 5, {{1, 2, 3, 0}}, {}},
        {"sixth number ignored", "5 1 2 3 4 9", 5, {{1, 2, 3, 4}}, {}},
        {"trailing text", "20 1 2 red and white", 20, {{1, 2, 0, 0}}, {}},
        {"tabs, signs and CRLF", "\t8\t+9 10\r\n8 -1 256\r\n", 8, {{9, 10, 0, 0}, {255, 0, 0, 0}}, {}},
        {"negative model", "-1 7 8", 0xFFFFFFFFu, {{7, 8, 0, 0}}, {}},
        {"byte-order mark", "\xEF\xBB\xBF" "3 4 5", 3, {{4, 5, 0, 0}}, {}},
        {"skipped lines", "# comment\n\n\r\n\r7 1 2\n7 3 4", 7, {{3, 4, 0, 0}}, {}},
        {"indented comment", "  # not a comment\n9 1 2", 9, {{1, 2, 0, 0}}, {BadSyntax(1, "  # not a comment")}},
        {"two numbers, counted lines", "# a\n\n10 4\n10 5 6\n", 10, {{5, 6, 0, 0}}, {BadSyntax(3, "10 4")}},
        {"commas", "11,1,2\n", 11, {}, {BadSyntax(1, "11,1,2")}},
        {"hexadecimal", "0x10 1 2\n", 0, {}, {BadSyntax(1, "0x10 1 2")}},
        {"blank line of spaces", "   \n12 1 2", 12, {{1, 2, 0, 0}}, {BadSyntax(1, "   ")}},
        {"over-long line", longJunk + "\n30 1 2\n", 30, {{1, 2, 0, 0}}, {BadSyntax(1, longJunk.substr(0, 127))}},
        {"over-long numbers", "31 1 2" + std::string(150, ' ') + "\n31 3 4", 31, {{3, 4, 0, 0}},
         {BadSyntax(1, "31 1 2" + std::string(121, ' '))}},
        {"over-long comment", longComment + "\n32 1 2", 32, {{1, 2, 0, 0}}, {}},
        {"over-long last line", "33 1 2\n" + longJunk, 33, {{1, 2, 0, 0}}, {BadSyntax(2, longJunk.substr(0, 127))}},
        {"empty file", "", 1, {}, {}},
    };
    for (const tParseCase& test : cases)
    {
        SCOPED_TRACE(test.szName);
        CRecordingLogger logger;
        CVehicleColours table(&logger);
        EXPECT_TRUE(ParseText(table, test.text));
        EXPECT_EQ(Quads(table, test.uiModel), test.expected);
        EXPECT_EQ(logger.Warnings(), test.warnings);
        EXPECT_EQ(logger.m_Lines.size(), test.warnings.size());
    }
}

// A line that is refused adds no model at all, not even an empty entry.
TEST(VehicleColoursTest, RefusedLinesAddNothing)
{
    CRecordingLogger logger;
    CVehicleColours table(&logger);
    EXPECT_TRUE(ParseText(table, "40 1\n  # x\n41\n"));
    EXPECT_EQ(table.GetModelCount(), 0u);
    EXPECT_EQ(logger.Warnings().size(), 3u);
}

TEST(VehicleColoursTest, UndecodableTextFails)
{
    CRecordingLogger logger;
    CVehicleColours table(&logger);
    EXPECT_FALSE(ParseText(table, std::string("\xFE\xFF\x00" "1", 4)));
    EXPECT_EQ(table.GetModelCount(), 0u);
}

// The scanner must agree with the C library's "%d %d %d %d %d" on everything it accepts.
TEST(VehicleColoursTest, ScannerMatchesTheCLibrary)
{
    const char* const texts[] = {"", "   ", "1", "1 2", "1 2 3", "1 2 3 4 5 6", "-", "+", "- 1", "+-1",
                                 "1-2-3", "1 2x 3", "\v\f1\t2", "007 08 -0", "2147483647 -2147483648 1",
                                 "1 2 # 3", "abc 1 2 3"};
    for (const char* szText : texts)
    {
        SCOPED_TRACE(szText);
        int32_t expected[5] = {};
        int iExpected = std::sscanf(szText, "%d %d %d %d %d", &expected[0], &expected[1], &expected[2],
                                    &expected[3], &expected[4]);
        int32_t actual[5] = {};
        int iActual = CVehicleColours::ScanNumbers(szText, actual);
        EXPECT_EQ(iActual, iExpected < 0 ? 0 : iExpected);
        for (int i = 0; i < iActual; ++i)
            EXPECT_EQ(actual[i], expected[i]) << i;
    }
}

TEST(VehicleColoursTest, ScannerKeepsLowBitsOfHugeNumbers)
{
    struct tCase
    {
        const char* szText;
        uint32_t uiFirst;
    } const cases[] = {
        {"4294967297", 1},
        {"99999999999", 1215752191},
        {"-4294967295", 1},
        {"99999999999999999999999", 0xFFFFFFFFu}, // saturates at the 64-bit maximum first
        {"-99999999999999999999999", 0},
    };
    for (const tCase& test : cases)
    {
        int32_t values[5] = {};
        ASSERT_EQ(CVehicleColours::ScanNumbers(test.szText, values), 1) << test.szText;
        EXPECT_EQ(static_cast<uint32_t>(values[0]), test.uiFirst) << test.szText;
    }
}

TEST(VehicleColoursTest, FindDefinitionsCreatesAndClearEmpties)
{
    CVehicleColours table;
    EXPECT_EQ(table.GetDefinitions(77), nullptr);
    EXPECT_TRUE(table.FindDefinitions(77).empty());
    EXPECT_NE(table.GetDefinitions(77), nullptr);
    EXPECT_EQ(table.GetModelCount(), 1u);
    table.FindDefinitions(78).push_back({});
    table.Clear();
    EXPECT_EQ(table.GetModelCount(), 0u);
    EXPECT_EQ(table.GetDefinitions(78), nullptr);
}

// ---- RandomiseColours ----

std::vector<uint32_t> Palette(const tVehicleColours& colours)
{
    return {colours.m_rgucColours[0], colours.m_rgucColours[1], colours.m_rgucColours[2], colours.m_rgucColours[3]};
}

TEST(VehicleColoursTest, RandomChoiceIsAlwaysOneOfTheModelsCombinations)
{
    CVehicleColours table;
    ASSERT_TRUE(ParseText(table, "200 1 2\n200 3 4\n200 5 6 7 8\n200 9 10\n201 11 12\n"));
    const std::set<std::vector<uint32_t>> allowed = {{1, 2, 0, 0}, {3, 4, 0, 0}, {5, 6, 7, 8}, {9, 10, 0, 0}};
    std::set<std::vector<uint32_t>> seen;
    std::srand(12345);
    for (int i = 0; i < 400; ++i)
    {
        tVehicleColours colours;
        colours.m_bRGB = true;
        ASSERT_TRUE(table.RandomiseColours(200, colours));
        EXPECT_FALSE(colours.m_bRGB);
        EXPECT_EQ(allowed.count(Palette(colours)), 1u);
        seen.insert(Palette(colours));
    }
    EXPECT_EQ(seen, allowed);
}

TEST(VehicleColoursTest, SingleCombinationIsAlwaysChosen)
{
    CVehicleColours table;
    ASSERT_TRUE(ParseText(table, "106 1 3\n"));
    for (unsigned seed : {1u, 2u, 99u})
    {
        std::srand(seed);
        tVehicleColours colours;
        ASSERT_TRUE(table.RandomiseColours(106, colours));
        EXPECT_EQ(Palette(colours), (std::vector<uint32_t>{1, 3, 0, 0}));
    }
}

// The index is (first draw << 1 | second draw & 1) mod n, so the low bit comes from the second draw.
TEST(VehicleColoursTest, IndexComesFromTwoDraws)
{
    CVehicleColours table;
    std::string text;
    for (int i = 0; i < 7; ++i)
        text += "300 " + std::to_string(i) + " 0\n";
    ASSERT_TRUE(ParseText(table, text));
    for (unsigned seed : {3u, 4u, 5u, 6u})
    {
        std::srand(seed);
        uint32_t uiFirst = static_cast<uint32_t>(std::rand());
        uint32_t uiSecond = static_cast<uint32_t>(std::rand());
        uint32_t uiExpected = ((uiFirst << 1) | (uiSecond & 1)) % 7;
        std::srand(seed);
        tVehicleColours colours;
        ASSERT_TRUE(table.RandomiseColours(300, colours));
        EXPECT_EQ(colours.m_rgucColours[0], uiExpected) << seed;
    }
}

TEST(VehicleColoursTest, ModelWithoutCombinationsWarnsAndKeepsColours)
{
    CRecordingLogger logger;
    CVehicleColours table(&logger);
    table.FindDefinitions(500);
    for (uint32_t uiModel : {500u, 999u})
    {
        tVehicleColours colours;
        colours.m_rgucColours[0] = 17;
        colours.m_bRGB = true;
        colours.m_rguiRGBColours[2] = 0xFF00FF00;
        EXPECT_FALSE(table.RandomiseColours(uiModel, colours));
        EXPECT_EQ(Palette(colours), (std::vector<uint32_t>{17, 0, 0, 0}));
        EXPECT_TRUE(colours.m_bRGB);
        EXPECT_EQ(colours.m_rguiRGBColours[2], 0xFF00FF00u);
    }
    EXPECT_EQ(logger.Warnings(), (std::vector<std::string>{"Cannot randomise car colour 500!",
                                                            "Cannot randomise car colour 999!"}));
    // The failed look-up of an unknown model leaves no entry behind.
    EXPECT_EQ(table.GetModelCount(), 1u);
}

TEST(VehicleColoursTest, DefinitionKindDecidesWhichColoursChange)
{
    tVehicleColours colours;
    colours.m_rgucColours[1] = 9;
    tVehicleColourDefinition rgb;
    rgb.m_bRGB = true;
    rgb.m_rguiColours[0] = 0xFFFF0000;
    rgb.m_rguiColours[1] = 0xFF0000FF;
    CVehicleColours::ApplyDefinition(rgb, colours);
    EXPECT_TRUE(colours.m_bRGB);
    EXPECT_EQ(colours.m_rguiRGBColours[0], 0xFFFF0000u);
    EXPECT_EQ(colours.m_rguiRGBColours[1], 0xFF0000FFu);
    EXPECT_EQ(colours.m_rgucColours[1], 9);

    tVehicleColourDefinition palette;
    palette.m_rguiColours[0] = 0x1234; // only the low 8 bits reach the vehicle
    palette.m_rguiColours[1] = 2;
    CVehicleColours::ApplyDefinition(palette, colours);
    EXPECT_FALSE(colours.m_bRGB);
    EXPECT_EQ(Palette(colours), (std::vector<uint32_t>{0x34, 2, 0, 0}));
    EXPECT_EQ(colours.m_rguiRGBColours[0], 0xFFFF0000u);
}

// ---- Loading ----

TEST(VehicleColoursTest, LoadsThroughAFileSystemAndFailsOnMissingFiles)
{
    CTemporaryDirectory host;
    ASSERT_FALSE(host.Path().empty());
    std::ofstream(host.Path() + "/colours.conf") << "# test\n600 1 2\n600 3\n";
    CFileSystem root;
    root.Mount(new CMountedPath((host.Path() + "/").c_str()));

    CRecordingLogger logger;
    CVehicleColours table(&logger);
    EXPECT_FALSE(table.Load(&root, "/missing.conf"));
    EXPECT_FALSE(table.Load(nullptr, "/colours.conf"));
    EXPECT_TRUE(table.Load(&root, "/colours.conf"));
    EXPECT_EQ(Quads(table, 600), (std::vector<Quad>{{1, 2, 0, 0}}));
    EXPECT_EQ(logger.Warnings(), (std::vector<std::string>{BadSyntax(3, "600 3")}));
}

struct tBuiltinFile
{
    const char* szPath;
    uint32_t uiFirstModel;
    uint32_t uiLastModel;
    uint32_t uiPaletteSize;
    size_t modelsPresent;
};

// Each game's vehicle models and palette (GTA III and Vice City: 95 colours, San Andreas: 127);
// the GTA IV table and the unselected one are empty.
const tBuiltinFile g_rgBuiltinFiles[] = {
    {"/vehiclecolours.conf", 90, 150, 95, 61},
    // gap: 107 models wanted; no unmodified public copy of the game's colour file was found, so
    // only the 21 models whose lines a second file confirms are listed.
    {"/vehiclecolours_vc.conf", 130, 236, 95, 21},
    {"/vehiclecolours_sa.conf", 400, 611, 127, 212},
    {"/vehiclecolours_iv.conf", 1, 0, 0, 0},
    {"/vehiclecolours_ug.conf", 1, 0, 0, 0},
};

TEST(VehicleColoursTest, EveryBuiltinFileLoadsWithoutMessages)
{
    std::unique_ptr<CTARArchive> pArchive(OpenBuiltinArchive());
    ASSERT_TRUE(pArchive);
    for (const tBuiltinFile& file : g_rgBuiltinFiles)
    {
        SCOPED_TRACE(file.szPath);
        CRecordingLogger logger;
        CVehicleColours table(&logger);
        ASSERT_TRUE(table.Load(pArchive.get(), file.szPath));
        EXPECT_TRUE(logger.m_Lines.empty()) << logger.m_Lines.front().second;
    }
}

// Every model of the game has a combination (all of the range, unless the row names a gap),
// nothing outside the game's models has one, and every colour is an index into the palette.
TEST(VehicleColoursTest, BuiltinTablesCoverTheModelsWithinThePalette)
{
    std::unique_ptr<CTARArchive> pArchive(OpenBuiltinArchive());
    ASSERT_TRUE(pArchive);
    for (const tBuiltinFile& file : g_rgBuiltinFiles)
    {
        SCOPED_TRACE(file.szPath);
        CVehicleColours table;
        ASSERT_TRUE(table.Load(pArchive.get(), file.szPath));
        size_t present = 0;
        for (uint32_t uiModel = 0; uiModel < 1000; ++uiModel)
        {
            std::vector<Quad> quads = Quads(table, uiModel);
            if (quads.empty())
                continue;
            ++present;
            EXPECT_GE(uiModel, file.uiFirstModel);
            EXPECT_LE(uiModel, file.uiLastModel);
            for (const Quad& quad : quads)
            {
                for (uint32_t uiColour : quad)
                    EXPECT_LT(uiColour, file.uiPaletteSize) << uiModel;
            }
        }
        EXPECT_EQ(present, file.modelsPresent);
    }
}

// The San Andreas table keeps the game's four-colour combinations.
TEST(VehicleColoursTest, BuiltinSanAndreasTableHoldsFourColourModels)
{
    std::unique_ptr<CTARArchive> pArchive(OpenBuiltinArchive());
    ASSERT_TRUE(pArchive);
    CVehicleColours table;
    ASSERT_TRUE(table.Load(pArchive.get(), "/vehiclecolours_sa.conf"));
    std::vector<Quad> squalo = Quads(table, 446);
    ASSERT_EQ(squalo.size(), 8u);
    EXPECT_EQ(squalo[1], (Quad{1, 5, 1, 1}));
    EXPECT_EQ(Quads(table, 400).front(), (Quad{4, 1, 0, 0}));
    EXPECT_EQ(Quads(table, 418).size(), 7u);
}

// The GTA III table is where the well-known examples come from.
TEST(VehicleColoursTest, BuiltinGtaIIITableHoldsTheKnownCombinations)
{
    std::unique_ptr<CTARArchive> pArchive(OpenBuiltinArchive());
    ASSERT_TRUE(pArchive);
    CVehicleColours table;
    ASSERT_TRUE(table.Load(pArchive.get(), "/vehiclecolours.conf"));
    EXPECT_EQ(Quads(table, 106), (std::vector<Quad>{{1, 3, 0, 0}}));
    std::vector<Quad> banshee = Quads(table, 119);
    ASSERT_GE(banshee.size(), 2u);
    EXPECT_EQ(banshee[0], (Quad{54, 1, 0, 0}));
    EXPECT_EQ(banshee[1], (Quad{14, 1, 0, 0}));
}

// Through the process root, as the configuration reader calls it.
TEST(VehicleColoursTest, LoadForGameChoosesTheGamesFile)
{
    Context context;
    context.MakeCurrent();
    context.GetFileSystem()->Mount(OpenBuiltinArchive());

    struct tCase
    {
        int32_t iGame;
        bool bLoads;
        size_t minimumModels;
    } const cases[] = {
        {GAME_GTA_III, true, 61}, {GAME_GTA_VC, true, 21}, {GAME_GTA_SA, true, 212}, {GAME_GTA_IV, true, 0},
        {GAME_GTA_IV_EFLC, true, 0}, {GAME_UNKNOWN, false, 0}, {4, false, 0}, {GAME_BULLY, false, 0}, {-1, false, 0},
    };
    for (const tCase& test : cases)
    {
        SCOPED_TRACE(test.iGame);
        CRecordingLogger logger;
        CVehicleColours table(&logger);
        EXPECT_EQ(table.LoadForGame(test.iGame), test.bLoads);
        EXPECT_GE(table.GetModelCount(), test.minimumModels);
        EXPECT_TRUE(logger.m_Lines.empty());
    }
}

// A GTA IV server has no combinations: every vehicle warns and keeps colours 0, 0, 0, 0.
TEST(VehicleColoursTest, GtaIVVehiclesKeepTheirColours)
{
    std::unique_ptr<CTARArchive> pArchive(OpenBuiltinArchive());
    ASSERT_TRUE(pArchive);
    CRecordingLogger logger;
    CVehicleColours table(&logger);
    ASSERT_TRUE(table.Load(pArchive.get(), CVehicleColours::GetFileName(GAME_GTA_IV)));
    tVehicleColours colours;
    EXPECT_FALSE(table.RandomiseColours(4, colours));
    EXPECT_EQ(Palette(colours), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(logger.Warnings(), (std::vector<std::string>{"Cannot randomise car colour 4!"}));
}

} // namespace
