// The VM's print, error, compiler-error and runtime-error handlers, all writing to the log.
#pragma once

#include <squirrel.h>

namespace Corvane3D::SqHandlers {

// Installs every handler on the VM (the runtime handler also on each new thread).
void Install(HSQUIRRELVM v);
void InstallRuntimeErrorHandler(HSQUIRRELVM v);
// Logs a compile error in the compiler handler's format.
void LogCompileError(const char* szSource, SQInteger iLine, SQInteger iColumn, const char* szMessage);
// Logs an uncaught error the way the runtime handler does, with the stack of v.
void LogRuntimeError(HSQUIRRELVM v, const char* szMessage);

} // namespace Corvane3D::SqHandlers
