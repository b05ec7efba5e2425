// Script functions and other Squirrel values held by native code.
#pragma once

#include <squirrel.h>

#include "Engine/ArgumentKinds.h"
#include "Engine/Scripting.h"
#include "SquirrelScripting/SqScripting.h"

namespace Corvane3D {

// A Squirrel closure held as an engine-neutral function. It runs in the environment it was
// received in and never returns a value to native code.
class CSqFunction : public CFunction
{
public:
    CSqFunction(CSqScripting* pBridge, CScriptEnvironment* pEnvironment, const HSQOBJECT& closure);

protected:
    bool Invoke(CArgumentArray* pArguments, CReturnValue* pReturnValue) override;

private:
    CSqObjectHold m_Closure;
};

// The handle behind an ARGUMENT_SQREF value: any other Squirrel object, held by its VM.
class CSqValueHandle : public IScriptValueHandle, public CSqObjectHold
{
public:
    using CSqObjectHold::CSqObjectHold;
    IScriptValueHandle* Duplicate() const override;
};

} // namespace Corvane3D
