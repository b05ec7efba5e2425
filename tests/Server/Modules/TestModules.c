/* Modules for the loader's tests; the build makes one library per variant. */
#include <stdio.h>

#include "ModuleSDK/Module.h"

#if !defined(TEST_MODULE_VARIANT_noentry)
static bool Hello(INativeState* pState, uint64_t argumentCount, void* pUser)
{
    pState->lpVtbl->ReturnStringZ(pState, "hello from a module");
    return true;
}
#endif

#if defined(TEST_MODULE_VARIANT_noentry)
/* A name but no RegisterModule. */
MODULE_DEFINE_NAME("noentry");

#elif defined(TEST_MODULE_VARIANT_seterror)
/* Registers a function, then fails: the function must not point into unloaded code. */
MODULE_DEFINE_NAME("broken");

MODULE_REGISTER
{
    pNamespace->lpVtbl->RegisterFunction(pNamespace, "hello", "", Hello, NULL);
    pModule->lpVtbl->SetError(pModule, "broken on purpose");
    return NULL;
}

#elif defined(TEST_MODULE_VARIANT_internalname)
/* No MODULE_NAME: no namespace at first; it names its own, and a second name is refused. */
MODULE_REGISTER
{
    Result first = pModule->lpVtbl->SetInternalName(pModule, "named");
    Result second = pModule->lpVtbl->SetInternalName(pModule, "other");
    char szLine[256];
    snprintf(szLine, sizeof(szLine), "internalname: namespace %s, names %d %d '%s'", pNamespace ? "given" : "null",
        (int)first, (int)second, pModule->lpVtbl->GetError(pModule));
    pModule->lpVtbl->Log(pModule, MODULE_LOG_INFO, szLine);
    IReflectedNamespace* pOwn = NULL;
    if (pModule->lpVtbl->GetNamespace(pModule, &pOwn) == MODULE_OK)
    {
        pOwn->lpVtbl->RegisterFunction(pOwn, "hello", "", Hello, NULL);
        pOwn->lpVtbl->Release(pOwn);
    }
    return NULL;
}

MODULE_UNREGISTER
{
}
#endif
