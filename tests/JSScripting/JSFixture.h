// A scripting host with the JavaScript engine, a few test natives and classes, and the log
// file read back, for the bridge's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/Scripting.h"
#include "Engine/VirtualFileMgr.h"
#include "JSScripting/JSScripting.h"

namespace JSTest {

using namespace Corvane3D;

// A native object with three numbers, as scripts see it through the "Point" class.
class CPoint : public CBaseObject
{
public:
    CPoint(ReflectedClass* pClass, float x, float y, float z) : m_rgValues{x, y, z}
    {
        SetReflectedClass(pClass);
        ++s_iLive;
    }
    ~CPoint() override { --s_iLive; }
    float m_rgValues[3];
    static inline int s_iLive = 0;
};

struct tNatives
{
    ReflectedClass* m_pPoint = nullptr;
    ReflectedClass* m_pLabelled = nullptr;
    Strong<CArgument> m_pStored;
    Strong<CArgument> m_pResult;
    Strong<CFunction> m_pHeld;
    int32_t m_iValue = 5;
    int m_iCalls = 0;
};

inline bool FunctionAddThree(CNativeState* pState, int32_t, void* pData)
{
    double a, b, c;
    if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b) || !pState->CheckNumber(2, c))
        return false;
    pState->m_RVal.AddNumber(a + b + c);
    return true;
}

inline bool FunctionEcho(CNativeState* pState, int32_t iCount, void*)
{
    if (iCount > 0 && pState->GetArgument(0))
        pState->m_RVal.Add(pState->GetArgument(0));
    return true;
}

inline bool FunctionStore(CNativeState* pState, int32_t iCount, void* pData)
{
    tNatives* pNatives = static_cast<tNatives*>(pData);
    pNatives->m_pStored = iCount > 0 ? pState->GetArgument(0) : nullptr;
    return true;
}

inline bool FunctionResult(CNativeState* pState, int32_t iCount, void* pData)
{
    static_cast<tNatives*>(pData)->m_pResult = iCount > 0 ? pState->GetArgument(0) : nullptr;
    return true;
}

inline bool FunctionFetch(CNativeState* pState, int32_t, void* pData)
{
    tNatives* pNatives = static_cast<tNatives*>(pData);
    if (pNatives->m_pStored)
        pState->m_RVal.Add(pNatives->m_pStored.Get());
    return true;
}

// True when argument 0 is the very object stored before.
inline bool FunctionIsStored(CNativeState* pState, int32_t, void* pData)
{
    tNatives* pNatives = static_cast<tNatives*>(pData);
    CBaseObject* pObject = pState->CheckReferenceable(0);
    if (!pObject)
        return false;
    pState->m_RVal.AddBoolean(pNatives->m_pStored && pNatives->m_pStored->IsObject() &&
        pNatives->m_pStored->ToObject() == pObject);
    return true;
}

inline bool FunctionFail(CNativeState* pState, int32_t, void*)
{
    return pState->Error("native failure %d", 7);
}

inline bool FunctionTypeName(CNativeState* pState, int32_t iCount, void*)
{
    CArgument* pArgument = iCount > 0 ? pState->GetArgument(0) : nullptr;
    pState->m_RVal.AddString(CArgument::GetTypeName(pArgument ? pArgument->GetType() : ARGUMENT_NIL));
    return true;
}

inline bool FunctionHold(CNativeState* pState, int32_t, void* pData)
{
    CFunction* pFunction = pState->CheckFunction(0);
    if (!pFunction)
        return false;
    static_cast<tNatives*>(pData)->m_pHeld = pFunction;
    return true;
}

inline bool FunctionCallHeld(CNativeState* pState, int32_t, void* pData)
{
    tNatives* pNatives = static_cast<tNatives*>(pData);
    pState->m_RVal.AddBoolean(pNatives->m_pHeld && pNatives->m_pHeld->Call(nullptr));
    return true;
}

inline bool FunctionMakePoint(CNativeState* pState, int32_t, void* pData)
{
    tNatives* pNatives = static_cast<tNatives*>(pData);
    Strong<CPoint> pPoint = Strong<CPoint>::Adopt(new CPoint(pNatives->m_pPoint, 1, 2, 3));
    pState->m_RVal.AddObject(pPoint.Get());
    return true;
}

inline bool FunctionValues(CNativeState* pState, int32_t, void*)
{
    Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArray->AddNumber(int32_t(1));
    pArray->AddString("two");
    pArray->AddVector3D({1, 2, 3});
    pArray->AddBytes("\x01\x02\x03", 3);
    pArray->AddNumber(int64_t(1) << 40);
    pState->m_RVal.Add(pArray.Get());
    return true;
}

inline bool FunctionGetValue(CNativeState* pState, int32_t, void* pData)
{
    pState->m_RVal.AddNumber(static_cast<tNatives*>(pData)->m_iValue);
    return true;
}

inline bool FunctionSetValue(CNativeState* pState, int32_t, void* pData)
{
    return pState->CheckNumber(0, static_cast<tNatives*>(pData)->m_iValue);
}

inline bool FunctionConstructPoint(CNativeState* pState, int32_t iCount, void* pData)
{
    float rgValues[3] = {};
    for (int32_t i = 0; i < iCount && i < 3; ++i)
    {
        if (!pState->CheckNumber(i, rgValues[i]))
            return false;
    }
    Strong<CPoint> pPoint =
        Strong<CPoint>::Adopt(new CPoint(static_cast<ReflectedClass*>(pData), rgValues[0], rgValues[1], rgValues[2]));
    pState->m_RVal.AddObject(pPoint.Get());
    return true;
}

template <int I>
bool FunctionPointGet(CNativeState* pState, int32_t, void* pData)
{
    CPoint* pPoint = nullptr;
    if (!pState->GetThis(static_cast<ReflectedClass*>(pData), &pPoint))
        return false;
    pState->m_RVal.AddNumber(pPoint->m_rgValues[I]);
    return true;
}

template <int I>
bool FunctionPointSet(CNativeState* pState, int32_t, void* pData)
{
    CPoint* pPoint = nullptr;
    return pState->GetThis(static_cast<ReflectedClass*>(pData), &pPoint) && pState->CheckNumber(0, pPoint->m_rgValues[I]);
}

inline bool FunctionPointSum(CNativeState* pState, int32_t, void* pData)
{
    CPoint* pPoint = nullptr;
    if (!pState->GetThis(static_cast<ReflectedClass*>(pData), &pPoint))
        return false;
    pState->m_RVal.AddNumber(pPoint->m_rgValues[0] + pPoint->m_rgValues[1] + pPoint->m_rgValues[2]);
    return true;
}

template <typename T, int I>
bool FunctionVectorGet(CNativeState* pState, int32_t, void*)
{
    CObjectValue<T>* pVector = nullptr;
    if (!pState->GetThis(nullptr, &pVector))
        return false;
    pState->m_RVal.AddNumber((&pVector->m_Value.x)[I]);
    return true;
}

template <typename T, int I>
bool FunctionVectorSet(CNativeState* pState, int32_t, void*)
{
    CObjectValue<T>* pVector = nullptr;
    return pState->GetThis(nullptr, &pVector) && pState->CheckNumber(0, (&pVector->m_Value.x)[I]);
}

// Registers the test natives on a host's global namespace.
inline void RegisterNatives(CScripting& scripting, tNatives& natives)
{
    ReflectedNamespace* pTest = scripting.m_Global.AddNamespace("test");
    pTest->SetAlias("t");
    pTest->RegisterFunction("addThree", "fff", FunctionAddThree, &natives);
    pTest->RegisterFunction("echo", ".", FunctionEcho, &natives);
    pTest->RegisterFunction("store", ".", FunctionStore, &natives);
    pTest->RegisterFunction("fetch", "", FunctionFetch, &natives);
    pTest->RegisterFunction("result", ".", FunctionResult, &natives);
    pTest->RegisterFunction("isStored", "x", FunctionIsStored, &natives);
    pTest->RegisterFunction("fail", "", FunctionFail, &natives);
    pTest->RegisterFunction("typeName", ".", FunctionTypeName, &natives);
    pTest->RegisterFunction("hold", "c", FunctionHold, &natives);
    pTest->RegisterFunction("callHeld", "", FunctionCallHeld, &natives);
    pTest->RegisterFunction("makePoint", "", FunctionMakePoint, &natives);
    pTest->RegisterFunction("values", "", FunctionValues, &natives);
    pTest->RegisterFunction("optional", "s|i", FunctionEcho, &natives);
    pTest->AddProperty(&natives, "readOnly", ARGUMENT_INTEGER, FunctionGetValue, nullptr);
    pTest->AddProperty(&natives, "value", ARGUMENT_INTEGER, FunctionGetValue, FunctionSetValue);

    ReflectedClass* pPoint = scripting.m_Global.NewClass("Point");
    pPoint->RegisterConstructor("|fff", FunctionConstructPoint, pPoint);
    pPoint->AddProperty(pPoint, "x", ARGUMENT_FLOAT, FunctionPointGet<0>, FunctionPointSet<0>);
    pPoint->AddProperty(pPoint, "y", ARGUMENT_FLOAT, FunctionPointGet<1>, FunctionPointSet<1>);
    pPoint->AddProperty(pPoint, "z", ARGUMENT_FLOAT, FunctionPointGet<2>, nullptr);
    pPoint->RegisterFunction("sum", "t", FunctionPointSum, pPoint);
    natives.m_pPoint = pPoint;
    ReflectedClass* pLabelled = scripting.m_Global.NewClass("Labelled", pPoint);
    pLabelled->RegisterConstructor("|fff", FunctionConstructPoint, pLabelled);
    natives.m_pLabelled = pLabelled;

    // Until the built-in library gives vectors their members.
    ReflectedClass* pVec2 = scripting.m_Global.m_pVector2DClass;
    if (pVec2 && !pVec2->GetProperty("x"))
    {
        pVec2->AddProperty(nullptr, "x", ARGUMENT_FLOAT, FunctionVectorGet<tVector2D, 0>, FunctionVectorSet<tVector2D, 0>);
        pVec2->AddProperty(nullptr, "y", ARGUMENT_FLOAT, FunctionVectorGet<tVector2D, 1>, FunctionVectorSet<tVector2D, 1>);
    }
    ReflectedClass* pVec3 = scripting.m_Global.m_pVector3DClass;
    if (pVec3 && !pVec3->GetProperty("x"))
    {
        pVec3->AddProperty(nullptr, "x", ARGUMENT_FLOAT, FunctionVectorGet<tVector3D, 0>, FunctionVectorSet<tVector3D, 0>);
        pVec3->AddProperty(nullptr, "y", ARGUMENT_FLOAT, FunctionVectorGet<tVector3D, 1>, FunctionVectorSet<tVector3D, 1>);
        pVec3->AddProperty(nullptr, "z", ARGUMENT_FLOAT, FunctionVectorGet<tVector3D, 2>, FunctionVectorSet<tVector3D, 2>);
    }
    ClearLastError();
}

// Keeps every log line in memory: the file log buffers, and tests read it back at once.
class CLogCapture : public CVirtualFileMgr
{
public:
    class CTextStream : public Stream
    {
    public:
        explicit CTextStream(std::string* pText) : m_pText(pText) {}
        size_t Read(void*, size_t) override { return 0; }
        size_t Write(const void* pData, size_t size) override
        {
            m_pText->append(static_cast<const char*>(pData), size);
            return size;
        }
        bool Seek(int64_t, int) override { return true; }
        int64_t Tell() override { return int64_t(m_pText->size()); }

    private:
        std::string* m_pText;
    };

    Stream* Open(const char*, bool) override { return new CTextStream(&m_Text); }
    Stream* Create(const char*) override { return new CTextStream(&m_Text); }
    bool Exists(const char*, bool, bool) override { return false; }
    bool Enumerate(const char*, EnumerateCallback, void*) override { return true; }

    std::string m_Text;
};

// The host, the engine and the log, set up for one test.
class CJSHarness
{
public:
    explicit CJSHarness(bool bCollectAtEveryStep = false, bool bCreateEngine = true,
        tJSScriptingOptions options = tJSScriptingOptions())
    {
        m_Context.MakeCurrent();
        m_pLog = new CLogCapture;
        m_Context.GetFileSystem()->Mount(m_pLog);
        m_Context.GetFileLog().SetTimestampFormat("");
        m_Context.GetFileLog().Open("logs");
        m_pScripting = std::make_unique<CScripting>();
        m_pScripting->GetDefines().Define("TEST_SIGNED", int32_t(-1));
        m_pScripting->GetDefines().Define("TEST_UNSIGNED", uint32_t(0xFFFFFFFF));
        RegisterNatives(*m_pScripting, m_Natives);
        options.m_bCollectAtEveryStep = bCollectAtEveryStep;
        m_pVM = bCreateEngine ? CreateJSScripting(m_pScripting.get(), options) : nullptr;
        if (m_pVM)
        {
            m_pScripting->AddVM(m_pVM);
            m_bDefined = m_pScripting->DefineClasses();
        }
    }
    ~CJSHarness()
    {
        for (CScriptEnvironment* pEnvironment : m_Environments)
            pEnvironment->Destroy();
        m_Natives.m_pStored.Reset();
        m_Natives.m_pResult.Reset();
        m_Natives.m_pHeld.Reset();
        m_pScripting.reset();
    }

    CScriptEnvironment* Environment(const char* szName = "res")
    {
        for (CScriptEnvironment* pEnvironment : m_Environments)
        {
            if (std::string(pEnvironment->GetName()) == szName)
                return pEnvironment;
        }
        CScriptEnvironment* pEnvironment = m_pVM->CreateEnvironment(szName);
        if (pEnvironment)
            m_Environments.push_back(pEnvironment);
        return pEnvironment;
    }

    bool Run(const std::string& code, const char* szEnvironment = "res", const char* szFile = "test.js")
    {
        CScriptEnvironment* pEnvironment = Environment(szEnvironment);
        if (!pEnvironment)
            return false;
        CMemoryStream stream(nullptr, const_cast<char*>(code.data()), code.size(), CMemoryStream::ACCESS_READ);
        return pEnvironment->DoFile(&stream, szFile);
    }

    // Runs an expression and returns its value as text.
    std::string Eval(const std::string& expression, const char* szEnvironment = "res")
    {
        if (!Run("test.result(String(" + expression + "));", szEnvironment))
            return "<failed>";
        CArgument* pStored = m_Natives.m_pResult.Get();
        return pStored && pStored->IsString() ? pStored->ToString() : "<none>";
    }

    std::string Log() const { return m_pLog->m_Text; }
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }
    void ForgetEnvironment(CScriptEnvironment* pEnvironment)
    {
        std::erase(m_Environments, pEnvironment);
    }

    Context m_Context;
    CLogCapture* m_pLog = nullptr; // owned by the context's file system
    tNatives m_Natives;
    std::unique_ptr<CScripting> m_pScripting;
    CScriptingVM* m_pVM = nullptr;
    bool m_bDefined = false;
    std::vector<CScriptEnvironment*> m_Environments;
};

} // namespace JSTest
