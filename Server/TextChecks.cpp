#include "TextChecks.h"

#include <cstddef>
#include <cstdint>

namespace {

// The length of the well-formed, printable UTF-8 sequence at p, or 0 when it is a control
// character or broken. Follows the table of well-formed byte sequences: the second byte's range
// depends on the lead byte, which rules out over-long forms, surrogates and code points past
// U+10FFFF in one step.
size_t PrintableSequenceLength(const unsigned char* p)
{
    unsigned char lead = p[0];
    if (lead < 0x20 || lead == 0x7F)
        return 0;
    if (lead < 0x80)
        return 1;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (lead == 0xC2)
        low = 0xA0; // U+0080 to U+009F are the C1 controls
    else if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xED)
        high = 0x9F;
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;
    if (p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

} // namespace

bool IsPrintableUTF8(const char* szText)
{
    const auto* p = reinterpret_cast<const unsigned char*>(szText);
    while (*p)
    {
        size_t length = PrintableSequenceLength(p);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

std::string PrintableForLog(const char* szText)
{
    std::string text;
    const auto* p = reinterpret_cast<const unsigned char*>(szText);
    while (*p)
    {
        size_t length = PrintableSequenceLength(p);
        if (length == 0)
        {
            // A C1 control is one character of two bytes; anything else broken goes byte by byte.
            bool bC1 = p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F;
            text += '?';
            p += bC1 ? 2 : 1;
            continue;
        }
        text.append(reinterpret_cast<const char*>(p), length);
        p += length;
    }
    return text;
}
