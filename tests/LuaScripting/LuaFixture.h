// A scripting host with the Lua bridge and a small test namespace: natives of every shape, a
// class with properties, methods and a derived class, and a place to keep held functions.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "Engine/ArgumentKinds.h"
#include "Engine/ArgumentMap.h"
#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/Scripting.h"
#include "LuaScripting/LuaEnvironment.h"
#include "LuaScripting/LuaScripting.h"

namespace LuaTest {

using namespace Corvane3D;

// A native object scripts can see; counts the live ones.
class CThing : public CBaseObject
{
public:
    explicit CThing(ReflectedClass* pClass, std::string name = "thing") : m_Name(std::move(name))
    {
        SetReflectedClass(pClass);
        ++s_iLive;
    }
    ~CThing() override { --s_iLive; }
    std::string m_Name;
    int32_t m_iId = 7;
    static inline int s_iLive = 0;
};

// A value as text, so conversions can be compared in one line.
inline std::string Describe(CArgument* pArgument)
{
    if (!pArgument)
        return "none";
    switch (pArgument->GetType())
    {
    case ARGUMENT_NIL: return "nil";
    case ARGUMENT_UNDEFINED: return "undefined";
    case ARGUMENT_BOOLEAN: return pArgument->ToBoolean() ? "true" : "false";
    case ARGUMENT_INTEGER:
    case ARGUMENT_LONGINTEGER:
    {
        int64_t iValue = 0;
        pArgument->ToNumber(iValue);
        return std::string(pArgument->GetType() == ARGUMENT_INTEGER ? "int32:" : "int64:") + std::to_string(iValue);
    }
    case ARGUMENT_DOUBLE:
    case ARGUMENT_FLOAT:
    {
        double dValue = 0;
        pArgument->ToNumber(dValue);
        char szBuffer[64];
        snprintf(szBuffer, sizeof(szBuffer), "double:%g", dValue);
        return szBuffer;
    }
    case ARGUMENT_STRING: return std::string("string:") + pArgument->ToString();
    case ARGUMENT_ARRAY:
    {
        CArgumentArray* pArray = static_cast<CArgumentArray*>(pArgument);
        std::string text = "[";
        for (size_t i = 0; i < pArray->GetCount(); ++i)
            text += (i ? "," : "") + Describe(pArray->Get(i));
        return text + "]";
    }
    case ARGUMENT_MAP:
    {
        std::map<std::string, std::string> sorted;
        for (const auto& entry : static_cast<CArgumentMap*>(pArgument)->GetEntries())
            sorted[entry.first] = Describe(entry.second);
        std::string text = "{";
        for (const auto& entry : sorted)
            text += (text.size() > 1 ? "," : "") + entry.first + "=" + entry.second;
        return text + "}";
    }
    case ARGUMENT_FUNCTION: return "function";
    case ARGUMENT_LUAREF: return "luaref";
    case ARGUMENT_VECTOR3D: return "vector3";
    case ARGUMENT_OBJECT:
    {
        ReflectedClass* pClass = pArgument->ToObject() ? pArgument->ToObject()->GetReflectedClass() : nullptr;
        return std::string("object:") + (pClass ? pClass->GetName() : "?");
    }
    default: return CArgument::GetTypeName(pArgument->GetType());
    }
}

class LuaFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CThing::s_iLive = 0;
        m_pContext = std::make_unique<Context>();
        m_pContext->MakeCurrent();
        m_pScripting = std::make_unique<CScripting>();
        RegisterNatives();
        m_pLua = static_cast<CLuaScripting*>(CreateLuaScripting(m_pScripting.get()));
        ASSERT_NE(m_pLua, nullptr);
        m_pLua->SetShutdownRequest([this] { ++m_iShutdownRequests; });
        ASSERT_TRUE(m_pScripting->AddVM(m_pLua));
        ASSERT_TRUE(m_pScripting->DefineClasses());
    }

    void TearDown() override
    {
        m_Kept.clear();
        m_pShared.Reset();
        for (auto& entry : m_Environments)
            entry.second->Destroy();
        m_Environments.clear();
        m_pScripting.reset();
        m_pContext.reset();
    }

    // The environment of a resource, created on first use.
    CScriptEnvironment* Environment(const std::string& name)
    {
        auto found = m_Environments.find(name);
        if (found != m_Environments.end())
            return found->second;
        CScriptEnvironment* pEnvironment = m_pLua->CreateEnvironment(name.c_str());
        EXPECT_NE(pEnvironment, nullptr);
        m_Environments[name] = pEnvironment;
        return pEnvironment;
    }

    // Runs a chunk and keeps what it logged in m_Output.
    bool Run(const std::string& resource, const std::string& code, const char* szFile = "test.lua")
    {
        CScriptEnvironment* pEnvironment = Environment(resource);
        std::string text = code;
        Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(
            new CMemoryStream(nullptr, text.data(), text.size(), CMemoryStream::ACCESS_READ));
        testing::internal::CaptureStdout();
        bool bResult = pEnvironment->DoFile(pStream.Get(), szFile);
        m_Output = testing::internal::GetCapturedStdout();
        return bResult;
    }

    // Calls a kept function from native code, as a service would.
    bool CallKept(size_t index, CArgumentArray* pArguments, CReturnValue* pResult = nullptr)
    {
        testing::internal::CaptureStdout();
        bool bResult = m_Kept.at(index)->Call(pArguments, pResult);
        m_Output = testing::internal::GetCapturedStdout();
        return bResult;
    }

    size_t Count(const std::string& text) const
    {
        size_t count = 0;
        for (size_t at = m_Output.find(text); at != std::string::npos; at = m_Output.find(text, at + 1))
            ++count;
        return count;
    }

    void RegisterNatives();

    std::unique_ptr<Context> m_pContext;
    std::unique_ptr<CScripting> m_pScripting;
    CLuaScripting* m_pLua = nullptr;
    std::map<std::string, CScriptEnvironment*> m_Environments;
    std::vector<Strong<CFunction>> m_Kept;
    Strong<CThing> m_pShared;
    ReflectedClass* m_pThingClass = nullptr;
    ReflectedClass* m_pSpecialClass = nullptr;
    std::string m_Output;
    int32_t m_iCounter = 0;
    int m_iShutdownRequests = 0;
    static inline std::string s_LastDescription;
};

// ---- natives ----

inline bool FunctionAddThree(CNativeState* pState, int32_t, void*)
{
    float a, b, c;
    if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b) || !pState->CheckNumber(2, c))
        return false;
    pState->m_RVal.AddNumber(a + b + c);
    return true;
}

inline bool FunctionDescribe(CNativeState* pState, int32_t iCount, void*)
{
    std::string text;
    for (int32_t i = 0; i < iCount; ++i)
        text += (i ? " " : "") + Describe(pState->GetArgument(i));
    pState->m_RVal.AddString(text.c_str());
    return true;
}

inline bool FunctionEcho(CNativeState* pState, int32_t, void*)
{
    if (CArgument* pArgument = pState->GetArgument(0))
        pState->m_RVal.Add(pArgument);
    return true;
}

inline bool FunctionFail(CNativeState* pState, int32_t, void*)
{
    return pState->Error("native failure %d", 7);
}

// invoke(f, ...): calls f with the other arguments, as event handlers are called.
inline bool FunctionInvoke(CNativeState* pState, int32_t iCount, void*)
{
    CFunction* pFunction = pState->CheckFunction(0);
    if (!pFunction)
        return false;
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    for (int32_t i = 1; i < iCount; ++i)
        pArguments->Add(pState->GetArgument(i));
    CReturnValue result;
    if (pFunction->Call(pArguments.Get(), &result) && result.GetReturnArgument())
        pState->m_RVal.Add(result.GetReturnArgument());
    return true;
}

inline bool FunctionKeep(CNativeState* pState, int32_t, void* pData)
{
    CFunction* pFunction = pState->CheckFunction(0);
    if (!pFunction)
        return false;
    static_cast<std::vector<Strong<CFunction>>*>(pData)->push_back(pFunction);
    return true;
}

// callKept(i, ...): calls the i-th kept function.
inline bool FunctionCallKept(CNativeState* pState, int32_t iCount, void* pData)
{
    int32_t iIndex = 0;
    if (!pState->CheckNumber(0, iIndex))
        return false;
    auto* pKept = static_cast<std::vector<Strong<CFunction>>*>(pData);
    if (iIndex < 0 || size_t(iIndex) >= pKept->size())
        return pState->Error("no kept function %d", iIndex);
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    for (int32_t i = 1; i < iCount; ++i)
        pArguments->Add(pState->GetArgument(i));
    (*pKept)[size_t(iIndex)]->Call(pArguments.Get());
    return true;
}

inline bool FunctionMakeThing(CNativeState* pState, int32_t, void* pData)
{
    Strong<CThing> pThing = Strong<CThing>::Adopt(new CThing(static_cast<ReflectedClass*>(pData)));
    pState->m_RVal.AddObject(pThing.Get());
    return true;
}

inline bool FunctionShared(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddObject(static_cast<Strong<CThing>*>(pData)->Get());
    return true;
}

inline bool FunctionThingName(CNativeState* pState, int32_t, void* pData)
{
    CThing* pThing;
    if (!pState->GetThis(static_cast<ReflectedClass*>(pData), &pThing))
        return false;
    pState->m_RVal.AddString(pThing->m_Name.c_str());
    return true;
}

inline bool FunctionSetThingName(CNativeState* pState, int32_t, void* pData)
{
    CThing* pThing;
    if (!pState->GetThis(static_cast<ReflectedClass*>(pData), &pThing))
        return false;
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    pThing->m_Name = szName;
    return true;
}

inline bool FunctionThingId(CNativeState* pState, int32_t, void* pData)
{
    CThing* pThing;
    if (!pState->GetThis(static_cast<ReflectedClass*>(pData), &pThing))
        return false;
    pState->m_RVal.AddNumber(pThing->m_iId);
    return true;
}

inline bool FunctionGreet(CNativeState* pState, int32_t, void* pData)
{
    CThing* pThing;
    if (!pState->GetThis(static_cast<ReflectedClass*>(pData), &pThing))
        return false;
    const char* szWho = pState->CheckString(0);
    if (!szWho)
        return false;
    pState->m_RVal.AddString((pThing->m_Name + " greets " + szWho).c_str());
    return true;
}

inline bool FunctionConstructThing(CNativeState* pState, int32_t iCount, void* pData)
{
    const char* szName = iCount > 0 ? pState->CheckString(0) : "made";
    if (!szName)
        return false;
    Strong<CThing> pThing = Strong<CThing>::Adopt(new CThing(static_cast<ReflectedClass*>(pData), szName));
    pState->m_RVal.AddObject(pThing.Get());
    return true;
}

inline bool FunctionAnswer(CNativeState* pState, int32_t, void*)
{
    pState->m_RVal.AddNumber(int32_t(42));
    return true;
}

inline bool FunctionGetCounter(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddNumber(*static_cast<int32_t*>(pData));
    return true;
}

inline bool FunctionSetCounter(CNativeState* pState, int32_t, void* pData)
{
    return pState->CheckNumber(0, *static_cast<int32_t*>(pData));
}

inline void LuaFixture::RegisterNatives()
{
    ReflectedNamespace& global = m_pScripting->m_Global;
    global.RegisterFunction("addThree", "fff", FunctionAddThree, nullptr);
    global.RegisterFunction("describe", "*", FunctionDescribe, nullptr);
    global.RegisterFunction("echo", ".", FunctionEcho, nullptr);
    global.RegisterFunction("fail", "", FunctionFail, nullptr);
    global.RegisterFunction("invoke", "c*", FunctionInvoke, nullptr);
    global.RegisterFunction("keep", "c", FunctionKeep, &m_Kept);
    global.RegisterFunction("callKept", "i*", FunctionCallKept, &m_Kept);
    global.AddProperty(nullptr, "answer", ARGUMENT_INTEGER, FunctionAnswer, nullptr);

    m_pThingClass = global.NewClass("Thing");
    m_pThingClass->RegisterConstructor("t|s", FunctionConstructThing, m_pThingClass);
    m_pThingClass->AddProperty(m_pThingClass, "name", ARGUMENT_STRING, FunctionThingName, FunctionSetThingName);
    m_pThingClass->AddProperty(m_pThingClass, "id", ARGUMENT_INTEGER, FunctionThingId, nullptr);
    m_pThingClass->RegisterFunction("greet", "ts", FunctionGreet, m_pThingClass);
    m_pThingClass->RegisterToString(FunctionThingName, m_pThingClass);
    m_pSpecialClass = global.NewClass("SpecialThing", m_pThingClass);

    ReflectedNamespace* pTest = global.AddNamespace("test");
    pTest->SetAlias("testing");
    pTest->AddProperty(&m_iCounter, "counter", ARGUMENT_INTEGER, FunctionGetCounter, FunctionSetCounter);
    pTest->RegisterFunction("makeThing", "", FunctionMakeThing, m_pThingClass);
    pTest->RegisterFunction("makeSpecial", "", FunctionMakeThing, m_pSpecialClass);
    pTest->RegisterFunction("shared", "", FunctionShared, &m_pShared);
}

} // namespace LuaTest
