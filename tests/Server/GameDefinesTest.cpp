// The constants that carry game knowledge and the game enum headers the server loads.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GameDefines.h"
#include "Engine/BuiltinArchive.h"
#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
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

struct HeaderCase
{
    int32_t iGame;
    const char* szFileName;
    std::map<std::string, int32_t> known;
};

std::map<std::string, int32_t> ToMap(const CDefineHandlers& defines)
{
    std::map<std::string, int32_t> values;
    for (const CDefineHandlers::tDefine& define : defines)
        values.emplace(define.m_Name, define.GetSigned());
    return values;
}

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
    const HeaderCase cases[] = {
        {1, "GTAIIIEnums.h",
         {{"STATUS_PLAYER", 0}, {"VEHICLESUBTYPE_AUTOMOBILE", 0}, {"WEAPON_UNARMED", 0},
          {"MODELVEHICLE_CAR_LANDSTAL", 90}, {"MODELVEHICLE_CAR_INFERNUS", 101}, {"MODELVEHICLE_BOAT_GHOST", 150},
          {"WEAPON_M16", 6}, {"WEATHER_SUNNY", 0}, {"WEATHER_FOGGY", 3}, {"MODELPED_PLAYER", 0}}},
        {2, "GTAVCEnums.h",
         {{"STATUS_PLAYER", 0}, {"VEHICLESUBTYPE_AUTOMOBILE", 0}, {"WEAPON_UNARMED", 0},
          {"MODELVEHICLE_CAR_LANDSTAL", 130}, {"MODELVEHICLE_CAR_INFERNUS", 141}, {"WEAPON_MINIGUN", 33},
          {"WEATHER_SUNNY", 0}, {"WEATHER_HURRICANE", 5}}},
        {3, "GTASAEnums.h",
         {{"STATUS_PLAYER", 0}, {"VEHICLESUBTYPE_AUTOMOBILE", 0}, {"MODELVEHICLE_CAR_LANDSTAL", 400},
          {"MODELVEHICLE_CAR_INFERNUS", 411}, {"MODELVEHICLE_TRAILER_UTILTR1", 611}, {"RADARSPRITE_SPRAY", 63}}},
        {5, "GTAIVEnums.h",
         {{"WEAPON_UNARMED", 0}, {"WEAPON_RLAUNCHER", 18}, {"WEATHER_EXTRASUNNY", 0},
          {"MODEL_INFERNUS", static_cast<int32_t>(0x18F25AC7u)}}},
        {6, "GTAIVEnums.h", {{"WEAPON_UNARMED", 0}}},
    };
    for (const HeaderCase& c : cases)
    {
        SCOPED_TRACE(c.szFileName);
        CDefineHandlers defines;
        CCaptureLogger logger;
        EXPECT_TRUE(LoadGameHeader(defines, pArchive.get(), c.iGame, &logger));
        EXPECT_TRUE(logger.m_Lines.empty()) << logger.m_Lines.front();
        EXPECT_GT(defines.GetCount(), 200u);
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
