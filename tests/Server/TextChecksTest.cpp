#include <gtest/gtest.h>

#include "TextChecks.h"

namespace {

struct tTextCase
{
    const char* szDescription;
    const char* szText;
    bool bPrintable;
    const char* szForLog;
};

const tTextCase TEXT_CASES[] = {
    {"plain", "Alice", true, "Alice"},
    {"two-byte letter", "J\xC3\xBCrgen", true, "J\xC3\xBCrgen"},
    {"no-break space (first after C1)", "a\xC2\xA0" "b", true, "a\xC2\xA0" "b"},
    {"three-byte", "\xE2\x82\xAC", true, "\xE2\x82\xAC"},
    {"last before surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF"},
    {"four-byte", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
    {"highest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"line feed", "evil\nline", false, "evil?line"},
    {"escape", "\x1B[31m", false, "?[31m"},
    {"delete", "a\x7F", false, "a?"},
    {"C1 control U+0085", "a\xC2\x85" "b", false, "a?b"},
    {"C1 control U+009B", "\xC2\x9B" "31m", false, "?31m"},
    {"over-long slash", "\xC0\xAF", false, "??"},
    {"over-long three-byte", "\xE0\x80\xAF", false, "???"},
    {"over-long four-byte", "\xF0\x80\x80\xAF", false, "????"},
    {"surrogate", "\xED\xA0\x80", false, "???"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", false, "????"},
    {"byte F5", "\xF5\x80\x80\x80", false, "????"},
    {"byte FF", "a\xFF", false, "a?"},
    {"lone continuation", "\x80", false, "?"},
    {"cut at the end", "ab\xE2\x82", false, "ab??"},
};

TEST(TextChecks, NamesAndLogText)
{
    for (const tTextCase& test : TEXT_CASES)
    {
        EXPECT_EQ(IsPrintableUTF8(test.szText), test.bPrintable) << test.szDescription;
        EXPECT_EQ(PrintableForLog(test.szText), test.szForLog) << test.szDescription;
    }
}

} // namespace
