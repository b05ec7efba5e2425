#include "Engine/Assert.h"

#include <cstdarg>
#include <cstdio>

#include "Engine/Context.h"
#include "Engine/Strings.h"

namespace Corvane3D {

bool g_bShowAsserts = false;

namespace {
char g_szLastError[1024];
}

void GShowAssert(const char* szExpression, const char* szFile, const char* szFunction, int iLine)
{
    if (!g_bShowAsserts)
        return;
    Context* pContext = Context::Get();
    if (!pContext)
        return;
    pContext->LogError("Assertion failed!\n\nFile: %s\nFunction: %s\nLine: %d\n\nExpression: %s",
        szFile, szFunction, iLine, szExpression);
}

bool SetError(const char* szFormat, ...)
{
    char szBuffer[LOG_BUFFER_SIZE];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    _strlcpy(g_szLastError, szBuffer, sizeof(g_szLastError));
    return false;
}

void ClearLastError()
{
    g_szLastError[0] = '\0';
}

const char* GetLastErrorText()
{
    return g_szLastError;
}

} // namespace Corvane3D
