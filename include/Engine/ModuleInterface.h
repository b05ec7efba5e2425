// The server side of the native module interface: the objects a module receives wrap the
// engine's own registry, call frames, values and objects (the C contract is in ModuleSDK/).
// Main thread only, like everything that touches scripts.
#pragma once

#include <cstdint>

#include "Engine/Reflection.h"

struct IModuleInterface;
struct IReflectedNamespace;

namespace Corvane3D {

class CBaseObject;
class CNativeState;
class CScripting;

// A fresh module interface object (count 1, no namespace, error flag clear) for one load.
IModuleInterface* CreateModuleInterface(CScripting* pScripting);
// True when the module called SetError on it.
bool ModuleInterfaceHasError(IModuleInterface* pModule);
// The namespace as a module receives it (a new reference), or null for null.
IReflectedNamespace* GetNamespaceInterface(ReflectedNamespace* pNamespace);
// Takes away the server's reference; the module may hold its own.
void ReleaseModuleInterface(IModuleInterface* pModule);

// Calls a module callback with a module view of the frame that lives only for the call. The
// bridges see a failure whenever the frame holds an error, whatever the module returned.
bool CallModuleFunction(ModuleFunction pFunction, const char* szName, CNativeState* pState, int32_t iArgumentCount,
    void* pData);

// The engine object is going away: its wrapper, if a module still holds one, lets go of it.
void DetachModuleWrapper(ReflectedNamespace* pNamespace);
void DetachModuleWrapper(ReflectedClass* pClass);
void DetachModuleWrapper(CBaseObject* pObject);
void DetachModuleWrapper(CScripting* pScripting);

} // namespace Corvane3D
