// The module interface as a compiled module sees it: result codes, the one-result rule, error
// texts reaching the caller, wrapper reuse and detachment, private data and destructors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/ModuleInterface.h"
#include "Engine/Scripting.h"
#include "ModuleSDK/Module.h"

using namespace Corvane3D;

namespace {

using Body = std::function<bool(INativeState*)>;

// A module callback that runs the test's body.
bool RunBody(INativeState* pState, uint64_t argumentCount, void* pUser)
{
    return (*static_cast<Body*>(pUser))(pState);
}

class ModuleInterface_ : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Context.MakeCurrent();
        m_pModule = CreateModuleInterface(&m_Scripting);
        m_pModule->lpVtbl->CreateInstance(m_pModule, &IID_IArgumentFactory, reinterpret_cast<void**>(&m_pFactory));
    }
    void TearDown() override
    {
        m_pFactory->lpVtbl->Release(m_pFactory);
        ReleaseModuleInterface(m_pModule);
    }

    // Calls body as a module function with the given arguments; the frame stays for checks.
    bool Call(const Body& body, CArgumentArray* pArguments = nullptr)
    {
        Body copy = body;
        ScriptFunction function = ScriptFunction::FromModule("probe", "", &RunBody);
        m_pState = std::make_unique<CNativeState>(&m_Scripting, pArguments);
        return function.Call(m_pState.get(), pArguments ? static_cast<int32_t>(pArguments->GetCount()) : 0, &copy);
    }

    IArgument* MakeInt(int32_t value)
    {
        IArgument* pArgument = nullptr;
        m_pFactory->lpVtbl->CreateInt32(m_pFactory, &pArgument, value);
        return pArgument;
    }

    Context m_Context;
    CScripting m_Scripting;
    IModuleInterface* m_pModule = nullptr;
    IArgumentFactory* m_pFactory = nullptr;
    std::unique_ptr<CNativeState> m_pState;
};

} // namespace

TEST_F(ModuleInterface_, ReportsVersionOneOne)
{
    uint32_t major = 0, minor = 0;
    EXPECT_EQ(m_pModule->lpVtbl->GetAPIVersion(m_pModule, &major, &minor), MODULE_OK);
    EXPECT_EQ(major, 1u);
    EXPECT_EQ(minor, 1u);
}

TEST_F(ModuleInterface_, GivesItsResultCodes)
{
    struct tCase
    {
        const char* m_szWhat;
        std::function<Result()> m_Call;
        Result m_Expected;
    };
    IArgument* pNumber = MakeInt(5);
    IArgument* pTrue = nullptr;
    IArgument* pFalse = nullptr;
    m_pFactory->lpVtbl->CreateBoolean(m_pFactory, &pTrue, true);
    m_pFactory->lpVtbl->CreateBoolean(m_pFactory, &pFalse, false);
    void* pOut = nullptr;
    const tCase cases[] = {
        {"a number is no array", [&] { return pNumber->lpVtbl->GetInterface(pNumber, &IID_IArray, &pOut); },
            MODULE_NOT_FOUND},
        {"unknown instance", [&] { return m_pModule->lpVtbl->CreateInstance(m_pModule, &IID_IArray, &pOut); },
            MODULE_NOT_FOUND},
        {"instance without out", [&] { return m_pModule->lpVtbl->CreateInstance(m_pModule, &IID_IBaseObject, nullptr); },
            MODULE_NULL_POINTER},
        {"log level 7", [&] { return m_pModule->lpVtbl->Log(m_pModule, 7, "x"); }, MODULE_OUT_OF_RANGE},
        {"log without text", [&] { return m_pModule->lpVtbl->Log(m_pModule, 3, nullptr); }, MODULE_NULL_POINTER},
        {"true is yes", [&] { return pTrue->lpVtbl->ToBoolean(pTrue); }, MODULE_YES},
        {"false is no", [&] { return pFalse->lpVtbl->ToBoolean(pFalse); }, MODULE_NO},
        {"a number has no text", [&] {
             const char* sz = nullptr;
             return pNumber->lpVtbl->ToString(pNumber, &sz, nullptr);
         }, MODULE_NOT_FOUND},
        {"namespace before a name", [&] {
             IReflectedNamespace* pNamespace = nullptr;
             return m_pModule->lpVtbl->GetNamespace(m_pModule, &pNamespace);
         }, MODULE_FAILED},
    };
    for (const tCase& test : cases)
        EXPECT_EQ(test.m_Call(), test.m_Expected) << test.m_szWhat;
    EXPECT_STREQ(m_pModule->lpVtbl->GetError(m_pModule), "Module not registered");
    pNumber->lpVtbl->Release(pNumber);
    pTrue->lpVtbl->Release(pTrue);
    pFalse->lpVtbl->Release(pFalse);
}

TEST_F(ModuleInterface_, NamesItsNamespaceOnce)
{
    EXPECT_EQ(m_pModule->lpVtbl->SetInternalName(m_pModule, "mine"), MODULE_OK);
    EXPECT_EQ(m_pModule->lpVtbl->SetInternalName(m_pModule, "again"), MODULE_FAILED);
    EXPECT_STREQ(m_pModule->lpVtbl->GetError(m_pModule), "Module already registered");
    EXPECT_FALSE(ModuleInterfaceHasError(m_pModule)); // only SetError fails a load
    IReflectedNamespace* pNamespace = nullptr;
    ASSERT_EQ(m_pModule->lpVtbl->GetNamespace(m_pModule, &pNamespace), MODULE_OK);
    EXPECT_STREQ(pNamespace->lpVtbl->GetName(pNamespace), "mine");
    EXPECT_NE(m_Scripting.m_Global.GetNamespace("mine"), nullptr);
    pNamespace->lpVtbl->Release(pNamespace);
    EXPECT_EQ(m_Scripting.m_Global.GetNamespace("again"), nullptr);
}

TEST_F(ModuleInterface_, KeepsTheFirstResult)
{
    Result second = MODULE_OK;
    EXPECT_TRUE(Call([&](INativeState* p) {
        p->lpVtbl->ReturnInt32(p, 1);
        second = p->lpVtbl->ReturnInt32(p, 2);
        return true;
    }));
    EXPECT_EQ(second, MODULE_RETURN_SET);
    int32_t value = 0;
    ASSERT_TRUE(m_pState->GetReturnArgument() && m_pState->GetReturnArgument()->ToNumber(value));
    EXPECT_EQ(value, 1);
}

TEST_F(ModuleInterface_, TheFramesErrorDecidesTheCall)
{
    struct tCase
    {
        const char* m_szWhat;
        Body m_Body;
        const char* m_szError; // null: the call succeeds
    };
    const tCase cases[] = {
        {"error set, false", [](INativeState* p) { return p->lpVtbl->SetError(p, "bad %d", 7), false; }, "bad 7"},
        {"error set, true anyway", [](INativeState* p) { return p->lpVtbl->SetError(p, "still bad"), true; },
            "still bad"},
        {"false without a text", [](INativeState*) { return false; }, "Module function probe failed"},
        {"a failed check", [](INativeState* p) {
             int32_t i;
             return p->lpVtbl->CheckInt32(p, 0, &i);
         }, "Expected integer for argument 1"},
        {"success", [](INativeState*) { return true; }, nullptr},
    };
    for (const tCase& test : cases)
    {
        bool bResult = Call(test.m_Body);
        EXPECT_EQ(bResult, test.m_szError == nullptr) << test.m_szWhat;
        EXPECT_EQ(m_pState->HasError(), test.m_szError != nullptr) << test.m_szWhat;
        if (test.m_szError)
        {
            EXPECT_STREQ(GetLastErrorText(), test.m_szError) << test.m_szWhat;
        }
    }
}

TEST_F(ModuleInterface_, ReadsArgumentsThroughChecksAndValues)
{
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddNumber(41);
    pArguments->AddString("text");
    EXPECT_TRUE(Call(
        [&](INativeState* p) {
            int32_t i = 0;
            uint64_t length = 0;
            const char* sz = p->lpVtbl->CheckString(p, 1, &length);
            IArgument* pArgument = nullptr;
            EXPECT_EQ(p->lpVtbl->GetArgument(p, 2, &pArgument), MODULE_OUT_OF_RANGE);
            EXPECT_EQ(p->lpVtbl->GetArgument(p, 0, &pArgument), MODULE_OK);
            EXPECT_TRUE(pArgument->lpVtbl->IsNumber(pArgument));
            EXPECT_STREQ(pArgument->lpVtbl->GetTypeName(pArgument), CArgument::GetTypeName(ARGUMENT_INTEGER));
            pArgument->lpVtbl->Release(pArgument);
            EXPECT_TRUE(p->lpVtbl->CheckInt32(p, 0, &i));
            EXPECT_EQ(std::string(sz, length), "text");
            return p->lpVtbl->ReturnInt32(p, i + 1) == MODULE_OK;
        },
        pArguments.Get()));
    int32_t value = 0;
    ASSERT_TRUE(m_pState->GetReturnArgument() && m_pState->GetReturnArgument()->ToNumber(value));
    EXPECT_EQ(value, 42);
}

TEST_F(ModuleInterface_, ReusesARegistryWrapperAndSurvivesItsObject)
{
    ReflectedNamespace* pEngine = m_Scripting.m_Global.AddNamespace("gone");
    IReflectedNamespace* pFirst = GetNamespaceInterface(pEngine);
    IReflectedNamespace* pSecond = GetNamespaceInterface(pEngine);
    EXPECT_EQ(pFirst, pSecond);
    pSecond->lpVtbl->Release(pSecond);
    // The registry goes first: the module's wrapper must not reach freed memory.
    auto it = std::find(m_Scripting.m_Global.m_Namespaces.begin(), m_Scripting.m_Global.m_Namespaces.end(), pEngine);
    m_Scripting.m_Global.m_Namespaces.erase(it);
    delete pEngine;
    EXPECT_STREQ(pFirst->lpVtbl->GetName(pFirst), "");
    IReflectedNamespace* pChild = nullptr;
    EXPECT_EQ(pFirst->lpVtbl->AddNamespace(pFirst, "child", &pChild), MODULE_NOT_FOUND);
    EXPECT_EQ(pFirst->lpVtbl->Release(pFirst), 0);
}

namespace {

int g_iDestroyed = 0;
void* g_pDestroyedPrivate = nullptr;

void CountDestruction(IBaseObject* pObject, void* pUser)
{
    ++g_iDestroyed;
    g_pDestroyedPrivate = pObject->lpVtbl->GetPrivate(pObject);
}

} // namespace

TEST_F(ModuleInterface_, AnObjectsDestructorSeesItsPrivateDataOnce)
{
    IBaseObject* pObject = nullptr;
    ASSERT_EQ(m_pModule->lpVtbl->CreateInstance(m_pModule, &IID_IBaseObject, reinterpret_cast<void**>(&pObject)), MODULE_OK);
    int marker = 0;
    g_iDestroyed = 0;
    EXPECT_EQ(pObject->lpVtbl->SetPrivate(pObject, &marker), MODULE_OK);
    EXPECT_EQ(pObject->lpVtbl->AddDestructor(pObject, CountDestruction, nullptr), MODULE_OK);
    EXPECT_EQ(pObject->lpVtbl->AddDestructor(pObject, CountDestruction, nullptr), MODULE_ALREADY_SET);
    IStream* pStream = nullptr;
    EXPECT_EQ(pObject->lpVtbl->GetInterface(pObject, &IID_IStream, reinterpret_cast<void**>(&pStream)), MODULE_NOT_FOUND);
    EXPECT_EQ(pObject->lpVtbl->Release(pObject), 0);
    EXPECT_EQ(g_iDestroyed, 1);
    EXPECT_EQ(g_pDestroyedPrivate, &marker);
}

TEST_F(ModuleInterface_, AFunctionValueCallsTheModuleAndGivesItsResults)
{
    IScripting* pScripting = nullptr;
    m_pModule->lpVtbl->GetScripting(m_pModule, &pScripting);
    Body doubled = [](INativeState* p) {
        int32_t i = 0;
        return p->lpVtbl->CheckInt32(p, 0, &i) && p->lpVtbl->ReturnInt32(p, i * 2) == MODULE_OK;
    };
    IArgument* pValue = nullptr;
    ASSERT_EQ(m_pFactory->lpVtbl->CreateFunction(m_pFactory, &pValue, pScripting, &RunBody, &doubled), MODULE_OK);
    IFunction* pFunction = nullptr;
    ASSERT_EQ(pValue->lpVtbl->ToFunction(pValue, &pFunction), MODULE_OK);

    IArray* pArguments = nullptr;
    IArray* pResults = nullptr;
    m_pFactory->lpVtbl->CreateArray(m_pFactory, &pArguments);
    m_pFactory->lpVtbl->CreateArray(m_pFactory, &pResults);
    IArgument* pTwenty = MakeInt(21);
    pArguments->lpVtbl->Insert(pArguments, pTwenty);
    EXPECT_EQ(pFunction->lpVtbl->Call(pFunction, pArguments, pResults), MODULE_OK);
    ASSERT_EQ(pResults->lpVtbl->GetCount(pResults), 1u);
    IArgument* pResult = nullptr;
    ASSERT_EQ(pResults->lpVtbl->GetAt(pResults, 0, &pResult), MODULE_OK);
    int32_t value = 0;
    pResult->lpVtbl->ToInt32(pResult, &value);
    EXPECT_EQ(value, 42);
    // Without an argument the module's check fails the call.
    EXPECT_EQ(pFunction->lpVtbl->Call(pFunction, nullptr, nullptr), MODULE_FAILED);

    for (IArgument* p : {pResult, pTwenty, pValue})
        p->lpVtbl->Release(p);
    pArguments->lpVtbl->Release(pArguments);
    pResults->lpVtbl->Release(pResults);
    pFunction->lpVtbl->Release(pFunction);
    pScripting->lpVtbl->Release(pScripting);
}

TEST_F(ModuleInterface_, DefinesConstants)
{
    IScripting* pScripting = nullptr;
    IDefineHandlers* pDefines = nullptr;
    m_pModule->lpVtbl->GetScripting(m_pModule, &pScripting);
    ASSERT_EQ(pScripting->lpVtbl->GetDefineHandlers(pScripting, &pDefines), MODULE_OK);
    size_t before = m_Scripting.GetDefines().GetCount();
    EXPECT_EQ(pDefines->lpVtbl->DefineSigned(pDefines, "MODULE_MINUS", -3), MODULE_OK);
    EXPECT_EQ(pDefines->lpVtbl->DefineUnsigned(pDefines, "MODULE_BIG", 4000000000u), MODULE_OK);
    ASSERT_EQ(m_Scripting.GetDefines().GetCount(), before + 2);
    EXPECT_EQ(m_Scripting.GetDefines().Get(before).GetSigned(), -3);
    EXPECT_EQ(m_Scripting.GetDefines().Get(before + 1).GetUnsigned(), 4000000000u);
    pDefines->lpVtbl->Release(pDefines);
    pScripting->lpVtbl->Release(pScripting);
}
