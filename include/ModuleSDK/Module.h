/* The header a native module includes. A module is a shared library that the server loads
 * from the modules listed in server.xml; it is native code running inside the server with
 * all the server's rights, so only load modules you trust as much as the server itself.
 *
 * Entry points (define them with the macros below):
 * - MODULE_NAME (optional): the name of a namespace made for the module in the global
 *   scripting namespace; RegisterModule receives it (or null without MODULE_NAME).
 * - RegisterModule (required): called once at start-up, before any resource starts. Register
 *   functions, classes and constants here. Calling IModuleInterface::SetError fails the load.
 *   The server releases its reference to pModule after the call: AddRef to keep it.
 *   The returned value is handed back to UnregisterModule.
 * - UnregisterModule (optional): called once at shutdown after every resource has stopped. */
#ifndef MODULESDK_MODULE_H
#define MODULESDK_MODULE_H

#include "ModuleSDK/ModuleIdentifiers.h"
#include "ModuleSDK/ModuleInterfaces.h"
#include "ModuleSDK/ModuleTypes.h"

#ifdef __cplusplus
#define MODULE_EXTERN_C extern "C"
#else
#define MODULE_EXTERN_C
#endif
#define MODULE_EXPORT MODULE_EXTERN_C __attribute__((visibility("default")))

typedef void* (*RegisterModuleProc)(IReflectedNamespace* pNamespace, IModuleInterface* pModule);
typedef void (*UnregisterModuleProc)(void* pRegistration);

/* MODULE_DEFINE_NAME("mymodule"); at file scope. */
#ifdef __cplusplus
#define MODULE_DEFINE_NAME(szName) \
    extern "C" { \
    __attribute__((visibility("default"))) const char* MODULE_NAME = szName; \
    }
#else
#define MODULE_DEFINE_NAME(szName) MODULE_EXPORT const char* MODULE_NAME = szName
#endif

/* The bodies of the entry points: MODULE_REGISTER { ... return pRegistration; } */
#define MODULE_REGISTER \
    MODULE_EXPORT void* RegisterModule(IReflectedNamespace* pNamespace __attribute__((unused)), \
        IModuleInterface* pModule __attribute__((unused)))
#define MODULE_UNREGISTER MODULE_EXPORT void UnregisterModule(void* pRegistration __attribute__((unused)))

#endif
