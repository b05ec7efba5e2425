// Feeds any input through the enum-header lexer and parser: no input may crash, loop or
// overrun the token buffer, and an error always leaves exactly one message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Lexer.h"
#include "Engine/MemoryStream.h"

using namespace Corvane3D;

namespace {

class CCountingLogger : public Logger
{
public:
    void Log(eLogType, const char* szText) override
    {
        ++m_iCount;
        m_Last = szText;
    }
    int m_iCount = 0;
    std::string m_Last;
};

void Check(bool bCondition, const char* szWhat)
{
    if (bCondition)
        return;
    std::fprintf(stderr, "EnumHeader: %s\n", szWhat);
    std::abort();
}

void LexAll(const uint8_t* pData, size_t size)
{
    CLexer lexer(reinterpret_cast<const char*>(pData), size);
    // Every token consumes at least one byte, so more tokens than bytes means a loop.
    size_t iTokens = 0;
    while (lexer.Lex() != TK_END_OF_INPUT)
        Check(++iTokens <= size, "lexer does not advance");
    Check(std::strlen(lexer.GetText()) <= CLexer::MAX_TOKEN_TEXT, "token text overrun");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    LexAll(pData, size);
    auto pStream = Strong<Stream>::Adopt(
        new CMemoryStream(nullptr, const_cast<uint8_t*>(pData), size, CMemoryStream::ACCESS_READ));
    CDefineHandlers defines;
    CCountingLogger logger;
    bool bResult = defines.Process(pStream.Get(), "fuzz.h", &logger);
    Check(bResult == (logger.m_iCount == 0), "result and messages disagree");
    Check(logger.m_iCount <= 1, "more than one message");
    Check(logger.m_Last.size() < 600, "message too long");
    for (const CDefineHandlers::tDefine& define : defines)
        Check(!define.m_bUnsigned && define.m_Name.size() <= CLexer::MAX_TOKEN_TEXT, "bad define");
    return 0;
}
