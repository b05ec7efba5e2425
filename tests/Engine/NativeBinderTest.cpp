// The typed binder: argument checks derived from C++ signatures give the call frame's own
// texts, optional and variadic arguments, 'this', the frame for natives that need it, and
// calls both through the raw frame (hooks, modules) and as bridges make them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"

using namespace Corvane3D;

namespace {

class CThing : public CBaseObject
{
public:
    explicit CThing(ReflectedClass* pClass) { SetReflectedClass(pClass); }
    int32_t m_iValue = 7;
};

float Sum(float a, int32_t b, double c) { return a + float(b) + float(c); }
int32_t Flags(bool bFirst, Optional<bool, true> bSecond, Optional<int32_t, 40> iExtra)
{
    return (bFirst ? 1 : 0) + (bSecond ? 2 : 0) + iExtra;
}
int32_t Length(const char* szText, std::optional<std::string_view> suffix)
{
    return int32_t(strlen(szText) + (suffix ? suffix->size() : 0));
}
float VectorX(tVector3D vecValue) { return vecValue.x; }
int32_t ThingValue(CThing* pThing) { return pThing->m_iValue; }
bool IsNull(Nullable<CThing> pThing) { return pThing == nullptr; }
int32_t CountRest(int32_t, CNativeArguments rest) { return rest.GetCount(); }
int32_t Method(This<CThing> pThis, int32_t iAdd) { return pThis->m_iValue + iAdd; }
void Fails(CNativeState& state, int32_t iValue)
{
    if (iValue < 0)
        state.Error("negative: %d", iValue);
    else
        state.m_RVal.AddString("fine");
}
uint8_t Low(uint8_t uValue) { return uValue; }
// Null when asked for nothing.
CThing* Pick(Nullable<CThing> pThing) { return pThing; }
// The thing twice and a hole between.
std::vector<CThing*> Twice(CThing* pThing) { return {pThing, nullptr, pThing}; }

struct tOwner
{
    int32_t Scaled(int32_t iValue) { return iValue * m_iFactor; }
    int32_t m_iFactor = 3;
};

class NativeBinder_ : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Context.MakeCurrent();
        m_pThingClass = m_Scripting.m_Global.NewClass("Thing");
        m_pOtherClass = m_Scripting.m_Global.NewClass("Other");
        m_Scripting.SetNativeClass<CThing>(m_pThingClass);
        ReflectedNamespace& global = m_Scripting.m_Global;
        global.Bind<&Sum>("sum", "fif");
        global.Bind<&Flags>("flags", "b|bi");
        global.Bind<&Length>("length", "s|s");
        global.Bind<&VectorX>("vectorX", "v");
        global.Bind<&ThingValue>("thingValue", "x");
        global.Bind<&IsNull>("isNull", "x");
        global.Bind<&CountRest>("countRest", "i*");
        global.Bind<&Fails>("fails", "i");
        global.Bind<&Low>("low", "i");
        global.Bind<&Pick>("pick", "x");
        global.Bind<&Twice>("twice", "x");
        global.Bind<&tOwner::Scaled>("scaled", "i", &m_Owner);
        m_pThingClass->Bind<&Method>("add", "ti");
    }

    // Through the raw frame, as hooks, properties and modules call.
    std::string CallThroughFrame(const char* szName, const std::function<void(CArgumentArray&)>& fill,
        CBaseObject* pThis = nullptr)
    {
        ReflectedFunction* pFunction =
            pThis ? pThis->GetReflectedClass()->GetFunction(szName) : m_Scripting.m_Global.GetFunction(szName);
        Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        fill(*pArguments);
        CNativeState state(&m_Scripting, pArguments.Get());
        state.SetThis(pThis);
        if (!pFunction->Call(&state, int32_t(pArguments->GetCount())))
            return std::string("error: ") + GetLastErrorText();
        return Text(state.GetReturnArgument());
    }

    static std::string Text(const CArgument* pResult)
    {
        if (!pResult)
            return "none";
        double dValue = 0;
        if (pResult->IsNumber() && pResult->ToNumber(dValue))
            return std::to_string(int64_t(dValue * 10));
        if (pResult->IsBoolean())
            return pResult->ToBoolean() ? "true" : "false";
        if (pResult->IsString())
            return pResult->ToString();
        return CArgument::GetTypeName(pResult->GetType());
    }

    Context m_Context;
    CScripting m_Scripting;
    ReflectedClass* m_pThingClass = nullptr;
    ReflectedClass* m_pOtherClass = nullptr;
    tOwner m_Owner;
};

} // namespace

// Each case's result is the number times ten, a boolean, a string, or "error: " and the text.
TEST_F(NativeBinder_, ArgumentsAreCheckedInOrderWithTheFramesOwnTexts)
{
    Strong<CThing> pThing = Strong<CThing>::Adopt(new CThing(m_pThingClass));
    Strong<CThing> pOther = Strong<CThing>::Adopt(new CThing(m_pOtherClass));
    struct tCase
    {
        const char* m_szFunction;
        std::function<void(CArgumentArray&)> m_Fill;
        const char* m_szExpected;
    } rgCases[] = {
        {"sum", [](CArgumentArray& a) { a.AddNumber(1.5f), a.AddNumber(2), a.AddNumber(3.0); }, "65"},
        {"sum", [](CArgumentArray& a) { a.AddNumber(1.5f), a.AddNumber(2.9), a.AddNumber(int64_t(3)); }, "65"},
        {"sum", [](CArgumentArray& a) { a.AddNumber(1), a.AddNumber(2), a.AddNumber(3), a.AddString("extra"); }, "60"},
        {"sum", [](CArgumentArray& a) { a.AddNumber(1), a.AddString("2"), a.AddNumber(3); },
            "error: Expected integer for argument 2"},
        {"sum", [](CArgumentArray& a) { a.AddNumber(1), a.AddNumber(2); }, "error: Expected number for argument 3"},
        {"sum", [](CArgumentArray& a) { a.AddBoolean(true); }, "error: Expected number for argument 1"},
        {"flags", [](CArgumentArray& a) { a.AddBoolean(true); }, "430"},
        {"flags", [](CArgumentArray& a) { a.AddBoolean(false), a.AddBoolean(false), a.AddNumber(1); }, "10"},
        {"flags", [](CArgumentArray& a) { a.AddNumber(1); }, "error: Expected boolean for argument 1"},
        {"flags", [](CArgumentArray& a) { a.AddBoolean(true), a.AddNull(); }, "error: Expected boolean for argument 2"},
        {"length", [](CArgumentArray& a) { a.AddString("four"); }, "40"},
        {"length", [](CArgumentArray& a) { a.AddString("four"), a.AddString("ab"); }, "60"},
        {"length", [](CArgumentArray& a) { a.AddString("four"), a.AddNumber(2); }, "error: Expected string for argument 2"},
        {"vectorX", [](CArgumentArray& a) { a.AddVector3D({4, 5, 6}); }, "40"},
        {"vectorX", [](CArgumentArray& a) { a.AddVector2D({4, 5}); }, "error: Expected Vector3D for argument 1"},
        {"thingValue", [&](CArgumentArray& a) { a.AddObject(pThing.Get()); }, "70"},
        {"thingValue", [&](CArgumentArray& a) { a.AddObject(pOther.Get()); }, "error: Expected Thing for argument 1"},
        {"thingValue", [](CArgumentArray& a) { a.AddNull(); }, "error: Expected Thing for argument 1"},
        {"isNull", [](CArgumentArray& a) { a.AddUndefined(); }, "true"},
        {"isNull", [&](CArgumentArray& a) { a.AddObject(pThing.Get()); }, "false"},
        {"isNull", [](CArgumentArray& a) { a.AddNumber(0); }, "error: Expected Thing for argument 1"},
        {"countRest", [](CArgumentArray& a) { a.AddNumber(1), a.AddNull(), a.AddString("x"); }, "20"},
        {"countRest", [](CArgumentArray& a) { a.AddNumber(1); }, "0"},
        {"fails", [](CArgumentArray& a) { a.AddNumber(-2); }, "error: negative: -2"},
        {"fails", [](CArgumentArray& a) { a.AddNumber(2); }, "fine"},
        {"low", [](CArgumentArray& a) { a.AddNumber(0x1FF); }, "2550"},
        {"scaled", [](CArgumentArray& a) { a.AddNumber(5); }, "150"},
    };
    for (const tCase& test : rgCases)
        EXPECT_EQ(CallThroughFrame(test.m_szFunction, test.m_Fill), test.m_szExpected) << test.m_szFunction;
}

TEST_F(NativeBinder_, MethodsCheckThisAgainstTheirClass)
{
    Strong<CThing> pThing = Strong<CThing>::Adopt(new CThing(m_pThingClass));
    Strong<CThing> pOther = Strong<CThing>::Adopt(new CThing(m_pOtherClass));
    auto addOne = [](CArgumentArray& a) { a.AddNumber(1); };
    EXPECT_EQ(CallThroughFrame("add", addOne, pThing.Get()), "80");
    ReflectedFunction* pAdd = m_pThingClass->GetFunction("add");
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddNumber(1);
    {
        CNativeState state(&m_Scripting, pArguments.Get());
        EXPECT_FALSE(pAdd->Call(&state, 1));
        EXPECT_STREQ(GetLastErrorText(), "'this' is null");
        EXPECT_TRUE(state.HasError());
    }
    {
        CNativeState state(&m_Scripting, pArguments.Get());
        state.SetThis(pOther.Get());
        EXPECT_FALSE(pAdd->Call(&state, 1));
        EXPECT_STREQ(GetLastErrorText(), "Thing expected for 'this'");
    }
}

// What bridges do: plain values inline in the call, the result read back from it.
TEST_F(NativeBinder_, BridgeCallsReadInlineValuesBeyondTheInlineRoom)
{
    ReflectedFunction* pCount = m_Scripting.m_Global.GetFunction("countRest");
    CNativeCall call(&m_Scripting, nullptr);
    for (int32_t i = 0; i < 12; ++i)
        call.AddPlain<CArgumentInteger>(i);
    call.AddValue(new CArgumentString("owned"));
    ASSERT_TRUE(pCount->m_Function.CallTyped(call, pCount->m_pData));
    EXPECT_EQ(Text(call.GetResult()), "120");
    EXPECT_EQ(Text(call.Get(12)), "owned");
    EXPECT_EQ(call.Get(13), nullptr);
}

TEST_F(NativeBinder_, RegistrationKeepsTheMaskAndRecordsTheResultType)
{
    struct tCase
    {
        const char* m_szFunction;
        const char* m_szMask;
        uint8_t m_ResultType;
        bool m_bTakesRest;
    } rgCases[] = {
        {"sum", "fif", ARGUMENT_FLOAT, false},
        {"flags", "b|bi", ARGUMENT_INTEGER, false},
        {"isNull", "x", ARGUMENT_BOOLEAN, false},
        // Void, but it returns through the frame's list: any kind.
        {"fails", "i", ARGUMENT_UNDEFINED, false},
        {"pick", "x", ARGUMENT_OBJECT, false},
        {"twice", "x", ARGUMENT_ARRAY, false},
        {"countRest", "i*", ARGUMENT_INTEGER, true},
    };
    for (const tCase& test : rgCases)
    {
        ReflectedFunction* pFunction = m_Scripting.m_Global.GetFunction(test.m_szFunction);
        ASSERT_NE(pFunction, nullptr);
        EXPECT_STREQ(pFunction->m_Function.GetMask(), test.m_szMask);
        EXPECT_EQ(pFunction->m_Function.GetResultType(), test.m_ResultType) << test.m_szFunction;
        EXPECT_EQ(pFunction->m_Function.TakesRest(), test.m_bTakesRest) << test.m_szFunction;
        EXPECT_TRUE(pFunction->m_Function.IsTyped());
    }
}

// Tools name the class of returned objects: an object or an array of them gives the class its
// native type is bound to; other results and unbound types give none.
TEST_F(NativeBinder_, ObjectResultsRecordTheirClass)
{
    struct tCase
    {
        const char* m_szFunction;
        ReflectedClass* m_pClass;
    } rgCases[] = {
        {"pick", m_pThingClass},
        {"twice", m_pThingClass},
        {"sum", nullptr},
        {"fails", nullptr},
    };
    for (const tCase& test : rgCases)
    {
        const ScriptFunction& function = m_Scripting.m_Global.GetFunction(test.m_szFunction)->m_Function;
        EXPECT_EQ(Binder::GetResultClass(&m_Scripting, function), test.m_pClass) << test.m_szFunction;
    }
    CScripting other;
    EXPECT_EQ(Binder::GetResultClass(&other, m_Scripting.m_Global.GetFunction("pick")->m_Function), nullptr);
}

TEST_F(NativeBinder_, ObjectResultsAreObjectsNilOrArrays)
{
    Strong<CThing> pThing = Strong<CThing>::Adopt(new CThing(m_pThingClass));
    auto withThing = [&](CArgumentArray& a) { a.AddObject(pThing.Get()); };
    EXPECT_EQ(CallThroughFrame("pick", withThing), "instance");
    EXPECT_EQ(CallThroughFrame("pick", [](CArgumentArray& a) { a.AddNull(); }), "null");

    ReflectedFunction* pTwice = m_Scripting.m_Global.GetFunction("twice");
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    withThing(*pArguments);
    CNativeState state(&m_Scripting, pArguments.Get());
    ASSERT_TRUE(pTwice->Call(&state, 1));
    auto* pArray = static_cast<CArgumentArray*>(state.GetReturnArgument());
    ASSERT_EQ(pArray->GetType(), ARGUMENT_ARRAY);
    ASSERT_EQ(pArray->GetCount(), 3u);
    EXPECT_EQ(pArray->Get(0)->ToObject(), pThing.Get());
    EXPECT_TRUE(pArray->Get(1)->IsNull());
    EXPECT_EQ(pArray->Get(2)->ToObject(), pThing.Get());
}

// Lookups by name go through the index: the first function of a name is kept, the last class.
TEST_F(NativeBinder_, NameIndexKeepsFirstFunctionAndLastClass)
{
    ReflectedNamespace root("root");
    ReflectedFunction* pFirst = root.Bind<&Sum>("twice", "fif");
    root.Bind<&Low>("twice", "i");
    EXPECT_EQ(root.GetFunction("twice"), pFirst);
    root.NewClass("Twice");
    ReflectedClass* pLater = root.NewClass("Twice");
    EXPECT_EQ(root.GetClass("Twice"), pLater);
    EXPECT_EQ(root.GetFunction("Twice"), nullptr);
}
