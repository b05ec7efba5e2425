// The tokenizer of the enum-header reader: C-like words, numbers, strings, comments and
// operators. It stops at the first error and keeps the message instead of raising it, so
// callers test Failed() after each token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvane3D {

// Token ids. 0 is the end of the input; single-character tokens are their own code.
enum eToken : int32_t
{
    TK_END_OF_INPUT = 0,
    TK_IDENTIFIER = 258,
    TK_STRING_LITERAL,
    TK_INTEGER,
    TK_FLOAT,
    TK_BASE,
    TK_DELETE,
    TK_EQ,
    TK_NE,
    TK_LE,
    TK_GE,
    TK_SWITCH,
    TK_ARROW,
    TK_AND,
    TK_OR,
    TK_IF,
    TK_ELSE,
    TK_WHILE,
    TK_BREAK,
    TK_FOR,
    TK_DO,
    TK_NULL,
    TK_FOREACH,
    TK_IN,
    TK_NEWSLOT,
    TK_MODULO,
    TK_LOCAL,
    TK_CLONE,
    TK_FUNCTION,
    TK_RETURN,
    TK_TYPEOF,
    TK_UMINUS,
    TK_PLUSEQ,
    TK_MINUSEQ,
    TK_CONTINUE,
    TK_YIELD,
    TK_TRY,
    TK_CATCH,
    TK_THROW,
    TK_SHIFTL,
    TK_SHIFTR,
    TK_RESUME,
    TK_DOUBLE_COLON,
    TK_CASE,
    TK_DEFAULT,
    TK_THIS,
    TK_PLUSPLUS,
    TK_MINUSMINUS,
    TK_3WAYSCMP,
    TK_USHIFTR,
    TK_CLASS,
    TK_EXTENDS,
    TK_UNNAMED_309,
    TK_CONSTRUCTOR,
    TK_INSTANCEOF,
    TK_VARPARAMS,
    TK___LINE__,
    TK___FILE__,
    TK_TRUE,
    TK_FALSE,
    TK_MULEQ,
    TK_DIVEQ,
    TK_MODEQ,
    TK_ATTR_OPEN,
    TK_ATTR_CLOSE,
    TK_STATIC,
    TK_ENUM,
    TK_CONST,
    TK_RAWCALL,
    TK_END,
    TK_FIRST_NAMED = TK_IDENTIFIER,
    TK_LAST_NAMED = TK_END,
};

class CLexer
{
public:
    static constexpr size_t MAX_TOKEN_TEXT = 255;
    static constexpr size_t MAX_ERROR_TEXT = 511;

    // The text is not copied and must outlive the lexer; a NUL byte ends it early.
    CLexer(const char* szText, size_t length);

    // The next token id; 0 at the end of the input and after an error.
    int32_t Lex();
    // Reads a string or character constant; the current character is the opening delimiter.
    int32_t ReadString(char delimiter, bool bVerbatim);
    // Records the first error (later ones are ignored) and returns 0 so Lex can pass it on.
    int32_t Error(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

    bool Failed() const { return m_bFailed; }
    const char* GetErrorText() const { return m_szError; }
    int32_t GetLine() const { return m_iLine; }
    int32_t GetColumn() const { return m_iColumn; }
    int32_t GetToken() const { return m_iCurrentToken; }
    int32_t GetPreviousToken() const { return m_iPreviousToken; }
    int32_t GetPreviousTokenLine() const { return m_iPreviousTokenLine; }
    // Text of the last identifier or string.
    const char* GetText() const { return m_szString; }
    uint32_t GetInteger() const { return m_uInteger; }
    float GetFloat() const { return m_fFloat; }

    // The printable form of a token: its character, its name, or "" for the end of input.
    static std::string GetTokenName(int32_t iToken);
    // The keyword text of a token id, or null when the id has none.
    static const char* GetKeyword(int32_t iToken);

private:
    void Next();
    int32_t Finish(int32_t iToken);
    bool Append(char c);
    bool AppendUTF8(uint32_t codePoint);
    bool SkipBlockComment();
    void SkipLine();
    int32_t ReadWord();
    int32_t ReadNumber();
    int32_t ReadHexNumber();
    int32_t ReadOctalNumber();
    int32_t ReadDecimalNumber(char first);
    bool ReadEscape();
    bool ReadHexEscape(int iMaxDigits, uint32_t& value);
    int32_t ReadOperator();

    const char* m_pSource;
    size_t m_iRemaining;
    unsigned char m_cCurrent = 0;
    int32_t m_iLine = 1;
    int32_t m_iColumn = 0;
    int32_t m_iCurrentToken = 0;
    int32_t m_iPreviousToken = 0;
    int32_t m_iPreviousTokenLine = 0;
    char m_szToken[MAX_TOKEN_TEXT + 1] = {};
    size_t m_iTokenLength = 0;
    char m_szString[MAX_TOKEN_TEXT + 1] = {};
    uint32_t m_uInteger = 0;
    float m_fFloat = 0.0f;
    bool m_bFailed = false;
    char m_szError[MAX_ERROR_TEXT + 1] = {};
};

} // namespace Corvane3D
