// Name keys, configuration booleans and the console-variable table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/CRC32.h"
#include "Engine/CVarSystem.h"
#include "Engine/StringManager.h"

using namespace Corvane3D;

TEST(NameKey, StandardCheckValues)
{
    EXPECT_EQ(NameKeyCaseSensitive("123456789"), 0xCBF43926u);
    EXPECT_EQ(NameKeyCaseSensitive("abc"), 0x352441C2u);
    EXPECT_EQ(NameKeyCaseSensitive("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(NameKey, CaseInsensitiveKeyLowerCasesEveryByte)
{
    EXPECT_EQ(NameKey("ABC"), 0x352441C2u);
    EXPECT_EQ(NameKey("aBc"), NameKey("abc"));
    EXPECT_NE(NameKeyCaseSensitive("ABC"), NameKeyCaseSensitive("abc"));
    // Longer than the internal lower-casing chunk, so chunk joins are exercised.
    std::string lower(200, 'x');
    std::string mixed = lower;
    for (size_t i = 0; i < mixed.size(); i += 3)
        mixed[i] = 'X';
    EXPECT_EQ(NameKey(mixed.c_str()), NameKeyCaseSensitive(lower.c_str()));
}

TEST(NameKey, BytesAboveAsciiAreHashedUnchanged)
{
    const char szHigh[] = "\xC3\xA9t\xC3\xA9";
    EXPECT_EQ(NameKey(szHigh), NameKeyCaseSensitive(szHigh));
}

TEST(NameKey, EmptyAndNullGiveZero)
{
    EXPECT_EQ(NameKey(""), 0u);
    EXPECT_EQ(NameKey(nullptr), 0u);
    EXPECT_EQ(NameKeyCaseSensitive(nullptr, 5), 0u);
    EXPECT_EQ(NameKeyCaseSensitive("abc", 0), 0u);
    EXPECT_EQ(CRC32Hash().GetKey(), 0u);
}

TEST(NameKey, LengthLimitsAndZeroByteStops)
{
    EXPECT_EQ(NameKeyCaseSensitive("abcdef", 3), 0x352441C2u);
    EXPECT_EQ(NameKey("ABCDEF", 3), 0x352441C2u);
    const char rgWithZero[] = {'a', 'b', 'c', '\0', 'd', 'e'};
    EXPECT_EQ(NameKeyCaseSensitive(rgWithZero, sizeof(rgWithZero)), 0x352441C2u);
}

TEST(NameKey, RunningHashEqualsOneShot)
{
    CRC32Hash hash;
    hash.AddString("1234", false);
    hash.AddUTF8String("56789xyz", 5, false);
    EXPECT_EQ(hash.GetKey(), 0xCBF43926u);

    CRC32Hash raw;
    const char rgBytes[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    raw.Add(rgBytes, 5);
    raw.Add(rgBytes + 5, 4);
    EXPECT_EQ(raw.GetKey(), 0xCBF43926u);
}

TEST(ToBoolean, OnlyExactTextsAreRecognised)
{
    struct Case
    {
        const char* szText;
        bool bRecognised;
        bool bValue;
    };
    const Case rgCases[] = {
        {"true", true, true}, {"1", true, true}, {"false", true, false}, {"0", true, false},
        {"TRUE", false, false}, {"True", false, false}, {"yes", false, false}, {" 1", false, false},
        {"1 ", false, false}, {"", false, false}, {"01", false, false}, {"truex", false, false},
        {nullptr, false, false},
    };
    for (const Case& c : rgCases)
    {
        SCOPED_TRACE(c.szText ? c.szText : "(null)");
        for (bool bStart : {false, true})
        {
            bool bOut = bStart;
            EXPECT_EQ(StringManager::ToBoolean(c.szText, bOut), c.bRecognised);
            EXPECT_EQ(bOut, c.bRecognised ? c.bValue : bStart);
        }
    }
}

TEST(CVarSystem, NamesDifferingInCaseAreOneVariable)
{
    CVarSystem cvars;
    ASSERT_TRUE(cvars.Set("MaxSpeed", "10"));
    ASSERT_TRUE(cvars.Set("maxspeed", "20"));
    EXPECT_EQ(cvars.GetCount(), 1u);
    const CVar* pVar = cvars.Find("MAXSPEED");
    ASSERT_NE(pVar, nullptr);
    EXPECT_STREQ(pVar->GetName(), "MaxSpeed");
    EXPECT_STREQ(pVar->GetValue(), "20");
    EXPECT_EQ(pVar->GetKey(), NameKey("maxspeed"));
    EXPECT_STREQ(cvars.Get("maxSpeed"), "20");
}

TEST(CVarSystem, AbsentNamesAndClear)
{
    CVarSystem cvars;
    EXPECT_EQ(cvars.Get("missing"), nullptr);
    EXPECT_EQ(cvars.Get(nullptr), nullptr);
    EXPECT_FALSE(cvars.Set(nullptr, "x"));
    EXPECT_FALSE(cvars.Set("x", nullptr));
    cvars.Set("a", "1");
    cvars.Set("b", "2");
    cvars.Clear();
    EXPECT_EQ(cvars.GetCount(), 0u);
    EXPECT_EQ(cvars.Get("a"), nullptr);
    cvars.Set("b", "3");
    EXPECT_STREQ(cvars.Get("b"), "3");
}

TEST(CVarSystem, KeepsCopiesAndDeclarationOrder)
{
    CVarSystem cvars;
    std::string name = "Gravity";
    std::string value = "0.008";
    cvars.Set(name.c_str(), value.c_str());
    name = "changed";
    value = "changed";
    for (int i = 0; i < 40; ++i)
        cvars.Set(("var" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    cvars.Set("GRAVITY", "1");

    std::vector<std::string> order;
    for (const CVar& var : cvars)
        order.push_back(var.GetName());
    ASSERT_EQ(order.size(), 41u);
    EXPECT_EQ(order[0], "Gravity");
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(order[i + 1], "var" + std::to_string(i));
    EXPECT_STREQ(cvars.Get("gravity"), "1");
    EXPECT_STREQ(cvars.Get("VAR39"), "39");
}
