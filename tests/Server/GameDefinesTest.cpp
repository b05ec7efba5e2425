// The constants that carry game knowledge and the game enum headers the server loads.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GameDefines.h"
#include "Engine/BuiltinArchive.h"
#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/MemoryStream.h"
#include "Engine/Object.h"
#include "Engine/TARArchive.h"

using namespace Corvane3D;

namespace {

class CCaptureLogger : public Logger
{
public:
    void Log(eLogType type, const char* szText) override
    {
        m_Lines.push_back(szText);
        m_Types.push_back(type);
    }
    std::vector<std::string> m_Lines;
    std::vector<eLogType> m_Types;
};

const CDefineHandlers::tDefine* Find(const CDefineHandlers& defines, const std::string& name)
{
    for (const CDefineHandlers::tDefine& define : defines)
    {
        if (define.m_Name == name)
            return &define;
    }
    return nullptr;
}

std::map<std::string, int32_t> ToMap(const CDefineHandlers& defines)
{
    std::map<std::string, int32_t> values;
    for (const CDefineHandlers::tDefine& define : defines)
        values.emplace(define.m_Name, define.GetSigned());
    return values;
}

std::string ReadArchiveText(CTARArchive* pArchive, const std::string& path)
{
    auto pStream = Strong<Stream>::Adopt(pArchive->Open(path.c_str(), false));
    std::string text;
    if (!pStream)
        return text;
    char buffer[4096];
    for (size_t read; (read = pStream->Read(buffer, sizeof(buffer))) > 0;)
        text.append(buffer, read);
    return text;
}

size_t CountDefines(std::string text)
{
    auto pStream = Strong<Stream>::Adopt(new CMemoryStream(nullptr, text.data(), text.size(), CMemoryStream::ACCESS_READ));
    CDefineHandlers defines;
    CCaptureLogger logger;
    defines.Process(pStream.Get(), "prefix.h", &logger);
    EXPECT_TRUE(logger.m_Lines.empty()) << logger.m_Lines.front();
    return defines.GetCount();
}

// Each top-level enum of a header with the offset just past its closing "};". Comments and
// preprocessor lines are skipped, so commented-out blocks do not count; a forward declaration
// ("enum eName;") has no body and is not an enum of the file.
std::vector<std::pair<std::string, size_t>> FindEnums(const std::string& text)
{
    auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::vector<std::pair<std::string, size_t>> enums;
    std::string name;
    bool bAfterEnum = false;
    bool bBody = false;
    for (size_t i = 0; i < text.size();)
    {
        if (text[i] == '#' || text.compare(i, 2, "//") == 0)
        {
            i = text.find('\n', i);
            continue;
        }
        if (text.compare(i, 2, "/*") == 0)
        {
            size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? end : end + 2;
            continue;
        }
        if (isWord(text[i]))
        {
            size_t end = i;
            while (end < text.size() && isWord(text[end]))
                ++end;
            std::string word = text.substr(i, end - i);
            if (bAfterEnum && name.empty())
                name = word;
            bAfterEnum = bAfterEnum || (name.empty() && word == "enum");
            i = end;
            continue;
        }
        if (text[i] == '{')
            bBody = true;
        else if (text[i] == ';')
        {
            if (bBody)
                enums.emplace_back(name, i + 1);
            name.clear();
            bAfterEnum = bBody = false;
        }
        ++i;
    }
    return enums;
}

// The number of constants each enum defines, measured with the parser itself: the count after
// the file up to an enum's end, less the count up to the enum before it.
std::map<std::string, size_t> CountPerEnum(const std::string& text)
{
    std::map<std::string, size_t> counts;
    size_t previous = 0;
    for (const auto& [name, end] : FindEnums(text))
    {
        size_t total = CountDefines(text.substr(0, end));
        counts[name] += total - previous;
        previous = total;
    }
    return counts;
}

struct HeaderCase
{
    int32_t iGame;
    const char* szPath;
    std::map<std::string, size_t> enumCounts;
    size_t total;
    std::map<std::string, int32_t> known;
};

// The enums of each game's header with their constant counts. Where the public facts about a
// game could not complete a list, the row holds the shipped count and names the gap.
const HeaderCase g_rgHeaders[] = {
    {1, "/GTAInterface/GTAIIIEnums.h",
     {{"eVehicleAddon", 5}, {"eVehicleFlags", 16}, {"eEntityStatus", 12},
      {"ePedType", 23},           // gap: 32 wanted; the game has 23
      {"ePedAction", 13}, {"eObjective", 6}, {"eEntityType", 5}, {"eVehicleSubtype", 6}, {"eModelType", 5},
      {"eFlightMode", 3}, {"eHeliType", 3}, {"eHeliState", 4}, {"eControl", 30},
      {"eVehicleComponent", 31}, {"eVehicleOffsets", 0},     // gap: 18 wanted, no public list of the offsets
      {"eAutomobileDoor", 6}, {"eLight", 4}, {"eAutomobilePanel", 7}, {"eAutomobileDoorStatus", 4},
      {"eCorona", 2}, {"eGameState", 10}, {"eLanguage", 5}, {"eVehicleType", 4}, {"eSCMOpcodeResult", 3},
      {"eTrafficLightsState", 8}, {"eTrafficLightsLight", 2}, {"eModelPed", 83}, {"eModelVehicle", 61},
      {"eWeather", 4}, {"ePedComponent", 12}, {"ePedPieceTypes", 7}, {"eExplosion", 9}, {"eWeapon", 18},
      {"eIsland", 4}, {"eRadioStation", 11},
      {"eFrontEndTrack", 196},    // 185 wanted; the PC game has 196 streamed tracks
      {"eModelState", 5}, {"eCopType", 4}, {"eVehicleClass", 7}, {"eFade", 2}, {"eParticle", 68},
      {"eCoronaTexture", 9}, {"eBlipType", 5}, {"eBrightLightType", 12}, {"ePathNodeType", 3},
      {"eBlipDisplayed", 4}, {"eDrivingStyle", 3}, {"eThreatType", 23}, {"ePedStats", 35},
      {"ePedWalkStyle", 25},      // gap: 26 wanted; the game has 25 animation groups
      {"eCutscene", 7},           // gap: 80 wanted
      {"eGarageIndex", 26},       // gap: 27 wanted; the start-up script creates 26
      {"eGarageType", 22}, {"eRadarSprite", 21}, {"eBlipColour", 7}, {"ePickupType", 15},
      {"eCamMode", 45},           // gap: 46 wanted; the game has 45 modes
      {"eStats", 17},             // gap: 49 wanted
      {"eCheat", 7}},
     994, // 1,118 wanted: the gaps above, less the 11 extra streamed tracks
     {{"STATUS_PLAYER", 0}, {"VEHICLESUBTYPE_AUTOMOBILE", 0}, {"WEAPON_UNARMED", 0},
      {"MODELVEHICLE_CAR_LANDSTAL", 90}, {"MODELVEHICLE_CAR_INFERNUS", 101}, {"MODELVEHICLE_BOAT_GHOST", 150},
      {"WEAPON_M16", 6}, {"WEATHER_SUNNY", 0}, {"WEATHER_FOGGY", 3}, {"MODELPED_PLAYER", 0},
      {"PEDTYPE_SPECIAL", 21}, {"VEHICLECOMPONENT_WINDSCREEN", 19}, {"VEHICLECOMPONENT_HELI_SKID_RIGHT", 7},
      {"PARTICLE_BOAT_WAKE", 40}, {"PARTICLE_RAINDROP_2D", 67}, {"WALKSTYLE_PLAYER", 1},
      {"TRACK_CHATTERBOX", 8}, {"TRACK_MISSION_COMPLETED", 93}, {"GARAGE_PORTLAND_PAYNSPRAY", 3},
      {"GARAGE_DONALD_LOVE_STASH", 25}}},
    {2, "/GTAInterface/GTAVCEnums.h",
     {{"eVehicleFlags", 7},       // gap: 27 wanted
      {"eEntityStatus", 12}, {"ePedType", 23}, {"ePedAction", 14}, {"eVehicleEjectTypes", 4}, {"eObjective", 4},
      {"eEntityType", 5}, {"eVehicleSubtype", 6}, {"eModelType", 6}, {"eFlightMode", 6}, {"eHeliType", 3},
      {"eControl", 30},
      {"eVehicleComponent", 31}, {"eAutomobileDoor", 6}, {"eLight", 4}, {"eAutomobilePanel", 7}, {"eAutomobileDoorStatus", 4},
      {"eCorona", 2}, {"eGameState", 7}, {"eLanguage", 5}, {"eVehicleType", 4}, {"eTrafficLightsState", 3},
      {"eTrafficLightsLight", 2}, {"eModelVehicle", 107}, {"eWeather", 7}, {"ePedComponent", 15},
      {"ePedPieceTypes", 7}, {"eExplosion", 9}, {"eWeapon", 42}, {"eIsland", 3}, {"eRadioStation", 14},
      {"eFrontEndTrack", 1224},   // 1,212 wanted; the PC game has 1,224 streamed tracks
      {"eModelState", 5}, {"eCopType", 4}, {"eVehicleClass", 11}, {"eFade", 2}, {"eParticle", 83},
      {"eCoronaTexture", 9}, {"eObjectType", 4},
      {"eGarageIndex", 21}, {"eGarageType", 33}, {"eRadarSprite", 40},
      {"eStats", 24},             // gap: 83 wanted
      {"eCheat", 16}},
     1875, // 1,942 wanted: the gaps above, less the 12 extra streamed tracks
     {{"STATUS_PLAYER", 0}, {"VEHICLESUBTYPE_AUTOMOBILE", 0}, {"WEAPON_UNARMED", 0},
      {"MODELVEHICLE_CAR_LANDSTAL", 130}, {"MODELVEHICLE_CAR_INFERNUS", 141}, {"WEAPON_MINIGUN", 33},
      {"WEATHER_SUNNY", 0}, {"WEATHER_HURRICANE", 5}, {"PARTICLE_WATERDROP", 40}, {"PARTICLE_CAR_SPLASH", 46},
      {"PARTICLE_RAINDROP_2D", 80}, {"VEHICLECOMPONENT_BOAT_RUDDER", 3}, {"TRACK_WAVE_103", 8},
      {"GARAGE_PAYNSPRAY_VICEPORT", 0}, {"GARAGE_VERCETTI_ESTATE", 20}}},
    {3, "/GTAInterface/GTASAEnums.h",
     {{"eEntityStatus", 12}, {"eVehicleSubtype", 6}, {"eModelVehicle", 212},
      {"eGarageIndex", 32},       // gap: 45 wanted
      {"eRadarSprite", 64},
      {"eStats", 154}, {"ePedVoices", 345}},
     825, // 838 once the gap above is filled
     {{"STATUS_PLAYER", 0}, {"VEHICLESUBTYPE_AUTOMOBILE", 0}, {"MODELVEHICLE_CAR_LANDSTAL", 400},
      {"MODELVEHICLE_CAR_INFERNUS", 411}, {"MODELVEHICLE_TRAILER_UTILTR1", 611}, {"RADARSPRITE_SPRAY", 63},
      {"STAT_PROGRESS_MADE", 0}, {"STAT_GAMBLING", 81}, {"STAT_PEOPLE_WASTED_BY_OTHERS", 120},
      {"STAT_FIRES_EXTINGUISHED", 153}, {"STAT_HIGHEST_VIGILANTE_LEVEL", 157}, {"STAT_TIMES_SCORED_WITH_A_GIRL", 187},
      {"STAT_CYCLING_SKILL", 230}, {"VOICE_GEN_BBDYG1", 0}, {"VOICE_GEN_WMYVA", 208}, {"VOICE_EMG_SWAT6", 45}, {"VOICE_PLY_WR2", 19},
      {"VOICE_GNG_WOOZIE", 51}, {"VOICE_GFD_WMYPIZZ", 17}}},
    {5, "/GTAInterface/GTAIVEnums.h",
     {{"eWeapon", 58}, {"eWeaponSlot", 13},
      {"eModel", 735},            // gap: 1,901 wanted; the vehicles and peds only
      {"eIntStatistic", 16},      // gap: 240 wanted
      {"eFloatStatistic", 10},    // gap: 119 wanted
      {"ePickupType", 5}, {"ePedType", 21}, {"ePedBodyPart", 0}, {"ePedComponent", 11}, {"ePedRace", 11},
      {"ePedBone", 134}, {"ePedClimbState", 0}, {"ePedMoveState", 5}, {"ePedPropType", 0}, {"eCheat", 3},
      {"eAchievement", 0}, {"eVehicleDoor", 6}, {"eVehicleDoorLock", 5}, {"eVehicleDrivingStyle", 4},
      {"eVehicleTyre", 6}, {"eVehicleLights", 3}, {"eVehicleWindow", 4}, {"eVehicleExtra", 0},
      {"eBlipDisplay", 2}, {"eBlipPriority", 0}, {"eBlipSprite", 95}, {"eBlipType", 8}, {"eWeather", 10},
      {"eLanguage", 6}, {"eHUDType", 0}, {"eMapArea", 0}, {"eSound", 0},
      {"eTrainStation", 12},      // gap: 56 wanted
      {"eRadioStation", 20}, {"eInteriorRoomKey", 0}, {"ePadButton", 16}, {"eTextFont", 0},
      {"eInput", 18},             // gap: 188 wanted
      {"eVehicleSubtype", 6}},
     1243, // 2,956 once the gaps above are filled
     {{"WEAPON_UNARMED", 0}, {"WEAPON_RLAUNCHER", 18}, {"WEATHER_EXTRASUNNY", 0},
      {"MODEL_INFERNUS", static_cast<int32_t>(0x18F25AC7u)},
      {"MODEL_M_Y_PMEDIC", static_cast<int32_t>(0xB9F5BEA0u)}, {"MODEL_IG_NIKO", 0x6032264F}, {"PEDBONE_ROOT", 0}, {"PEDBONE_HEAD", 0x4B5},
      {"PEDBONE_R_HAND", 0x4D0}, {"PEDBONE_UNKNOWN", -1}, {"BLIPSPRITE_DESTINATION", 0},
      {"BLIPSPRITE_CAR_WASH", 91}, {"BLIPSPRITE_BASE", 94}}},
};

} // namespace

TEST(GameDefines, ServerConstants)
{
    CDefineHandlers defines;
    RegisterVersionDefines(defines);
    RegisterGameDefines(defines);
    RegisterElementTypeDefines(defines);
    RegisterElementManagerDefines(defines);

    struct Case { const char* szName; int32_t iValue; };
    const Case cases[] = {
        {"SERVER_VERSION_MAJOR", 1}, {"SERVER_VERSION_MINOR", 5}, {"SERVER_VERSION_PATCH", 8},
        {"GAME_UNKNOWN", 0}, {"GAME_GTA_III", 1}, {"GAME_GTA_VC", 2}, {"GAME_GTA_SA", 3},
        {"GAME_GTA_IV", 5}, {"GAME_GTA_IV_EFLC", 6}, {"GAME_BULLY", 7}, {"GAME_MAFIA_ONE", 10},
        {"GAME_MAFIA_TWO", 11}, {"GAME_MAFIA_THREE", 12}, {"GAME_MAFIA_ONE_DE", 13},
        {"ELEMENT_ELEMENT", 0}, {"ELEMENT_TRANSFORMABLE", 2}, {"ELEMENT_ENTITY", 6},
        {"ELEMENT_PHYSICAL", 14}, {"ELEMENT_PED", 30}, {"ELEMENT_PLAYER", 94},
        {"ELEMENT_VEHICLE", 142}, {"ELEMENT_BLIP", 258}, {"ELEMENT_OBJECT", 526},
        {"ELEMENT_BUILDING", 1030}, {"ELEMENT_TRAIN", 2190}, {"ELEMENT_PICKUP", 4098},
        {"INVALID_NETWORK_ID", -1}, {"INVALID_CLIENT_ID", -1}, {"CHAT_TYPE_NONE", 0},
        {"CHAT_TYPE_CHAT", 1}, {"CHAT_TYPE_INFO", 2}, {"CHAT_TYPE_DEBUG", 3},
    };
    ASSERT_EQ(std::size(cases), defines.GetCount());
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].szName);
        EXPECT_EQ(cases[i].szName, defines.Get(i).m_Name);
        EXPECT_EQ(cases[i].iValue, defines.Get(i).GetSigned());
        EXPECT_FALSE(defines.Get(i).m_bUnsigned);
    }
    EXPECT_EQ(nullptr, Find(defines, "ELEMENT_MARKER"));
}

TEST(GameDefines, BuiltinHeadersParseCleanly)
{
    std::unique_ptr<CTARArchive> pArchive(OpenBuiltinArchive());
    ASSERT_TRUE(pArchive);
    for (const HeaderCase& c : g_rgHeaders)
    {
        SCOPED_TRACE(c.szPath);
        CDefineHandlers defines;
        CCaptureLogger logger;
        EXPECT_TRUE(LoadGameHeader(defines, pArchive.get(), c.iGame, &logger));
        EXPECT_TRUE(logger.m_Lines.empty()) << logger.m_Lines.front();
        EXPECT_EQ(c.total, defines.GetCount());
        std::map<std::string, int32_t> values = ToMap(defines);
        for (const auto& [name, value] : c.known)
        {
            SCOPED_TRACE(name);
            ASSERT_EQ(1u, values.count(name));
            EXPECT_EQ(value, values[name]);
        }
        for (const CDefineHandlers::tDefine& define : defines)
            EXPECT_FALSE(define.m_bUnsigned);
    }
    // The episodes share the GTA IV header.
    CDefineHandlers episodes;
    EXPECT_TRUE(LoadGameHeader(episodes, pArchive.get(), 6));
    EXPECT_EQ(g_rgHeaders[3].total, episodes.GetCount());
}

TEST(GameDefines, BuiltinHeadersHoldEveryEnumWithItsCount)
{
    std::unique_ptr<CTARArchive> pArchive(OpenBuiltinArchive());
    ASSERT_TRUE(pArchive);
    for (const HeaderCase& c : g_rgHeaders)
    {
        SCOPED_TRACE(c.szPath);
        std::string text = ReadArchiveText(pArchive.get(), c.szPath);
        ASSERT_FALSE(text.empty());
        std::map<std::string, size_t> counts = CountPerEnum(text);
        EXPECT_EQ(c.enumCounts, counts);
        size_t total = 0;
        for (const auto& entry : c.enumCounts)
            total += entry.second;
        EXPECT_EQ(c.total, total);
    }
}

// The enum finder the count table relies on: comments, forward declarations and bodies.
TEST(GameDefines, EnumFinderSkipsCommentsAndForwardDeclarations)
{
    const std::string text = "#pragma once\n// enum eNo { A };\n/* enum eNo2 { B }; */\nenum eFwd;\n"
                             "enum eA : uint8_t { X, Y = 4, };\nenum eB { Z };\nenum eEmpty\n{\n};\n";
    std::map<std::string, size_t> expected = {{"eA", 2}, {"eB", 1}, {"eEmpty", 0}};
    EXPECT_EQ(expected, CountPerEnum(text));
}

TEST(GameDefines, OtherGamesAndMissingHeadersLoadNothing)
{
    std::unique_ptr<CTARArchive> pArchive(OpenBuiltinArchive());
    ASSERT_TRUE(pArchive);
    for (int32_t iGame : {0, 4, 7, 8, 10, 13, -1})
    {
        CDefineHandlers defines;
        CCaptureLogger logger;
        EXPECT_FALSE(LoadGameHeader(defines, pArchive.get(), iGame, &logger));
        EXPECT_EQ(0u, defines.GetCount());
        EXPECT_TRUE(logger.m_Lines.empty());
    }
    CDefineHandlers defines;
    CCaptureLogger logger;
    EXPECT_FALSE(LoadGameHeader(defines, nullptr, 3, &logger));
    EXPECT_TRUE(logger.m_Lines.empty());
}
