/*
 * Splits a byte range into tokens one at a time: the constructor loads the first byte, and each
 * Lex call skips blanks and comments, then hands off to the number, word, string or operator
 * reader. Every reader ends in Finish, which records the current and previous token and the line.
 * Token text accumulates in m_szToken through Append, which refuses to overflow; identifiers and
 * strings are copied to m_szString, and numbers go to m_uInteger or m_fFloat. The first Error
 * keeps its message and sets m_bFailed, after which Lex returns only TK_END_OF_INPUT.
 */
#include "Engine/Lexer.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Corvane3D {

static_assert(TK_UNNAMED_309 == 309, "token ids are part of the message texts");
static_assert(TK_END == 326, "token ids are part of the message texts");

namespace {

// The inclusive count of tokens that have a table name; the name array takes this size, so an
// extra name fails to compile.
constexpr int32_t NAMED_TOKENS = TK_LAST_NAMED - TK_FIRST_NAMED + 1;

// Indexed by token id minus TK_FIRST_NAMED and read only by GetTokenName.
const char* const g_rgszTokenName[NAMED_TOKENS] = {
    "identifier", "string", "integer", "float", "base", "delete", "TK_EQ", "TK_NE", "TK_LE", "TK_GE",
    "TK_SWITCH", "TK_ARROW", "TK_AND", "TK_OR", "TK_IF", "TK_ELSE", "TK_WHILE", "TK_BREAK", "TK_FOR",
    "TK_DO", "TK_NULL", "TK_FOREACH", "TK_IN", "TK_NEWSLOT", "TK_MODULO", "let", "TK_CLONE",
    "TK_FUNCTION", "TK_RETURN", "TK_TYPEOF", "TK_UMINUS", "TK_PLUSEQ", "TK_MINUSEQ", "TK_CONTINUE",
    "yield", "TK_TRY", "TK_CATCH", "TK_THROW", "TK_SHIFTL", "TK_SHIFTR", "TK_RESUME",
    "TK_DOUBLE_COLON", "TK_CASE", "TK_DEFAULT", "TK_THIS", "TK_PLUSPLUS", "TK_MINUSMINUS",
    "TK_3WAYSCMP", "TK_USHIFTR", "TK_CLASS", "TK_EXTENDS", "", "TK_CONSTRUCTOR", "TK_INSTANCEOF",
    "TK_VARPARAMS", "TK___LINE__", "TK___FILE__", "TK_TRUE", "TK_FALSE", "TK_MULEQ", "TK_DIVEQ",
    "TK_MODEQ", "TK_ATTR_OPEN", "TK_ATTR_CLOSE", "TK_STATIC", "TK_ENUM", "TK_CONST", "TK_RAWCALL",
    "end",
};

struct tKeyword
{
    const char* m_szWord;
    int32_t m_iToken;
};

// Searched linearly both ways: ReadWord maps a word to its token, and GetKeyword maps a token back
// to the first word listed for it.
const tKeyword g_rgKeywords[] = {
    {"base", TK_BASE}, {"delete", TK_DELETE}, {"switch", TK_SWITCH}, {"if", TK_IF},
    {"else", TK_ELSE}, {"while", TK_WHILE}, {"break", TK_BREAK}, {"for", TK_FOR}, {"do", TK_DO},
    {"null", TK_NULL}, {"foreach", TK_FOREACH}, {"in", TK_IN}, {"let", TK_LOCAL},
    {"clone", TK_CLONE}, {"function", TK_FUNCTION}, {"return", TK_RETURN}, {"typeof", TK_TYPEOF},
    {"continue", TK_CONTINUE}, {"yield", TK_YIELD}, {"try", TK_TRY}, {"catch", TK_CATCH},
    {"throw", TK_THROW}, {"resume", TK_RESUME}, {"case", TK_CASE}, {"default", TK_DEFAULT},
    {"this", TK_THIS}, {"class", TK_CLASS}, {"extends", TK_EXTENDS},
    {"constructor", TK_CONSTRUCTOR}, {"instanceof", TK_INSTANCEOF}, {"__LINE__", TK___LINE__},
    {"__FILE__", TK___FILE__}, {"true", TK_TRUE}, {"false", TK_FALSE}, {"static", TK_STATIC},
    {"enum", TK_ENUM}, {"const", TK_CONST}, {"rawcall", TK_RAWCALL}, {"end", TK_END},
};

// C-locale classes, spelled out so the host locale and signed chars cannot change them.
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsOctalDigit(unsigned char c) { return c >= '0' && c <= '7'; }
bool IsHexDigit(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsWordStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsWordPart(unsigned char c) { return IsWordStart(c) || IsDigit(c); }
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsExponent(unsigned char c) { return c == 'e' || c == 'E'; }

// Callers pass only hex digits; for example 'b' and 'B' both give 11.
uint32_t HexValue(unsigned char c)
{
    if (IsDigit(c))
        return c - '0';
    return static_cast<uint32_t>(std::tolower(c) - 'a' + 10);
}

} // namespace

// A null text gives an empty input, and Next is called once here so the first Lex already sees the
// first byte.
CLexer::CLexer(const char* szText, size_t length) : m_pSource(szText), m_iRemaining(szText ? length : 0)
{
    Next();
}

std::string CLexer::GetTokenName(int32_t iToken)
{
    if (iToken == TK_END_OF_INPUT)
        return std::string();
    // Named tokens come from the table, single-byte tokens become that character (';' gives ";"),
    // and anything else is empty.
    if (iToken >= TK_FIRST_NAMED && iToken <= TK_LAST_NAMED)
        return g_rgszTokenName[iToken - TK_FIRST_NAMED];
    if (iToken > 0 && iToken < 256)
        return std::string(1, static_cast<char>(iToken));
    return std::string();
}

const char* CLexer::GetKeyword(int32_t iToken)
{
    for (const tKeyword& keyword : g_rgKeywords)
    {
        // The first entry with that token wins; a token without a keyword gives null.
        if (keyword.m_iToken == iToken)
            return keyword.m_szWord;
    }
    return nullptr;
}

int32_t CLexer::Error(const char* szFormat, ...)
{
    // Only the first message is kept; it returns the end token so that readers can return
    // Error(...) directly.
    if (m_bFailed)
        return TK_END_OF_INPUT;
    m_bFailed = true;
    va_list args;
    va_start(args, szFormat);
    vsnprintf(m_szError, sizeof(m_szError), szFormat, args);
    va_end(args);
    return TK_END_OF_INPUT;
}

// Moves to the next byte; past the end (or at a NUL byte) the current character is 0.
void CLexer::Next()
{
    if (m_iRemaining == 0)
    {
        m_cCurrent = 0;
        return;
    }
    m_cCurrent = static_cast<unsigned char>(*m_pSource++);
    --m_iRemaining;
    // A NUL byte ends the input, so every later Next leaves the current character at 0.
    if (m_cCurrent == 0)
        m_iRemaining = 0;
    // Columns count bytes since the last newline reset.
    ++m_iColumn;
}

int32_t CLexer::Finish(int32_t iToken)
{
    m_iPreviousToken = m_iCurrentToken;
    m_iCurrentToken = iToken;
    // The line is taken when the token ends, so a token after newlines reports the later line.
    m_iPreviousTokenLine = m_iLine;
    return iToken;
}

// Token text beyond the buffer is refused rather than cut, so two long names never collide.
bool CLexer::Append(char c)
{
    if (m_iTokenLength >= MAX_TOKEN_TEXT)
    {
        Error("constant too long");
        return false;
    }
    m_szToken[m_iTokenLength++] = c;
    m_szToken[m_iTokenLength] = '\0';
    return true;
}

bool CLexer::AppendUTF8(uint32_t codePoint)
{
    // Code points above 0x10FFFF are refused; for example U+00E9 becomes 0xC3 0xA9.
    if (codePoint > 0x10FFFF)
    {
        Error("error parsing the string");
        return false;
    }
    if (codePoint < 0x80)
        return Append(static_cast<char>(codePoint));
    // Each byte goes through Append, so the length limit can stop a sequence part way.
    if (codePoint < 0x800)
        return Append(static_cast<char>(0xC0 | (codePoint >> 6))) && Append(static_cast<char>(0x80 | (codePoint & 0x3F)));
    if (codePoint < 0x10000)
        return Append(static_cast<char>(0xE0 | (codePoint >> 12))) &&
               Append(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F))) && Append(static_cast<char>(0x80 | (codePoint & 0x3F)));
    return Append(static_cast<char>(0xF0 | (codePoint >> 18))) && Append(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F))) &&
           Append(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F))) && Append(static_cast<char>(0x80 | (codePoint & 0x3F)));
}

void CLexer::SkipLine()
{
    // The newline is left in place, so Lex still counts the line.
    while (m_cCurrent != '\n' && m_cCurrent != 0)
        Next();
}

// Called after "/*"; false (with the error recorded) when the input ends first.
bool CLexer::SkipBlockComment()
{
    for (;;)
    {
        if (m_cCurrent == 0)
        {
            Error("missing \"*/\" in comment");
            return false;
        }
        if (m_cCurrent == '*')
        {
            Next();
            if (m_cCurrent == '/')
            {
                Next();
                return true;
            }
            continue;
        }
        if (m_cCurrent == '\n')
        {
            // Lines inside a block comment are counted so later tokens report the right line.
            ++m_iLine;
            m_iColumn = 0;
        }
        Next();
    }
}

int32_t CLexer::Lex()
{
    if (m_bFailed)
        return TK_END_OF_INPUT;
    // Token text is reset each time; ReadString resets it again for itself.
    m_iTokenLength = 0;
    m_szToken[0] = '\0';
    while (m_cCurrent != 0)
    {
        switch (m_cCurrent)
        {
        case ' ':
        case '\t':
        case '\r':
            Next();
            continue;
        case '\n':
            ++m_iLine;
            m_iColumn = 0;
            Next();
            continue;
        // A '#' is treated as a line comment, like "//".
        case '#':
            SkipLine();
            continue;
        case '/':
            Next();
            if (m_cCurrent == '/')
            {
                SkipLine();
                continue;
            }
            if (m_cCurrent == '*')
            {
                Next();
                // An unterminated comment has already recorded its error, so input ends here.
                if (!SkipBlockComment())
                    return TK_END_OF_INPUT;
                continue;
            }
            if (m_cCurrent == '=')
            {
                Next();
                return Finish(TK_DIVEQ);
            }
            if (m_cCurrent == '>')
            {
                Next();
                return Finish(TK_ATTR_CLOSE);
            }
            return Finish('/');
        default:
            break;
        }
        // A digit starts a number, a letter or underscore a word, and either quote a string;
        // anything else is an operator.
        if (IsDigit(m_cCurrent))
            return ReadNumber();
        if (IsWordStart(m_cCurrent))
            return ReadWord();
        if (m_cCurrent == '"' || m_cCurrent == '\'')
            return ReadString(static_cast<char>(m_cCurrent), false);
        return ReadOperator();
    }
    // Reached only when the input is exhausted, after any trailing blanks and comments.
    return Finish(TK_END_OF_INPUT);
}

int32_t CLexer::ReadOperator()
{
    unsigned char c = m_cCurrent;
    Next();
    // Consumes the next byte only when it matches, so each case tries its longer spellings before
    // the single character.
    auto follows = [this](unsigned char expected) {
        if (m_cCurrent != expected)
            return false;
        Next();
        return true;
    };
    switch (c)
    {
    case '=': return Finish(follows('=') ? int32_t(TK_EQ) : int32_t('='));
    case '!': return Finish(follows('=') ? int32_t(TK_NE) : int32_t('!'));
    case '&': return Finish(follows('&') ? int32_t(TK_AND) : int32_t('&'));
    case '|': return Finish(follows('|') ? int32_t(TK_OR) : int32_t('|'));
    case ':': return Finish(follows(':') ? int32_t(TK_DOUBLE_COLON) : int32_t(':'));
    case '*': return Finish(follows('=') ? int32_t(TK_MULEQ) : int32_t('*'));
    case '%': return Finish(follows('=') ? int32_t(TK_MODEQ) : int32_t('%'));
    case '+':
        if (follows('='))
            return Finish(TK_PLUSEQ);
        return Finish(follows('+') ? int32_t(TK_PLUSPLUS) : int32_t('+'));
    case '-':
        if (follows('='))
            return Finish(TK_MINUSEQ);
        return Finish(follows('-') ? int32_t(TK_MINUSMINUS) : int32_t('-'));
    case '<':
        // "<=>" gives TK_3WAYSCMP and "<=" gives TK_LE; "<-", "<<" and "</" are tried next.
        if (follows('='))
            return Finish(follows('>') ? TK_3WAYSCMP : TK_LE);
        if (follows('-'))
            return Finish(TK_NEWSLOT);
        if (follows('<'))
            return Finish(TK_SHIFTL);
        return Finish(follows('/') ? int32_t(TK_ATTR_OPEN) : int32_t('<'));
    case '>':
        if (follows('='))
            return Finish(TK_GE);
        // ">>>" gives TK_USHIFTR and ">>" gives TK_SHIFTR.
        if (follows('>'))
            return Finish(follows('>') ? TK_USHIFTR : TK_SHIFTR);
        return Finish('>');
    case '.':
        if (!follows('.'))
            return Finish('.');
        // "." and "..." are tokens, but ".." followed by anything other than '.' is an error.
        if (!follows('.'))
            return Error("invalid token '..'");
        return Finish(TK_VARPARAMS);
    case '@':
        // '@' directly before '"' starts a verbatim string; any other '@' is a token of its own.
        if (m_cCurrent == '"')
            return ReadString('"', true);
        return Finish('@');
    default:
        break;
    }
    // Other bytes, including those above 0x7F, become tokens equal to their byte value; only
    // control bytes are refused.
    if (IsControl(c))
        return Error("unexpected character(control)");
    return Finish(c);
}

int32_t CLexer::ReadWord()
{
    // An overlong word fails through Append rather than being cut.
    while (IsWordPart(m_cCurrent))
    {
        if (!Append(static_cast<char>(m_cCurrent)))
            return TK_END_OF_INPUT;
        Next();
    }
    for (const tKeyword& keyword : g_rgKeywords)
    {
        // Matching is exact and case-sensitive, so "If" is an identifier.
        if (std::strcmp(keyword.m_szWord, m_szToken) == 0)
            return Finish(keyword.m_iToken);
    }
    // The terminator is copied too.
    std::memcpy(m_szString, m_szToken, m_iTokenLength + 1);
    return Finish(TK_IDENTIFIER);
}

int32_t CLexer::ReadNumber()
{
    char first = static_cast<char>(m_cCurrent);
    Next();
    // "0x" or "0X" selects hex, and '0' followed by an octal digit selects octal; "0" alone and
    // "0.5" are decimal.
    if (first == '0' && (m_cCurrent == 'x' || m_cCurrent == 'X'))
    {
        Next();
        return ReadHexNumber();
    }
    if (first == '0' && IsOctalDigit(m_cCurrent))
        return ReadOctalNumber();
    return ReadDecimalNumber(first);
}

int32_t CLexer::ReadHexNumber()
{
    uint32_t value = 0;
    int iDigits = 0;
    while (IsHexDigit(m_cCurrent))
    {
        // At most eight digits, so the value fits 32 bits: "0x1F" gives 31, and nine digits are an
        // error. "0x" with no digits gives 0.
        if (++iDigits > 8)
            return Error("too many digits for an Hex number");
        value = (value << 4) | HexValue(m_cCurrent);
        Next();
    }
    m_uInteger = value;
    return Finish(TK_INTEGER);
}

int32_t CLexer::ReadOctalNumber()
{
    uint32_t value = 0;
    while (IsOctalDigit(m_cCurrent))
    {
        value = value * 8 + static_cast<uint32_t>(m_cCurrent - '0');
        Next();
    }
    // A digit 8 or 9 ends the octal run and is an error: "017" gives 15, but "018" fails.
    if (IsDigit(m_cCurrent))
        return Error("invalid octal number");
    m_uInteger = value;
    return Finish(TK_INTEGER);
}

// Integers wrap modulo 2^32 digit by digit; a "." or an exponent makes the token a float.
int32_t CLexer::ReadDecimalNumber(char first)
{
    bool bFloat = false;
    uint32_t value = static_cast<uint32_t>(first - '0');
    if (!Append(first))
        return TK_END_OF_INPUT;
    // For example "1.5e-3": the '.' makes it a float, and the 'e' takes an optional sign that must
    // be followed by a digit.
    while (m_cCurrent == '.' || IsDigit(m_cCurrent) || IsExponent(m_cCurrent))
    {
        if (IsExponent(m_cCurrent))
        {
            bFloat = true;
            if (!Append(static_cast<char>(m_cCurrent)))
                return TK_END_OF_INPUT;
            Next();
            if (m_cCurrent == '+' || m_cCurrent == '-')
            {
                if (!Append(static_cast<char>(m_cCurrent)))
                    return TK_END_OF_INPUT;
                Next();
            }
            // "1e" and "1e+" end in this error; after a valid exponent the loop goes on with its
            // digits.
            if (!IsDigit(m_cCurrent))
                return Error("exponent expected");
            continue;
        }
        // Once the token is a float, later digits are kept only as text.
        if (m_cCurrent == '.')
            bFloat = true;
        else if (!bFloat)
            value = value * 10 + static_cast<uint32_t>(m_cCurrent - '0');
        // Long integers need no text: only floats are converted from the buffer.
        if (bFloat && !Append(static_cast<char>(m_cCurrent)))
            return TK_END_OF_INPUT;
        // Integer text is kept only while it fits and never fails; the value comes from the
        // arithmetic, so 4294967297 gives 1.
        if (!bFloat && m_iTokenLength < MAX_TOKEN_TEXT)
            Append(static_cast<char>(m_cCurrent));
        Next();
    }
    if (!bFloat)
    {
        m_uInteger = value;
        return Finish(TK_INTEGER);
    }
    // The float value is converted from the collected text, for example "1.5e-3".
    m_fFloat = std::strtof(m_szToken, nullptr);
    return Finish(TK_FLOAT);
}

bool CLexer::ReadHexEscape(int iMaxDigits, uint32_t& value)
{
    // At least one digit is required, so "\x" alone is an error.
    if (!IsHexDigit(m_cCurrent))
    {
        Error("hexadecimal number expected");
        return false;
    }
    value = 0;
    // The run stops at iMaxDigits: "\x414" takes "41" and leaves the last '4' as plain text.
    for (int i = 0; i < iMaxDigits && IsHexDigit(m_cCurrent); ++i)
    {
        value = (value << 4) | HexValue(m_cCurrent);
        Next();
    }
    return true;
}

// Called on the character after a backslash.
bool CLexer::ReadEscape()
{
    unsigned char c = m_cCurrent;
    uint32_t value = 0;
    switch (c)
    {
    case 'x':
        Next();
        // The value is appended as a single byte, never encoded.
        return ReadHexEscape(2, value) && Append(static_cast<char>(value));
    case 'u':
    case 'U':
        Next();
        return ReadHexEscape(c == 'u' ? 4 : 8, value) && AppendUTF8(value);
    case 't': Next(); return Append('\t');
    case 'a': Next(); return Append('\a');
    case 'b': Next(); return Append('\b');
    case 'n': Next(); return Append('\n');
    case 'r': Next(); return Append('\r');
    case 'v': Next(); return Append('\v');
    case 'f': Next(); return Append('\f');
    // This puts a NUL byte into the token text.
    case '0': Next(); return Append('\0');
    case '\\':
    case '"':
    case '\'':
        Next();
        return Append(static_cast<char>(c));
    default:
        Error("unrecognised escaper char");
        return false;
    }
}

int32_t CLexer::ReadString(char delimiter, bool bVerbatim)
{
    m_iTokenLength = 0;
    m_szToken[0] = '\0';
    // Skips the opening delimiter.
    Next();
    for (;;)
    {
        while (m_cCurrent != static_cast<unsigned char>(delimiter))
        {
            if (m_cCurrent == 0)
                return Error("unfinished string");
            if (m_cCurrent == '\n')
            {
                // A raw newline is allowed only in a verbatim string, where it is counted as a
                // line.
                if (!bVerbatim)
                    return Error("newline in a constant");
                ++m_iLine;
                m_iColumn = 0;
            }
            // In a verbatim string a backslash is kept as an ordinary byte.
            if (m_cCurrent == '\\' && !bVerbatim)
            {
                Next();
                if (!ReadEscape())
                    return TK_END_OF_INPUT;
                continue;
            }
            if (!Append(static_cast<char>(m_cCurrent)))
                return TK_END_OF_INPUT;
            Next();
        }
        // Consumes the closing delimiter.
        Next();
        // In a verbatim string two delimiters in a row stand for one.
        if (!bVerbatim || m_cCurrent != static_cast<unsigned char>(delimiter))
            break;
        // For example @"a""b" gives a"b.
        if (!Append(delimiter))
            return TK_END_OF_INPUT;
        Next();
    }
    if (delimiter == '\'')
    {
        // A single-quoted constant must hold exactly one byte after escapes.
        if (m_iTokenLength == 0)
            return Error("empty constant");
        if (m_iTokenLength > 1)
            return Error("constant too long");
        // The byte is sign-extended: 'A' gives 65, and '\xFF' gives 0xFFFFFFFF.
        m_uInteger = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(m_szToken[0])));
        return Finish(TK_INTEGER);
    }
    // Strings may hold NUL bytes from escapes; the kept text ends at the first one.
    std::memcpy(m_szString, m_szToken, m_iTokenLength + 1);
    return Finish(TK_STRING_LITERAL);
}

} // namespace Corvane3D
