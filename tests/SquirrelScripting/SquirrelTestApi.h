// A small reflected interface for the Squirrel bridge tests: a namespace with functions and
// properties, a child namespace with an alias, and a class with every hook.
#pragma once

#include <string>

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentKinds.h"
#include "Engine/NativeState.h"
#include "Engine/Scripting.h"

namespace SquirrelTest {

using namespace Corvane3D;

class CThing : public CBaseObject
{
public:
    explicit CThing(ReflectedClass* pClass, int32_t iValue = 0) : m_iValue(iValue) { SetReflectedClass(pClass); }
    int32_t m_iValue;
};

struct tTestApi
{
    CScripting* m_pScripting = nullptr;
    ReflectedClass* m_pThingClass = nullptr;
    ReflectedClass* m_pChildClass = nullptr;
    ReflectedClass* m_pPlainClass = nullptr;
    Strong<CThing> m_pSingleton;
    Strong<CArgument> m_pKept;
    Strong<CFunction> m_pHeld;
    int32_t m_iCounter = 0;
    int32_t m_iCalls = 0;

    void Register(CScripting* pScripting);
};

namespace {

tTestApi* Api(void* pData)
{
    return static_cast<tTestApi*>(pData);
}

// The identifiers of every argument's kind, joined by commas.
bool FunctionKinds(CNativeState* pState, int32_t iArgumentCount, void*)
{
    std::string kinds;
    for (int32_t i = 0; i < iArgumentCount; ++i)
    {
        CArgument* pArgument = pState->GetArgument(i);
        kinds += (i ? "," : "");
        kinds += CArgument::GetTypeIdentifier(pArgument ? pArgument->GetType() : uint8_t(ARGUMENT_TYPE_COUNT));
    }
    pState->m_RVal.AddString(kinds.c_str());
    return true;
}

bool FunctionAdd(CNativeState* pState, int32_t, void* pData)
{
    float a, b, c;
    if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b) || !pState->CheckNumber(2, c))
        return false;
    ++Api(pData)->m_iCalls;
    pState->m_RVal.AddNumber(a + b + c);
    return true;
}

bool FunctionFail(CNativeState* pState, int32_t, void*)
{
    return pState->Error("native failed");
}

bool FunctionKeep(CNativeState* pState, int32_t, void* pData)
{
    CArgument* pArgument = pState->GetArgument(0);
    Api(pData)->m_pKept = Strong<CArgument>::Adopt(pArgument ? pArgument->Clone() : nullptr);
    return true;
}

bool FunctionGiven(CNativeState* pState, int32_t, void* pData)
{
    if (Api(pData)->m_pKept)
        pState->m_RVal.Add(Api(pData)->m_pKept.Get());
    return true;
}

bool FunctionEcho(CNativeState* pState, int32_t iArgumentCount, void*)
{
    if (iArgumentCount > 0)
        pState->m_RVal.Add(pState->GetArgument(0));
    return true;
}

bool FunctionSingleton(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddObject(Api(pData)->m_pSingleton.Get());
    return true;
}

bool FunctionVector(CNativeState* pState, int32_t, void*)
{
    tVector3D vec;
    if (!pState->CheckVector3D(0, vec))
        return false;
    pState->m_RVal.AddNumber(vec.x + vec.y + vec.z);
    return true;
}

bool FunctionInstance(CNativeState* pState, int32_t, void*)
{
    if (!pState->CheckReferenceable(0))
        return false;
    pState->m_RVal.AddBoolean(true);
    return true;
}

bool FunctionHold(CNativeState* pState, int32_t, void* pData)
{
    CFunction* pFunction = pState->CheckFunction(0);
    if (!pFunction)
        return false;
    Api(pData)->m_pHeld = pFunction;
    return true;
}

bool FunctionCallHeld(CNativeState* pState, int32_t, void* pData)
{
    tTestApi* pApi = Api(pData);
    if (pApi->m_pHeld)
        pApi->m_pHeld->Call(nullptr);
    return true;
}

bool GetCounter(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddNumber(Api(pData)->m_iCounter);
    return true;
}

bool SetCounter(CNativeState* pState, int32_t, void* pData)
{
    return pState->CheckNumber(0, Api(pData)->m_iCounter);
}

bool GetFixed(CNativeState* pState, int32_t, void*)
{
    pState->m_RVal.AddString("fixed");
    return true;
}

bool FunctionHello(CNativeState* pState, int32_t, void*)
{
    pState->m_RVal.AddString("hi");
    return true;
}

// ---- the Thing class ----

bool ConstructThing(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    int32_t iValue = 0;
    if (iArgumentCount > 0 && !pState->CheckNumber(0, iValue))
        return false;
    Strong<CThing> pThing = Strong<CThing>::Adopt(new CThing(Api(pData)->m_pThingClass, iValue));
    pState->m_RVal.AddObject(pThing.Get());
    return true;
}

bool ConstructChild(CNativeState* pState, int32_t, void* pData)
{
    Strong<CThing> pThing = Strong<CThing>::Adopt(new CThing(Api(pData)->m_pChildClass, 7));
    pState->m_RVal.AddObject(pThing.Get());
    return true;
}

// Returns a number where an object is due.
bool ConstructNumber(CNativeState* pState, int32_t, void*)
{
    pState->m_RVal.AddNumber(int32_t(1));
    return true;
}

bool CloneThing(CNativeState* pState, int32_t, void* pData)
{
    CThing* pThing = nullptr;
    if (!pState->GetThis(Api(pData)->m_pThingClass, &pThing))
        return false;
    Strong<CThing> pCopy = Strong<CThing>::Adopt(new CThing(pThing->GetReflectedClass(), pThing->m_iValue));
    pState->m_RVal.AddObject(pCopy.Get());
    return true;
}

bool ThingToString(CNativeState* pState, int32_t, void* pData)
{
    CThing* pThing = nullptr;
    if (!pState->GetThis(Api(pData)->m_pThingClass, &pThing))
        return false;
    pState->m_RVal.AddString(("Thing(" + std::to_string(pThing->m_iValue) + ")").c_str());
    return true;
}

bool GetValue(CNativeState* pState, int32_t, void* pData)
{
    CThing* pThing = nullptr;
    if (!pState->GetThis(Api(pData)->m_pThingClass, &pThing))
        return false;
    pState->m_RVal.AddNumber(pThing->m_iValue);
    return true;
}

bool SetValue(CNativeState* pState, int32_t, void* pData)
{
    CThing* pThing = nullptr;
    if (!pState->GetThis(Api(pData)->m_pThingClass, &pThing))
        return false;
    return pState->CheckNumber(0, pThing->m_iValue);
}

bool Twice(CNativeState* pState, int32_t, void* pData)
{
    CThing* pThing = nullptr;
    if (!pState->GetThis(Api(pData)->m_pThingClass, &pThing))
        return false;
    pState->m_RVal.AddNumber(pThing->m_iValue * 2);
    return true;
}

} // namespace

inline void tTestApi::Register(CScripting* pScripting)
{
    m_pScripting = pScripting;
    ReflectedNamespace& global = pScripting->m_Global;
    m_pThingClass = global.NewClass("Thing");
    m_pThingClass->RegisterConstructor("|i", ConstructThing, this);
    m_pThingClass->RegisterClone(CloneThing, this);
    m_pThingClass->RegisterToString(ThingToString, this);
    m_pThingClass->AddProperty(this, "value", ARGUMENT_INTEGER, GetValue, SetValue);
    m_pThingClass->RegisterFunction("twice", "t", Twice, this);
    m_pChildClass = global.NewClass("Child", m_pThingClass);
    m_pChildClass->RegisterConstructor("", ConstructChild, this);
    m_pPlainClass = global.NewClass("Plain");
    global.NewClass("Broken")->RegisterConstructor("", ConstructNumber, this);
    m_pSingleton = Strong<CThing>::Adopt(new CThing(m_pThingClass, 42));

    ReflectedNamespace* pTest = global.AddNamespace("test");
    pTest->RegisterFunction("kinds", "*", FunctionKinds, this);
    pTest->RegisterFunction("add", "fff", FunctionAdd, this);
    pTest->RegisterFunction("fail", "", FunctionFail, this);
    pTest->RegisterFunction("keep", ".", FunctionKeep, this);
    pTest->RegisterFunction("given", "", FunctionGiven, this);
    pTest->RegisterFunction("echo", ".", FunctionEcho, this);
    pTest->RegisterFunction("singleton", "", FunctionSingleton, this);
    pTest->RegisterFunction("vector", "v", FunctionVector, this);
    pTest->RegisterFunction("instance", "x", FunctionInstance, this);
    pTest->RegisterFunction("hold", "c", FunctionHold, this);
    pTest->RegisterFunction("callHeld", "", FunctionCallHeld, this);
    pTest->AddProperty(this, "counter", ARGUMENT_INTEGER, GetCounter, SetCounter);
    pTest->AddProperty(this, "fixed", ARGUMENT_STRING, GetFixed, nullptr);
    ReflectedNamespace* pInner = pTest->AddNamespace("inner");
    pInner->SetAlias("alias");
    pInner->RegisterFunction("hello", "", FunctionHello, this);
}

} // namespace SquirrelTest
