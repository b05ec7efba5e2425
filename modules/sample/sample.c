/* A sample native module in plain C: the namespace "sample" with functions, a Counter class
 * with a constructor, a method, a property and a text form, and one constant.
 *
 * From a script (Lua shown; JavaScript and Squirrel read alike):
 *     print(sample.add(2, 3))              -- 5
 *     local counter = sample.Counter(10)
 *     counter:increment(5)                 -- 15
 *     print(counter.value, SAMPLE_ANSWER)  -- 15  42
 *     sample.fail("broken")                -- raises the script error "broken"
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ModuleSDK/Module.h"

MODULE_DEFINE_NAME("sample");

/* What RegisterModule returns and every callback receives: the references the module keeps. */
typedef struct tSample
{
    IModuleInterface* m_pModule;
    IReflectedClass* m_pCounterClass;
} tSample;

typedef struct tCounter
{
    int32_t m_iValue;
} tCounter;

/* ---- namespace functions ---- */

static bool Add(INativeState* pState, uint64_t argumentCount, void* pUser)
{
    int32_t a, b;
    if (!pState->lpVtbl->CheckInt32(pState, 0, &a) || !pState->lpVtbl->CheckInt32(pState, 1, &b))
        return false;
    pState->lpVtbl->ReturnInt32(pState, a + b);
    return true;
}

static bool Greet(INativeState* pState, uint64_t argumentCount, void* pUser)
{
    uint64_t length = 0;
    const char* szName = pState->lpVtbl->CheckString(pState, 0, &length);
    if (!szName)
        return false;
    char szText[128];
    snprintf(szText, sizeof(szText), "Hello, %.*s!", (int)(length < 100 ? length : 100), szName);
    pState->lpVtbl->ReturnStringZ(pState, szText);
    return true;
}

/* Raises its argument as the calling script's error. */
static bool Fail(INativeState* pState, uint64_t argumentCount, void* pUser)
{
    const char* szText = pState->lpVtbl->CheckString(pState, 0, NULL);
    if (!szText)
        return false;
    pState->lpVtbl->SetError(pState, "%s", szText);
    return false;
}

/* ---- the Counter class ---- */

static void DestroyCounter(IBaseObject* pObject, void* pUser)
{
    free(pObject->lpVtbl->GetPrivate(pObject));
}

static tCounter* CounterOf(INativeState* pState, tSample* pSample)
{
    IBaseObject* pThis = NULL;
    if (!pState->lpVtbl->CheckThis(pState, &pThis, pSample->m_pCounterClass))
        return NULL;
    tCounter* pCounter = pThis->lpVtbl->GetPrivate(pThis);
    pThis->lpVtbl->Release(pThis);
    if (!pCounter)
        pState->lpVtbl->SetError(pState, "Counter has no state");
    return pCounter;
}

static bool ConstructCounter(INativeState* pState, uint64_t argumentCount, void* pUser)
{
    tSample* pSample = pUser;
    int32_t iStart = 0;
    if (argumentCount > 0 && !pState->lpVtbl->CheckInt32(pState, 0, &iStart))
        return false;
    tCounter* pCounter = malloc(sizeof(tCounter));
    if (!pCounter)
    {
        pState->lpVtbl->SetError(pState, "Out of memory");
        return false;
    }
    pCounter->m_iValue = iStart;
    IBaseObject* pObject = NULL;
    if (pSample->m_pModule->lpVtbl->CreateInstance(pSample->m_pModule, &IID_IBaseObject, (void**)&pObject) != MODULE_OK)
    {
        free(pCounter);
        pState->lpVtbl->SetError(pState, "Cannot create a Counter");
        return false;
    }
    pObject->lpVtbl->SetPrivate(pObject, pCounter);
    pObject->lpVtbl->AddDestructor(pObject, DestroyCounter, NULL);
    pObject->lpVtbl->AssignClass(pObject, pSample->m_pCounterClass);
    pState->lpVtbl->ReturnObject(pState, pObject);
    pObject->lpVtbl->Release(pObject);
    return true;
}

static bool Increment(INativeState* pState, uint64_t argumentCount, void* pUser)
{
    tCounter* pCounter = CounterOf(pState, pUser);
    int32_t iStep = 1;
    if (!pCounter || (argumentCount > 0 && !pState->lpVtbl->CheckInt32(pState, 0, &iStep)))
        return false;
    pCounter->m_iValue += iStep;
    pState->lpVtbl->ReturnInt32(pState, pCounter->m_iValue);
    return true;
}

static bool GetValue(INativeState* pState, uint64_t argumentCount, void* pUser)
{
    tCounter* pCounter = CounterOf(pState, pUser);
    if (!pCounter)
        return false;
    pState->lpVtbl->ReturnInt32(pState, pCounter->m_iValue);
    return true;
}

static bool CounterToString(INativeState* pState, uint64_t argumentCount, void* pUser)
{
    tCounter* pCounter = CounterOf(pState, pUser);
    if (!pCounter)
        return false;
    char szText[32];
    snprintf(szText, sizeof(szText), "Counter(%d)", (int)pCounter->m_iValue);
    pState->lpVtbl->ReturnStringZ(pState, szText);
    return true;
}

/* ---- entry points ---- */

static bool RegisterCounter(IReflectedNamespace* pNamespace, tSample* pSample)
{
    IReflectedClass* pClass = NULL;
    if (pNamespace->lpVtbl->NewClass(pNamespace, &pClass, "Counter", NULL) != MODULE_OK)
        return false;
    pSample->m_pCounterClass = pClass;
    return pClass->lpVtbl->RegisterConstructor(pClass, "|i", ConstructCounter, pSample) == MODULE_OK &&
           pClass->lpVtbl->RegisterFunction(pClass, "increment", "t|i", Increment, pSample) == MODULE_OK &&
           pClass->lpVtbl->AddProperty(pClass, pSample, "value", MODULE_ARGUMENT_INTEGER, GetValue, NULL) == MODULE_OK &&
           pClass->lpVtbl->RegisterToString(pClass, CounterToString, pSample) == MODULE_OK;
}

static bool RegisterConstants(IModuleInterface* pModule)
{
    IScripting* pScripting = NULL;
    IDefineHandlers* pDefines = NULL;
    if (pModule->lpVtbl->GetScripting(pModule, &pScripting) != MODULE_OK)
        return false;
    Result result = pScripting->lpVtbl->GetDefineHandlers(pScripting, &pDefines);
    pScripting->lpVtbl->Release(pScripting);
    if (result != MODULE_OK)
        return false;
    result = pDefines->lpVtbl->DefineSigned(pDefines, "SAMPLE_ANSWER", 42);
    pDefines->lpVtbl->Release(pDefines);
    return result == MODULE_OK;
}

MODULE_REGISTER
{
    uint32_t major = 0, minor = 0;
    pModule->lpVtbl->GetAPIVersion(pModule, &major, &minor);
    if (!pNamespace || major != MODULE_API_VERSION_MAJOR)
    {
        pModule->lpVtbl->SetError(pModule, "sample needs interface version 1 and its namespace");
        return NULL;
    }
    tSample* pSample = calloc(1, sizeof(tSample));
    if (!pSample)
    {
        pModule->lpVtbl->SetError(pModule, "Out of memory");
        return NULL;
    }
    /* The server drops its own reference when RegisterModule returns: keep one for later. */
    pModule->lpVtbl->AddRef(pModule);
    pSample->m_pModule = pModule;
    bool bRegistered = pNamespace->lpVtbl->RegisterFunction(pNamespace, "add", "ii", Add, pSample) == MODULE_OK &&
                       pNamespace->lpVtbl->RegisterFunction(pNamespace, "greet", "s", Greet, pSample) == MODULE_OK &&
                       pNamespace->lpVtbl->RegisterFunction(pNamespace, "fail", "s", Fail, pSample) == MODULE_OK &&
                       RegisterCounter(pNamespace, pSample) && RegisterConstants(pModule);
    if (!bRegistered)
    {
        /* What was registered keeps pSample as its user pointer, so it is not freed. */
        pModule->lpVtbl->SetError(pModule, "sample could not register its functions");
        return NULL;
    }
    pModule->lpVtbl->Log(pModule, MODULE_LOG_INFO, "sample: registered");
    return pSample;
}

MODULE_UNREGISTER
{
    tSample* pSample = pRegistration;
    if (!pSample)
        return;
    pSample->m_pModule->lpVtbl->Log(pSample->m_pModule, MODULE_LOG_INFO, "sample: unregistered");
    if (pSample->m_pCounterClass)
        pSample->m_pCounterClass->lpVtbl->Release(pSample->m_pCounterClass);
    pSample->m_pModule->lpVtbl->Release(pSample->m_pModule);
    free(pSample);
}
