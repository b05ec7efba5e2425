#include "Engine/SourceCodeParser.h"

#include <cstdarg>
#include <cstdio>

#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Stream.h"
#include "Engine/TextReader.h"

namespace Corvane3D {

namespace {

struct tTypeWord
{
    const char* m_szWord;
    int32_t m_iSize;
};

const tTypeWord g_rgTypeWords[] = {
    {"signed", 0}, {"unsigned", 0},
    {"char", 1}, {"int8_t", 1}, {"uint8_t", 1}, {"Sint8", 1}, {"Uint8", 1},
    {"short", 2}, {"int16_t", 2}, {"uint16_t", 2}, {"Sint16", 2}, {"Uint16", 2},
    {"int", 4}, {"int32_t", 4}, {"uint32_t", 4}, {"Sint32", 4}, {"Uint32", 4},
    {"long", 8}, {"int64_t", 8}, {"uint64_t", 8}, {"Sint64", 8}, {"Uint64", 8},
};

// Stands in when the caller gives no logger: forwards to the process context, if any.
Logger g_DefaultLogger;

} // namespace

CSourceCodeParser::CSourceCodeParser()
{
    for (const tTypeWord& type : g_rgTypeWords)
        RegisterType(type.m_szWord, type.m_iSize);
}

void CSourceCodeParser::RegisterType(const char* szWord, int32_t iSize)
{
    if (!szWord)
        return;
    m_Types[szWord] = iSize;
}

bool CSourceCodeParser::Assemble(Stream* pStream, const char* szFileName, CDefineHandlers* pDefines, Logger* pLogger)
{
    if (!pStream)
        return false;
    CTextReader reader(pStream);
    // Text that cannot be decoded defines nothing and says nothing.
    if (!reader.Load())
        return true;
    return AssembleText(reader.GetText(), reader.GetTextLength(), szFileName, pDefines, pLogger);
}

bool CSourceCodeParser::AssembleText(const char* szText, size_t length, const char* szFileName,
    CDefineHandlers* pDefines, Logger* pLogger)
{
    if (!pDefines)
        return false;
    m_pDefines = pDefines;
    m_Names.clear();
    m_pLexer = std::make_unique<CLexer>(szText, length);
    for (;;)
    {
        if (!Next())
            break;
        if (m_iToken == TK_END_OF_INPUT)
            return true;
        if (m_iToken != TK_ENUM)
        {
            Unexpected(m_iToken);
            break;
        }
        if (!ParseEnum())
            break;
    }
    Logger* pTarget = pLogger ? pLogger : &g_DefaultLogger;
    pTarget->LogFormatted(LOGTYPE_ERROR, "%s(%d): %s", szFileName ? szFileName : "", m_pLexer->GetLine(),
        m_pLexer->GetErrorText());
    return false;
}

// The current token is "enum".
bool CSourceCodeParser::ParseEnum()
{
    if (!Expect(TK_IDENTIFIER) || !Next())
        return false;
    if (m_iToken == ';')
        return true;
    if (m_iToken == ':')
    {
        if (!ScanType() || !Expect('{'))
            return false;
    }
    else if (m_iToken != '{')
        return Unexpected(m_iToken);
    if (!ParseEnumerators())
        return false;
    return Expect(';');
}

// The current token is "{"; returns with the closing "}" as the current token.
bool CSourceCodeParser::ParseEnumerators()
{
    m_uCounter = 0;
    if (!Next())
        return false;
    if (m_iToken != TK_IDENTIFIER && m_iToken != '}')
        return Unexpected(m_iToken);
    while (m_iToken != '}')
    {
        if (!ParseEnumerator())
            return false;
    }
    return true;
}

// The current token is an enumerator's name; returns with the next name or "}" current.
bool CSourceCodeParser::ParseEnumerator()
{
    std::string name = m_pLexer->GetText();
    for (;;)
    {
        if (!Next())
            return false;
        if (m_iToken == ',')
        {
            DefineEnumerator(name, m_uCounter);
            return NextEnumerator();
        }
        if (m_iToken == '=')
            return ParseExplicitValue(name) && Expect(',') && NextEnumerator();
        if (m_iToken == '}')
        {
            DefineEnumerator(name, m_uCounter);
            return true;
        }
        // A stray identifier replaces the name; other tokens are skipped, but never the end.
        if (m_iToken == TK_IDENTIFIER)
            name = m_pLexer->GetText();
        else if (m_iToken == TK_END_OF_INPUT)
            return Unexpected(m_iToken);
    }
}

bool CSourceCodeParser::NextEnumerator()
{
    if (!Next())
        return false;
    if (m_iToken != TK_IDENTIFIER && m_iToken != '}')
        return Unexpected(m_iToken);
    return true;
}

// The current token is "="; a value is an integer or a name defined earlier in this file.
bool CSourceCodeParser::ParseExplicitValue(const std::string& name)
{
    if (!Next())
        return false;
    uint32_t value = 0;
    if (m_iToken == TK_INTEGER)
        value = m_pLexer->GetInteger();
    else if (m_iToken == TK_IDENTIFIER)
    {
        auto it = m_Names.find(m_pLexer->GetText());
        if (it == m_Names.end())
            return Fail("unexpected identifier '%s'", m_pLexer->GetText());
        value = it->second;
    }
    else
        return Unexpected(m_iToken);
    DefineEnumerator(name, value);
    return true;
}

void CSourceCodeParser::DefineEnumerator(const std::string& name, uint32_t value)
{
    m_pDefines->Define(name.c_str(), static_cast<int32_t>(value));
    m_Names[name] = value;
    m_uCounter = value + 1;
}

bool CSourceCodeParser::ScanType()
{
    if (!Expect(TK_IDENTIFIER))
        return false;
    auto it = m_Types.find(m_pLexer->GetText());
    if (it == m_Types.end())
        return Fail("unexpected identifier '%s'", m_pLexer->GetText());
    if (it->second == 0)
        return ScanType();
    return true;
}

bool CSourceCodeParser::Expect(int32_t iToken)
{
    if (!Next())
        return false;
    if (m_iToken == iToken)
        return true;
    return Fail("got '%s' expected '%s'", CLexer::GetTokenName(m_iToken).c_str(), CLexer::GetTokenName(iToken).c_str());
}

bool CSourceCodeParser::Unexpected(int32_t iToken)
{
    if (iToken == TK_IDENTIFIER)
        return Fail("unexpected identifier '%s'", m_pLexer->GetText());
    return Fail("unexpected '%s'", CLexer::GetTokenName(iToken).c_str());
}

// False when the lexer has failed.
bool CSourceCodeParser::Next()
{
    m_iToken = m_pLexer->Lex();
    return !m_pLexer->Failed();
}

bool CSourceCodeParser::Fail(const char* szFormat, ...)
{
    char szMessage[CLexer::MAX_ERROR_TEXT + 1];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szMessage, sizeof(szMessage), szFormat, args);
    va_end(args);
    m_pLexer->Error("%s", szMessage);
    return false;
}

} // namespace Corvane3D
