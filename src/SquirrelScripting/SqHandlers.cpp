#include "SquirrelScripting/SqHandlers.h"

#include <cstdarg>
#include <cstdio>

#include "Engine/Context.h"
#include "SquirrelScripting/SqScripting.h"

namespace Corvane3D::SqHandlers {

namespace {

constexpr size_t PRINT_BUFFER = 4096;
// A runaway recursion has thousands of levels; the dump shows the innermost ones and a count.
constexpr SQInteger MAX_DUMP_LEVELS = 32;

void LogFormattedV(eLogType type, const SQChar* szFormat, va_list args)
{
    char szBuffer[PRINT_BUFFER];
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    if (Context* pContext = Context::Get())
        pContext->LogMessage(type, "%s", szBuffer);
}

void PrintFunction(HSQUIRRELVM, const SQChar* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    LogFormattedV(LOGTYPE_INFO, szFormat, args);
    va_end(args);
}

void ErrorFunction(HSQUIRRELVM, const SQChar* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    LogFormattedV(LOGTYPE_ERROR, szFormat, args);
    va_end(args);
}

void CompilerErrorHandler(HSQUIRRELVM, const SQChar* szDescription, const SQChar* szSource, SQInteger iLine,
    SQInteger iColumn)
{
    LogCompileError(szSource, iLine, iColumn, szDescription);
}

void LogStackDump(HSQUIRRELVM v)
{
    Context* pContext = Context::Get();
    if (!pContext)
        return;
    pContext->LogError("Stack Dump:");
    SQStackInfos info;
    SQInteger iLevel = 1;
    for (; iLevel <= MAX_DUMP_LEVELS && SQ_SUCCEEDED(sq_stackinfos(v, iLevel, &info)); ++iLevel)
    {
        pContext->LogError("[%d]: function [%s()] %s line [%d]\n", int(iLevel),
            info.funcname ? info.funcname : "unknown_function", info.source ? info.source : "unknown_source_file",
            int(info.line));
    }
    SQInteger iMore = 0;
    while (SQ_SUCCEEDED(sq_stackinfos(v, iLevel + iMore, &info)))
        ++iMore;
    if (iMore > 0)
        pContext->LogError("[...]: %d more levels", int(iMore));
}

// Called by the VM with the uncaught error as its second argument. Once a call overran its
// deadline, only the first report of the entry is logged: the error passes every nested
// call on its way out.
SQInteger RuntimeErrorHandler(HSQUIRRELVM v)
{
    if (sq_gettop(v) < 2)
        return 0;
    CSqScripting* pBridge = CSqScripting::FromVM(v);
    if (pBridge && pBridge->IsExpired() && !pBridge->TakeTimeoutReport())
        return 0;
    const SQChar* szError = nullptr;
    if (sq_gettype(v, 2) == OT_STRING && SQ_SUCCEEDED(sq_getstring(v, 2, &szError)))
    {
        if (pBridge && !pBridge->TakeOverflowReport(szError))
            return 0;
        if (Context* pContext = Context::Get())
            pContext->LogError("sqvm: %s.", szError);
    }
    LogStackDump(v);
    return 0;
}

} // namespace

void LogCompileError(const char* szSource, SQInteger iLine, SQInteger iColumn, const char* szMessage)
{
    if (Context* pContext = Context::Get())
        pContext->LogError("sqvm: '%s' (Ln:%d Col:%d) : %s.", szSource ? szSource : "", int(iLine), int(iColumn),
            szMessage ? szMessage : "");
}

void LogRuntimeError(HSQUIRRELVM v, const char* szMessage)
{
    if (Context* pContext = Context::Get())
        pContext->LogError("sqvm: %s.", szMessage);
    LogStackDump(v);
}

void InstallRuntimeErrorHandler(HSQUIRRELVM v)
{
    sq_newclosure(v, RuntimeErrorHandler, 0);
    sq_seterrorhandler(v);
}

void Install(HSQUIRRELVM v)
{
    sq_setprintfunc(v, PrintFunction, ErrorFunction);
    sq_setcompilererrorhandler(v, CompilerErrorHandler);
    InstallRuntimeErrorHandler(v);
}

} // namespace Corvane3D::SqHandlers
