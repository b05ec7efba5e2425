// The constants registry: order, duplicates, signedness, and the server's own fixed constants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/DefineHandlers.h"

using namespace Corvane3D;

namespace {

const CDefineHandlers::tDefine* Find(const CDefineHandlers& defines, const std::string& name)
{
    for (const CDefineHandlers::tDefine& define : defines)
    {
        if (define.m_Name == name)
            return &define;
    }
    return nullptr;
}

} // namespace

TEST(DefineHandlers, KeepsDuplicatesInRegistrationOrder)
{
    CDefineHandlers defines;
    defines.Define("A", int32_t(1));
    defines.Define("B", int32_t(2));
    defines.Define("A", int32_t(3));
    std::vector<std::pair<std::string, int32_t>> seen;
    for (const CDefineHandlers::tDefine& define : defines)
        seen.emplace_back(define.m_Name, define.GetSigned());
    const std::vector<std::pair<std::string, int32_t>> expected = {{"A", 1}, {"B", 2}, {"A", 3}};
    EXPECT_EQ(expected, seen);
}

TEST(DefineHandlers, SignednessFollowsTheFormUsed)
{
    CDefineHandlers defines;
    defines.Define("U", uint32_t(0xFFFFFFFFu));
    defines.Define("S", int32_t(-1));
    ASSERT_EQ(2u, defines.GetCount());
    EXPECT_TRUE(defines.Get(0).m_bUnsigned);
    EXPECT_EQ(4294967295u, defines.Get(0).GetUnsigned());
    EXPECT_FALSE(defines.Get(1).m_bUnsigned);
    EXPECT_EQ(-1, defines.Get(1).GetSigned());
}

TEST(DefineHandlers, NullNameBecomesEmpty)
{
    CDefineHandlers defines;
    defines.Define(nullptr, int32_t(7));
    ASSERT_EQ(1u, defines.GetCount());
    EXPECT_EQ("", defines.Get(0).m_Name);
}

TEST(DefineHandlers, ServerConstants)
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
