// The constants registry: order, duplicates and signedness.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/DefineHandlers.h"

using namespace Corvane3D;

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
