// Native calls from Squirrel: the shared call procedure and the native closures that carry a
// reflected function, a namespace or a class.
#pragma once

#include <squirrel.h>

#include <initializer_list>

#include "Engine/Reflection.h"

namespace Corvane3D {

class CBaseObject;
class CNativeState;

namespace SqNativeCall {

// Converts the arguments at iFirst.. (iCount of them), calls the function with pThis, and
// pushes its first result. Returns what a native closure returns: 1 with a result, 0
// without, or the thrown error.
SQInteger Call(HSQUIRRELVM v, const ScriptFunction& function, void* pData, CBaseObject* pThis, SQInteger iFirst,
    SQInteger iCount);
// Reads a property (getter, no arguments) or writes one (setter, the value at iValue).
SQInteger GetProperty(HSQUIRRELVM v, ReflectedProperty* pProperty, CBaseObject* pThis);
SQInteger SetProperty(HSQUIRRELVM v, ReflectedProperty* pProperty, CBaseObject* pThis, SQInteger iValue);
// Throws null: Squirrel then reports its usual missing-index error.
SQInteger ThrowMissing(HSQUIRRELVM v);

// Pushes a native closure with the given free user pointers, debug name and parameter check
// (null: none).
void PushClosure(HSQUIRRELVM v, SQFUNCTION function, const char* szName, const char* szParamCheck,
    std::initializer_list<void*> freeVariables);
// The native closures for a namespace function (static) and a class method.
SQInteger StaticFunction(HSQUIRRELVM v);
SQInteger MethodFunction(HSQUIRRELVM v);

} // namespace SqNativeCall

namespace SqNamespaces {
// Publishes the namespace into the table on top of v's stack.
void Publish(HSQUIRRELVM v, ReflectedNamespace* pNamespace);
} // namespace SqNamespaces

} // namespace Corvane3D
