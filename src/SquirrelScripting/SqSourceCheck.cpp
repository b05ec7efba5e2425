// A token scan that follows what makes the compiler recurse: every open bracket, every run of
// prefix operators, every chained assignment, conditional or logical operator within one
// expression, and statements nested without braces (including else-if chains). Each costs
// the compiler's stack a different amount; the weights below keep the deepest accepted script
// well inside the stack of the thread that compiles it.
#include "SquirrelScripting/SqSourceCheck.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace Corvane3D {

namespace {

// Compiler stack bytes per construct, measured on the library (a parenthesis about 1160, a
// nested function 1660, a '!' 340, a '-' 145, an assignment 130, a nested if 290), rounded up.
// Expressions that need a register per level (arrays, tables, '?:', '||') stop at the
// compiler's own register limit long before the stack runs out.
constexpr int32_t COST_BRACKET = 1200;
constexpr int32_t COST_FUNCTION = 1700;
constexpr int32_t COST_PREFIX = 350;
constexpr int32_t COST_CHAIN = 150;
constexpr int32_t COST_STATEMENT = 300;

enum eToken
{
    TOKEN_END,
    TOKEN_OPERAND,   // identifier, number, string, true/false/null/this/base
    TOKEN_OPEN,
    TOKEN_CLOSE,
    TOKEN_PREFIX,    // an operator that can stand before an operand
    TOKEN_CHAIN,     // assignment, '?', '||', '&&'
    TOKEN_OPERATOR,  // any other operator
    TOKEN_SEPARATOR, // ';' or ','
    TOKEN_NESTING,   // a statement that takes a statement: if, while, for, foreach, do, try
    TOKEN_CONTINUE,  // else, catch: continue the statement before them
    TOKEN_STATEMENT, // any other statement keyword
    TOKEN_FUNCTION,  // function, '@': a body that may follow without braces
};

struct tLevel
{
    int32_t m_iChain = 0;
    int32_t m_iPrefix = 0;
    int32_t m_iStatements = 0;
    int32_t m_iFunctions = 0;
    bool m_bStatementEnded = false;
};

class CScanner
{
public:
    CScanner(const char* pData, size_t length) : m_pData(pData), m_pEnd(pData + length) {}

    eToken Next(bool& bMalformed);
    int64_t m_iLine = 1;
    int64_t m_iColumn = 1;
    int64_t m_iTokenLine = 1;
    int64_t m_iTokenColumn = 1;
    // The character of the last bracket token.
    char m_cBracket = 0;

private:
    char Peek(size_t ahead = 0) const { return m_pData + ahead < m_pEnd ? m_pData[ahead] : '\0'; }
    bool AtEnd() const { return m_pData >= m_pEnd; }
    void Advance()
    {
        if (*m_pData == '\n')
        {
            ++m_iLine;
            m_iColumn = 1;
        }
        else
        {
            ++m_iColumn;
        }
        ++m_pData;
    }
    bool SkipSpaceAndComments();
    void SkipQuoted(char quote, bool bVerbatim);
    eToken Word();
    eToken Operator();

    const char* m_pData;
    const char* m_pEnd;
};

bool CScanner::SkipSpaceAndComments()
{
    while (!AtEnd())
    {
        char c = Peek();
        if (isspace(static_cast<unsigned char>(c)))
            Advance();
        else if (c == '#' || (c == '/' && Peek(1) == '/'))
            while (!AtEnd() && Peek() != '\n')
                Advance();
        else if (c == '/' && Peek(1) == '*')
        {
            Advance();
            Advance();
            while (!AtEnd() && !(Peek() == '*' && Peek(1) == '/'))
                Advance();
            if (AtEnd())
                return false;
            Advance();
            Advance();
        }
        else
            break;
    }
    return true;
}

void CScanner::SkipQuoted(char quote, bool bVerbatim)
{
    Advance();
    while (!AtEnd())
    {
        char c = Peek();
        if (c == quote)
        {
            Advance();
            if (bVerbatim && Peek() == quote)
            {
                Advance();
                continue;
            }
            return;
        }
        if (c == '\\' && !bVerbatim)
            Advance();
        if (!AtEnd())
            Advance();
    }
}

eToken CScanner::Word()
{
    const char* pStart = m_pData;
    while (!AtEnd() && (isalnum(static_cast<unsigned char>(Peek())) || Peek() == '_'))
        Advance();
    std::string word(pStart, m_pData);
    static const char* const s_rgszNesting[] = {"if", "while", "for", "foreach", "do", "try", "switch"};
    static const char* const s_rgszContinue[] = {"else", "catch"};
    static const char* const s_rgszPrefix[] = {"typeof", "clone", "delete", "resume"};
    static const char* const s_rgszOperator[] = {"in", "instanceof"};
    static const char* const s_rgszStatement[] = {"local", "return", "yield", "throw", "break", "continue",
        "case", "default", "class", "const", "enum", "static", "extends"};
    for (const char* sz : s_rgszNesting)
        if (word == sz)
            return TOKEN_NESTING;
    for (const char* sz : s_rgszContinue)
        if (word == sz)
            return TOKEN_CONTINUE;
    for (const char* sz : s_rgszPrefix)
        if (word == sz)
            return TOKEN_PREFIX;
    for (const char* sz : s_rgszOperator)
        if (word == sz)
            return TOKEN_OPERATOR;
    for (const char* sz : s_rgszStatement)
        if (word == sz)
            return TOKEN_STATEMENT;
    if (word == "function")
        return TOKEN_FUNCTION;
    return TOKEN_OPERAND;
}

eToken CScanner::Operator()
{
    char c = Peek();
    char d = Peek(1);
    Advance();
    m_cBracket = c;
    switch (c)
    {
    case '(': case '[': case '{':
        return TOKEN_OPEN;
    case ')': case ']': case '}':
        return TOKEN_CLOSE;
    case ';': case ',':
        return TOKEN_SEPARATOR;
    case '?':
        return TOKEN_CHAIN;
    case '@':
        return TOKEN_FUNCTION;
    case '!': case '~':
        if (c == '!' && d == '=')
        {
            Advance();
            return TOKEN_OPERATOR;
        }
        return TOKEN_PREFIX;
    case '-': case '+':
        if (d == c)
        {
            Advance();
            return TOKEN_PREFIX;
        }
        if (d == '=')
        {
            Advance();
            return TOKEN_CHAIN;
        }
        return c == '-' ? TOKEN_PREFIX : TOKEN_OPERATOR;
    case '|': case '&':
        if (d == c)
        {
            Advance();
            return TOKEN_CHAIN;
        }
        return TOKEN_OPERATOR;
    case '<':
        if (d == '-')
        {
            Advance();
            return TOKEN_CHAIN;
        }
        return TOKEN_OPERATOR;
    case '=':
        if (d == '=')
        {
            Advance();
            return TOKEN_OPERATOR;
        }
        return TOKEN_CHAIN;
    case '*': case '/': case '%':
        if (d == '=')
        {
            Advance();
            return TOKEN_CHAIN;
        }
        return TOKEN_OPERATOR;
    default:
        return TOKEN_OPERATOR;
    }
}

eToken CScanner::Next(bool& bMalformed)
{
    if (!SkipSpaceAndComments())
    {
        bMalformed = true;
        return TOKEN_END;
    }
    m_iTokenLine = m_iLine;
    m_iTokenColumn = m_iColumn;
    if (AtEnd())
        return TOKEN_END;
    char c = Peek();
    if (c == '"' || c == '\'')
    {
        SkipQuoted(c, false);
        return TOKEN_OPERAND;
    }
    if (c == '@' && Peek(1) == '"')
    {
        Advance();
        SkipQuoted('"', true);
        return TOKEN_OPERAND;
    }
    if (isalpha(static_cast<unsigned char>(c)) || c == '_')
        return Word();
    if (isdigit(static_cast<unsigned char>(c)))
    {
        while (!AtEnd() && (isalnum(static_cast<unsigned char>(Peek())) || Peek() == '.'))
            Advance();
        return TOKEN_OPERAND;
    }
    return Operator();
}

int32_t LevelCost(const tLevel& level)
{
    return level.m_iChain * COST_CHAIN + level.m_iPrefix * COST_PREFIX + level.m_iStatements * COST_STATEMENT +
        level.m_iFunctions * COST_FUNCTION;
}

} // namespace

bool CheckSquirrelSourceNesting(const char* szSource, size_t length, tSqSourceProblem& problem)
{
    CScanner scanner(szSource, length);
    std::vector<tLevel> levels(1);
    // The cost of every level below the innermost one.
    std::vector<int32_t> below(1, 0);
    eToken previous = TOKEN_SEPARATOR;
    bool bMalformed = false;
    for (eToken token = scanner.Next(bMalformed); token != TOKEN_END; token = scanner.Next(bMalformed))
    {
        tLevel& level = levels.back();
        // A statement that ended without else/catch after it ends its nesting.
        if (level.m_bStatementEnded && token != TOKEN_CONTINUE)
            level.m_iStatements = 0;
        level.m_bStatementEnded = false;
        bool bOperand = token == TOKEN_OPERAND || token == TOKEN_OPEN;
        bool bAfterOperand = previous == TOKEN_OPERAND || previous == TOKEN_CLOSE;
        // Two operands in a row start a new expression (slots of a table or class body).
        if (((token == TOKEN_OPERAND || token == TOKEN_FUNCTION) && bAfterOperand) || token == TOKEN_STATEMENT ||
            token == TOKEN_NESTING)
            level.m_iChain = 0;
        if (bOperand || token == TOKEN_CLOSE)
            level.m_iPrefix = 0;

        switch (token)
        {
        case TOKEN_OPEN:
            below.push_back(below.back() + COST_BRACKET + LevelCost(level));
            levels.emplace_back();
            break;
        case TOKEN_CLOSE:
            if (levels.size() > 1)
            {
                levels.pop_back();
                below.pop_back();
                // A closing brace ends a block statement (or a function body); brackets end
                // only an operand.
                if (scanner.m_cBracket == '}')
                {
                    levels.back().m_bStatementEnded = true;
                    levels.back().m_iFunctions = 0;
                }
                levels.back().m_iPrefix = 0;
            }
            break;
        case TOKEN_SEPARATOR:
            level.m_iChain = 0;
            level.m_iPrefix = 0;
            level.m_iFunctions = 0;
            level.m_bStatementEnded = true;
            break;
        case TOKEN_CHAIN:
            ++level.m_iChain;
            break;
        case TOKEN_FUNCTION:
            ++level.m_iFunctions;
            break;
        case TOKEN_PREFIX:
            ++level.m_iPrefix;
            break;
        case TOKEN_NESTING:
        case TOKEN_CONTINUE:
            ++level.m_iStatements;
            break;
        default:
            break;
        }
        if (below.back() + LevelCost(levels.back()) > SQ_SOURCE_STACK_BUDGET)
        {
            problem.m_iLine = scanner.m_iTokenLine;
            problem.m_iColumn = scanner.m_iTokenColumn;
            problem.m_Message = "expression or statement nested too deeply";
            return false;
        }
        previous = token;
    }
    return true;
}

} // namespace Corvane3D
