// Enum-header reading: the lexer's tokens, the value rules, every error message, and the four
// game headers of the built-in archive.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/BuiltinArchive.h"
#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Lexer.h"
#include "Engine/SourceCodeParser.h"
#include "Engine/UnlimitedStream.h"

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

using DefineList = std::vector<std::pair<std::string, int32_t>>;

struct ParseResult
{
    bool m_bResult;
    DefineList m_Defines;
    std::vector<std::string> m_Log;
};

DefineList Signed(const CDefineHandlers& defines)
{
    DefineList list;
    for (const CDefineHandlers::tDefine& define : defines)
    {
        EXPECT_FALSE(define.m_bUnsigned) << define.m_Name;
        list.emplace_back(define.m_Name, define.GetSigned());
    }
    return list;
}

ParseResult Parse(const std::string& text)
{
    auto pStream = Strong<Stream>::Adopt(new CUnlimitedStream);
    pStream->Write(text.data(), text.size());
    pStream->Seek(0, 0);
    CDefineHandlers defines;
    CCaptureLogger logger;
    bool bResult = defines.Process(pStream.Get(), "test.h", &logger);
    for (eLogType type : logger.m_Types)
        EXPECT_EQ(LOGTYPE_ERROR, type);
    return {bResult, Signed(defines), logger.m_Lines};
}

std::vector<int32_t> Tokens(const std::string& text)
{
    CLexer lexer(text.data(), text.size());
    std::vector<int32_t> tokens;
    for (int32_t token = lexer.Lex(); token != TK_END_OF_INPUT; token = lexer.Lex())
        tokens.push_back(token);
    EXPECT_FALSE(lexer.Failed()) << lexer.GetErrorText();
    return tokens;
}

} // namespace

// ---- lexer ----

TEST(Lexer, OperatorsTakeTheLongestForm)
{
    struct Case { const char* szText; std::vector<int32_t> tokens; };
    const Case cases[] = {
        {"== != <= >= && ||", {TK_EQ, TK_NE, TK_LE, TK_GE, TK_AND, TK_OR}},
        {"<- += -= *= /= %=", {TK_NEWSLOT, TK_PLUSEQ, TK_MINUSEQ, TK_MULEQ, TK_DIVEQ, TK_MODEQ}},
        {"<< >> >>> :: ++ --", {TK_SHIFTL, TK_SHIFTR, TK_USHIFTR, TK_DOUBLE_COLON, TK_PLUSPLUS, TK_MINUSMINUS}},
        {"<=> ... </ />", {TK_3WAYSCMP, TK_VARPARAMS, TK_ATTR_OPEN, TK_ATTR_CLOSE}},
        {">>>>", {TK_USHIFTR, '>'}},
        {"=== <<=", {TK_EQ, '=', TK_SHIFTL, '='}},
        {"{}()[];,?^~.:@$`\\", {'{', '}', '(', ')', '[', ']', ';', ',', '?', '^', '~', '.', ':', '@', '$', '`', '\\'}},
        {"a-b+c<d>e!f&g|h*i%j/k", {TK_IDENTIFIER, '-', TK_IDENTIFIER, '+', TK_IDENTIFIER, '<', TK_IDENTIFIER, '>',
                                     TK_IDENTIFIER, '!', TK_IDENTIFIER, '&', TK_IDENTIFIER, '|', TK_IDENTIFIER, '*',
                                     TK_IDENTIFIER, '%', TK_IDENTIFIER, '/', TK_IDENTIFIER}},
        {"\xC3\xA9", {0xC3, 0xA9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szText);
        EXPECT_EQ(c.tokens, Tokens(c.szText));
    }
}

TEST(Lexer, KeywordsAreNeverIdentifiers)
{
    struct Case { const char* szWord; int32_t iToken; const char* szName; };
    const Case cases[] = {
        {"base", TK_BASE, "base"}, {"delete", TK_DELETE, "delete"}, {"switch", TK_SWITCH, "TK_SWITCH"},
        {"let", TK_LOCAL, "let"}, {"yield", TK_YIELD, "yield"}, {"end", TK_END, "end"},
        {"__LINE__", TK___LINE__, "TK___LINE__"}, {"__FILE__", TK___FILE__, "TK___FILE__"},
        {"enum", TK_ENUM, "TK_ENUM"}, {"default", TK_DEFAULT, "TK_DEFAULT"}, {"rawcall", TK_RAWCALL, "TK_RAWCALL"},
        {"instanceof", TK_INSTANCEOF, "TK_INSTANCEOF"}, {"null", TK_NULL, "TK_NULL"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szWord);
        EXPECT_EQ(std::vector<int32_t>{c.iToken}, Tokens(c.szWord));
        EXPECT_EQ(c.szName, CLexer::GetTokenName(c.iToken));
        EXPECT_STREQ(c.szWord, CLexer::GetKeyword(c.iToken));
    }
    EXPECT_EQ(std::vector<int32_t>{TK_IDENTIFIER}, Tokens("Enum"));
    EXPECT_EQ(std::vector<int32_t>{TK_IDENTIFIER}, Tokens("enum_"));
    EXPECT_EQ("", CLexer::GetTokenName(309));
    EXPECT_EQ("", CLexer::GetTokenName(TK_END_OF_INPUT));
    EXPECT_EQ("identifier", CLexer::GetTokenName(258));
    EXPECT_EQ("end", CLexer::GetTokenName(326));
    EXPECT_EQ(nullptr, CLexer::GetKeyword(TK_IDENTIFIER));
}

TEST(Lexer, NumbersAndCharacters)
{
    struct Case { const char* szText; int32_t iToken; uint32_t uValue; };
    const Case cases[] = {
        {"0", TK_INTEGER, 0}, {"123", TK_INTEGER, 123}, {"4294967295", TK_INTEGER, 0xFFFFFFFFu},
        {"4294967297", TK_INTEGER, 1}, {"0x1F", TK_INTEGER, 31}, {"0XfFfFfFfF", TK_INTEGER, 0xFFFFFFFFu},
        {"0x", TK_INTEGER, 0}, {"017", TK_INTEGER, 15}, {"08", TK_INTEGER, 8}, {"09", TK_INTEGER, 9},
        {"'A'", TK_INTEGER, 65}, {"'\\n'", TK_INTEGER, 10}, {"'\\xff'", TK_INTEGER, 0xFFFFFFFFu},
        {"'\\''", TK_INTEGER, 39}, {"'\"'", TK_INTEGER, 34},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szText);
        CLexer lexer(c.szText, std::strlen(c.szText));
        EXPECT_EQ(c.iToken, lexer.Lex());
        EXPECT_EQ(c.uValue, lexer.GetInteger());
        EXPECT_EQ(TK_END_OF_INPUT, lexer.Lex());
        EXPECT_FALSE(lexer.Failed());
    }
    struct FloatCase { const char* szText; float fValue; };
    const FloatCase floats[] = {{"1.5", 1.5f}, {"2e3", 2000.0f}, {"2.5E-1", 0.25f}, {"7e+2", 700.0f}, {"3.", 3.0f}};
    for (const FloatCase& c : floats)
    {
        SCOPED_TRACE(c.szText);
        CLexer lexer(c.szText, std::strlen(c.szText));
        EXPECT_EQ(TK_FLOAT, lexer.Lex());
        EXPECT_FLOAT_EQ(c.fValue, lexer.GetFloat());
    }
}

TEST(Lexer, Strings)
{
    struct Case { std::string text; std::string value; };
    const Case cases[] = {
        {"\"plain\"", "plain"},
        {"\"a\\tb\\\\c\\\"d\\'e\"", "a\tb\\c\"d'e"},
        {"\"\\x41\\x4a2\"", "AJ2"},
        {"\"\\u00e9\\U0001F600\"", "\xC3\xA9\xF0\x9F\x98\x80"},
        {"\"\\u20AC\"", "\xE2\x82\xAC"},
        {"@\"a\\n\"\"b\nc\"", "a\\n\"b\nc"},
        {"\"\"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CLexer lexer(c.text.data(), c.text.size());
        EXPECT_EQ(TK_STRING_LITERAL, lexer.Lex());
        EXPECT_EQ(c.value, lexer.GetText());
        EXPECT_EQ(TK_END_OF_INPUT, lexer.Lex());
        EXPECT_FALSE(lexer.Failed()) << lexer.GetErrorText();
    }
}

TEST(Lexer, CommentsAndLines)
{
    const std::string text = "#pragma once\n#include <inttypes.h>\n// x enum\n/* a\nb\n*/ y /**/ z\n\r\n\tw";
    CLexer lexer(text.data(), text.size());
    EXPECT_EQ(TK_IDENTIFIER, lexer.Lex());
    EXPECT_STREQ("y", lexer.GetText());
    EXPECT_EQ(6, lexer.GetLine());
    EXPECT_EQ(TK_IDENTIFIER, lexer.Lex());
    EXPECT_STREQ("z", lexer.GetText());
    EXPECT_EQ(TK_IDENTIFIER, lexer.Lex());
    EXPECT_STREQ("w", lexer.GetText());
    EXPECT_EQ(8, lexer.GetLine());
    EXPECT_EQ(TK_END_OF_INPUT, lexer.Lex());
}

TEST(Lexer, NulByteEndsTheText)
{
    const std::string text("a\0b", 3);
    EXPECT_EQ(std::vector<int32_t>{TK_IDENTIFIER}, Tokens(text));
}

TEST(Lexer, LongTokensAreRefusedNotCut)
{
    const std::string fits(CLexer::MAX_TOKEN_TEXT, 'a');
    EXPECT_EQ(std::vector<int32_t>{TK_IDENTIFIER}, Tokens(fits));
    const std::string cases[] = {
        std::string(CLexer::MAX_TOKEN_TEXT + 1, 'a'),
        "\"" + std::string(CLexer::MAX_TOKEN_TEXT + 1, 'b') + "\"",
        "1." + std::string(CLexer::MAX_TOKEN_TEXT, '5'),
    };
    for (const std::string& text : cases)
    {
        CLexer lexer(text.data(), text.size());
        EXPECT_EQ(TK_END_OF_INPUT, lexer.Lex());
        EXPECT_TRUE(lexer.Failed());
        EXPECT_STREQ("constant too long", lexer.GetErrorText());
    }
    // Integer digits need no text, so any length wraps.
    const std::string digits = "1" + std::string(300, '0') + "42";
    CLexer lexer(digits.data(), digits.size());
    EXPECT_EQ(TK_INTEGER, lexer.Lex());
    EXPECT_EQ(42u, lexer.GetInteger());
    EXPECT_FALSE(lexer.Failed());
}

// ---- parser: values ----

TEST(EnumHeaderParser, ValueRules)
{
    struct Case { std::string text; DefineList defines; };
    const Case cases[] = {
        {"enum eA : uint8_t { A, B, C = 10, D, };", {{"A", 0}, {"B", 1}, {"C", 10}, {"D", 11}}},
        {"enum eB { X, Y };", {{"X", 0}, {"Y", 1}}},
        {"enum eH { H = 0xFFFFFFFF, I };", {{"H", -1}, {"I", 0}}},
        {"enum eH { H = 0x80000000, I, };", {{"H", INT32_MIN}, {"I", INT32_MIN + 1}}},
        {"enum eD { D = 4294967297, E = 2147483648, };", {{"D", 1}, {"E", INT32_MIN}}},
        {"enum eO { O = 017, P = 08, Q = 'a', R = '\\xff', };", {{"O", 15}, {"P", 8}, {"Q", 97}, {"R", -1}}},
        {"enum e1 { A = 7, }; enum e2 { B = A, C, };", {{"A", 7}, {"B", 7}, {"C", 8}}},
        {"enum e1 { A, B }; enum e2 { C };", {{"A", 0}, {"B", 1}, {"C", 0}}},
        {"enum eI; enum eE {}; enum eF : int {};", {}},
        {"enum eU : unsigned int { U }; enum eS : signed char { S };", {{"U", 0}, {"S", 0}}},
        {"enum eT : Uint64 { T, }; enum eV : Sint16 { V };", {{"T", 0}, {"V", 0}}},
        {"#pragma once\n// enum eX { Z };\n/* enum eY {\n Z }; */\nenum eC { A /* note */, B // last\n};",
         {{"A", 0}, {"B", 1}}},
        {"\xEF\xBB\xBF" "enum eM { M };", {{"M", 0}}},
        {"enum eK { A + , B };", {{"A", 0}, {"B", 1}}},
        {"enum eK { A B, C };", {{"B", 0}, {"C", 1}}},
        {"enum eK { A (1) = 4, };", {{"A", 4}}},
        {std::string("enum eN { N };\0 junk", 20), {{"N", 0}}},
        {"", {}},
        {"  \n\t// nothing\n", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ParseResult result = Parse(c.text);
        EXPECT_TRUE(result.m_bResult);
        EXPECT_EQ(c.defines, result.m_Defines);
        EXPECT_TRUE(result.m_Log.empty()) << result.m_Log.front();
    }
}

TEST(EnumHeaderParser, NamesReferToThisFileOnly)
{
    CDefineHandlers defines;
    CCaptureLogger logger;
    CSourceCodeParser first;
    const std::string one = "enum e { A = 3, };";
    EXPECT_TRUE(first.AssembleText(one.data(), one.size(), "one.h", &defines, &logger));
    CSourceCodeParser second;
    const std::string two = "enum e { B = A, };";
    EXPECT_FALSE(second.AssembleText(two.data(), two.size(), "two.h", &defines, &logger));
    ASSERT_EQ(1u, logger.m_Lines.size());
    EXPECT_EQ("two.h(1): unexpected identifier 'A'", logger.m_Lines[0]);
    EXPECT_EQ(1u, defines.GetCount());
}

// ---- parser: errors ----

TEST(EnumHeaderParser, ErrorMessages)
{
    struct Case { std::string text; std::string message; DefineList defines; };
    const Case cases[] = {
        {"enum eC { P = 5 };", "test.h(1): got '}' expected ','", {{"P", 5}}},
        {"enum e { A, B = Q, };", "test.h(1): unexpected identifier 'Q'", {{"A", 0}}},
        {"enum e { A = B, B, };", "test.h(1): unexpected identifier 'B'", {}},
        {"enum e : BYTE { A };", "test.h(1): unexpected identifier 'BYTE'", {}},
        {"enum e : unsigned { A };", "test.h(1): got '{' expected 'identifier'", {}},
        {"enum e : int A };", "test.h(1): got 'identifier' expected '{'", {}},
        {"enum e : 5 { A };", "test.h(1): got 'integer' expected 'identifier'", {}},
        {"enum e { default };", "test.h(1): unexpected 'TK_DEFAULT'", {}},
        {"enum e { A = -1, };", "test.h(1): unexpected '-'", {}},
        {"enum e { A = 1.5, };", "test.h(1): unexpected 'float'", {}},
        {"enum e { A = \"s\", };", "test.h(1): unexpected 'string'", {}},
        {"enum e { A, 5 };", "test.h(1): unexpected 'integer'", {{"A", 0}}},
        {"enum e { A = 1,, };", "test.h(1): unexpected ','", {{"A", 1}}},
        {"enum e { A = 1 B, };", "test.h(1): got 'identifier' expected ','", {{"A", 1}}},
        {"enum { A };", "test.h(1): got '{' expected 'identifier'", {}},
        {"enum e { A }", "test.h(1): got '' expected ';'", {{"A", 0}}},
        {"enum e { A }, ", "test.h(1): got ',' expected ';'", {{"A", 0}}},
        {"enum e { A", "test.h(1): unexpected ''", {}},
        {"enum e { A = 2,", "test.h(1): unexpected ''", {{"A", 2}}},
        {"enum e = 1;", "test.h(1): unexpected '='", {}},
        {"enum", "test.h(1): got '' expected 'identifier'", {}},
        {"foo", "test.h(1): unexpected identifier 'foo'", {}},
        {"enum e { A };\nint x;", "test.h(2): unexpected identifier 'int'", {{"A", 0}}},
        {"const x;", "test.h(1): unexpected 'TK_CONST'", {}},
        {";", "test.h(1): unexpected ';'", {}},
        {"/* open\n\n", "test.h(3): missing \"*/\" in comment", {}},
        {"enum e { A = 019, };", "test.h(1): invalid octal number", {}},
        {"enum e { A = 0x123456789, };", "test.h(1): too many digits for an Hex number", {}},
        {"enum e { A = 1e, };", "test.h(1): exponent expected", {}},
        {"enum e { A = 1e+x, };", "test.h(1): exponent expected", {}},
        {"enum e { A, }; ..", "test.h(1): invalid token '..'", {{"A", 0}}},
        {"enum e { A, \x01 };", "test.h(1): unexpected character(control)", {{"A", 0}}},
        {"\x7F", "test.h(1): unexpected character(control)", {}},
        {"\"abc\ndef\"", "test.h(1): newline in a constant", {}},
        {"\"abc", "test.h(1): unfinished string", {}},
        {"@\"abc\n", "test.h(2): unfinished string", {}},
        {"\"\\q\"", "test.h(1): unrecognised escaper char", {}},
        {"\"\\xg\"", "test.h(1): hexadecimal number expected", {}},
        {"\"\\u\"", "test.h(1): hexadecimal number expected", {}},
        {"''", "test.h(1): empty constant", {}},
        {"'ab'", "test.h(1): constant too long", {}},
        {"'\\u00e9'", "test.h(1): constant too long", {}},
        {"\"\\U00110000\"", "test.h(1): error parsing the string", {}},
        {"\n\nenum e\n{\n P = 5\n};", "test.h(6): got '}' expected ','", {{"P", 5}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ParseResult result = Parse(c.text);
        EXPECT_FALSE(result.m_bResult);
        ASSERT_EQ(1u, result.m_Log.size());
        EXPECT_EQ(c.message, result.m_Log[0]);
        EXPECT_EQ(c.defines, result.m_Defines);
    }
}

TEST(EnumHeaderParser, MessagesAreBounded)
{
    const std::string name(CLexer::MAX_TOKEN_TEXT, 'n');
    ParseResult result = Parse("enum e { A = " + name + ", };");
    ASSERT_EQ(1u, result.m_Log.size());
    EXPECT_EQ("test.h(1): unexpected identifier '" + name + "'", result.m_Log[0]);
}

TEST(EnumHeaderParser, NoLoggerAndNoStreamAreSafe)
{
    // Without a logger the message goes to the process context, which unit tests lack.
    ASSERT_EQ(nullptr, Context::Get());
    auto pStream = Strong<Stream>::Adopt(new CUnlimitedStream);
    pStream->Write("enum", 4);
    pStream->Seek(0, 0);
    CDefineHandlers defines;
    EXPECT_FALSE(defines.Process(pStream.Get(), "x.h"));
    EXPECT_FALSE(defines.Process(nullptr, "x.h"));
    EXPECT_EQ(0u, defines.GetCount());
}
