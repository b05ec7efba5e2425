// The reflection registry, masks, the native call frame's checks with their exact texts,
// construction and the reflection-namespace functions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/ArgumentKinds.h"
#include "Engine/ArgumentMap.h"
#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/Scripting.h"

using namespace Corvane3D;

namespace {

using Arguments = Strong<CArgumentArray>;

Arguments MakeArguments(const std::function<void(CArgumentArray&)>& fill)
{
    Arguments pArguments = Arguments::Adopt(new CArgumentArray);
    fill(*pArguments);
    return pArguments;
}

class Reflection_ : public ::testing::Test
{
protected:
    void SetUp() override { m_Context.MakeCurrent(); }
    Context m_Context;
    CScripting m_Scripting;
};

} // namespace

// ---- registry ----

TEST_F(Reflection_, NamespacesAreFoundOrCreatedOnce)
{
    ReflectedNamespace root("global");
    ReflectedNamespace* pFirst = root.AddNamespace("game");
    ReflectedNamespace* pAgain = root.AddNamespace("game");
    EXPECT_EQ(pFirst, pAgain);
    EXPECT_STREQ(GetLastErrorText(), "");
    EXPECT_EQ(root.GetNamespace("game"), pFirst);
    EXPECT_EQ(root.GetNamespace("Game"), nullptr); // case-sensitive
    EXPECT_STREQ(GetLastErrorText(), "Namespace Game not found.");
    EXPECT_EQ(root.GetProperty("missing"), nullptr);
    EXPECT_STREQ(GetLastErrorText(), "Property missing not found.");
}

TEST_F(Reflection_, WellKnownClassesFollowTheLastExactName)
{
    ReflectedNamespace root("global");
    ReflectedClass* pFirst = root.NewClass("Vec3");
    ReflectedClass* pSecond = root.NewClass("Vec3");
    root.NewClass("Vec3Extra");
    ReflectedClass* pStream = root.NewClass("Stream");
    EXPECT_NE(pFirst, pSecond);
    EXPECT_EQ(root.m_Classes.size(), 4u);
    EXPECT_EQ(root.m_pVector3DClass, pSecond);
    EXPECT_EQ(root.m_pStreamClass, pStream);
    EXPECT_EQ(root.m_pVector2DClass, nullptr);
    EXPECT_EQ(root.m_pMatrix4x4Class, nullptr);
}

namespace {
bool NoOp(CNativeState*, int32_t, void*) { return true; }
} // namespace

TEST_F(Reflection_, PropertiesAreFoundThroughParentsAndChildrenHideThem)
{
    ReflectedClass parent("Parent", nullptr);
    ReflectedClass child("Child", &parent);
    ReflectedProperty* pParentName = parent.AddProperty(nullptr, "name", ARGUMENT_STRING, NoOp, NoOp);
    ReflectedProperty* pParentId = parent.AddProperty(nullptr, "id", ARGUMENT_INTEGER, NoOp, nullptr);
    ReflectedProperty* pChildName = child.AddProperty(nullptr, "name", ARGUMENT_STRING, NoOp, nullptr);
    EXPECT_EQ(child.GetProperty("id"), pParentId);
    EXPECT_EQ(child.GetProperty("name"), pChildName);
    EXPECT_EQ(parent.GetProperty("name"), pParentName);
    EXPECT_EQ(child.GetProperty("nothing"), nullptr);
    EXPECT_STREQ(GetLastErrorText(), "Property nothing not found.");
    EXPECT_TRUE(pParentId->IsReadOnly());
    EXPECT_FALSE(pParentName->IsReadOnly());
    EXPECT_STREQ(pParentName->m_Getter.GetMask(), "t");
    EXPECT_TRUE(child.IsA(&parent));
    EXPECT_FALSE(parent.IsA(&child));
}

TEST(Masks, RequiredArgumentCounts)
{
    const struct
    {
        const char* m_szMask;
        int32_t m_iRequired;
    } cases[] = {
        {"tfff", 3}, {"iii|i", 3}, {"txx*", 2}, {"s|x*", 1}, {"", 0}, {"t", 0}, {"z*", 1}, {"sc|b", 2}, {nullptr, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mask::GetRequiredArgumentCount(c.m_szMask), c.m_iRequired) << (c.m_szMask ? c.m_szMask : "null");
}

namespace {
std::vector<std::string> g_DestroyedSlots;
void RecordSlot(void** ppValue) { g_DestroyedSlots.push_back(static_cast<const char*>(*ppValue)); }
} // namespace

TEST_F(Reflection_, UserDataSlotsAreBoundedAndClearedInOrder)
{
    bool bAsserts = g_bShowAsserts;
    g_bShowAsserts = false;
    g_DestroyedSlots.clear();
    static const char* const rgszNames[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
        "o", "p"};
    {
        ReflectedClass klass("Thing", nullptr);
        for (uint32_t i = 0; i < 16; ++i)
        {
            void** ppValue = klass.m_UserData.AddUserData(100 + i, RecordSlot);
            ASSERT_NE(ppValue, nullptr);
            *ppValue = const_cast<char*>(rgszNames[i]);
        }
        EXPECT_EQ(klass.m_UserData.AddUserData(999, RecordSlot), nullptr);
        EXPECT_EQ(*klass.m_UserData.GetUserData(103), rgszNames[3]);
        EXPECT_EQ(klass.m_UserData.GetUserData(999), nullptr);
    }
    g_bShowAsserts = bAsserts;
    ASSERT_EQ(g_DestroyedSlots.size(), 16u);
    EXPECT_EQ(g_DestroyedSlots.front(), "a");
    EXPECT_EQ(g_DestroyedSlots.back(), "p");
}

TEST_F(Reflection_, AFunctionWithoutCallbackCannotBeCalled)
{
    ScriptFunction empty("nothing", "", nullptr);
    CNativeState state(&m_Scripting, nullptr);
    EXPECT_FALSE(empty.Call(&state, 0, nullptr));
    EXPECT_STREQ(GetLastErrorText(), "Cannot call nothing");

    ScriptFunction moved(std::move(empty));
    EXPECT_STREQ(moved.GetName(), "nothing");
    EXPECT_FALSE(empty.HasName());
}

// ---- argument checks ----

namespace {

struct tCheckCase
{
    const char* m_szCheck;
    std::function<void(CArgumentArray&)> m_Fill;
    bool m_bAccepted;
    const char* m_szError;
};

// Runs one named check on argument 0 (or 1 where the case places it there).
bool RunCheck(CScripting& scripting, const char* szCheck, CNativeState& state)
{
    std::string check = szCheck;
    if (check == "boolean")
    {
        bool b;
        return state.CheckBoolean(0, b);
    }
    if (check == "string")
        return state.CheckString(0) != nullptr;
    if (check == "number")
    {
        double d;
        return state.CheckNumber(0, d);
    }
    if (check == "int32")
    {
        int32_t i;
        return state.CheckNumber(0, i);
    }
    if (check == "function")
        return state.CheckFunction(0) != nullptr;
    if (check == "referenceable")
        return state.CheckReferenceable(0) != nullptr;
    if (check == "vector2")
    {
        tVector2D v;
        return state.CheckVector2D(0, v);
    }
    if (check == "vector3")
    {
        tVector3D v;
        return state.CheckVector3D(0, v);
    }
    if (check == "matrix")
    {
        tMatrix4x4 m;
        return state.CheckMatrix4x4(0, m);
    }
    if (check == "second-int")
    {
        int32_t i;
        return state.CheckNumber(1, i);
    }
    ADD_FAILURE() << "unknown check " << check;
    return false;
}

void AddNumbers(CArgumentArray& array, std::initializer_list<float> values)
{
    CArgumentArray* pList = new CArgumentArray;
    for (float f : values)
        pList->AddNumber(f);
    array.Append(pList);
}

} // namespace

TEST_F(Reflection_, ArgumentChecksAcceptTheirKindsAndNameTheRest)
{
    Strong<CBaseObject> object = Strong<CBaseObject>::Adopt(new CBaseObject);
    const tCheckCase cases[] = {
        {"boolean", [](CArgumentArray& a) { a.AddBoolean(false); }, true, ""},
        {"boolean", [](CArgumentArray& a) { a.AddNumber(int32_t(1)); }, false, "Expected boolean for argument 1"},
        {"string", [](CArgumentArray& a) { a.AddString("x"); }, true, ""},
        {"string", [](CArgumentArray& a) { a.AddNumber(int32_t(1)); }, false, "Expected string for argument 1"},
        {"number", [](CArgumentArray& a) { a.AddNumber(int32_t(1)); }, true, ""},
        {"number", [](CArgumentArray& a) { a.AddNumber(1.5f); }, true, ""},
        {"number", [](CArgumentArray& a) { a.AddNumber(int64_t(1) << 40); }, true, ""},
        {"number", [](CArgumentArray& a) { a.AddNumber(2.5); }, true, ""},
        {"number", [](CArgumentArray& a) { a.AddString("1"); }, false, "Expected number for argument 1"},
        {"int32", [](CArgumentArray& a) { a.AddNumber(2.9); }, true, ""},
        {"int32", [](CArgumentArray& a) { a.AddBoolean(true); }, false, "Expected integer for argument 1"},
        {"int32", [](CArgumentArray& a) {}, false, "Expected integer for argument 1"},
        {"int32", [](CArgumentArray& a) { a.AddNull(); }, false, "Expected integer for argument 1"},
        {"second-int", [](CArgumentArray& a) { a.AddNumber(int32_t(1)); }, false, "Expected integer for argument 2"},
        {"function", [](CArgumentArray& a) { a.Append(new CArgumentFunction); }, false,
            "Expected Function for argument 1"},
        {"function", [](CArgumentArray& a) { a.AddString("f"); }, false, "Expected Function for argument 1"},
        {"referenceable", [&](CArgumentArray& a) { a.AddObject(object.Get()); }, true, ""},
        {"referenceable", [](CArgumentArray& a) { a.AddNull(); }, false, "Expected Instance for argument 1"},
        {"vector2", [](CArgumentArray& a) { a.AddVector2D({1, 2}); }, true, ""},
        {"vector2", [](CArgumentArray& a) { AddNumbers(a, {1, 2}); }, true, ""},
        {"vector2", [](CArgumentArray& a) { AddNumbers(a, {1, 2, 3}); }, false, "Expected Vector2D for argument 1"},
        {"vector3", [](CArgumentArray& a) { AddNumbers(a, {1, 2, 3}); }, true, ""},
        {"vector3", [](CArgumentArray& a) { AddNumbers(a, {1, 2}); }, false, "Expected Vector3D for argument 1"},
        {"vector3", [](CArgumentArray& a) { AddNumbers(a, {1, 2, 3, 4}); }, false,
            "Expected Vector3D for argument 1"},
        {"vector3",
            [](CArgumentArray& a) {
                CArgumentArray* pList = new CArgumentArray;
                pList->AddNumber(1.0f);
                pList->AddString("2");
                pList->AddNumber(3.0f);
                a.Append(pList);
            },
            false, "Expected Vector3D for argument 1"},
        {"vector3", [](CArgumentArray& a) { a.AddVector2D({1, 2}); }, false, "Expected Vector3D for argument 1"},
        {"matrix", [](CArgumentArray& a) { a.AddMatrix4x4({}); }, true, ""},
        {"matrix", [](CArgumentArray& a) { AddNumbers(a, {1, 2, 3}); }, false, "Expected Matrix4x4 for argument 1"},
    };
    for (const tCheckCase& c : cases)
    {
        Arguments pArguments = MakeArguments(c.m_Fill);
        CNativeState state(&m_Scripting, pArguments.Get());
        bool bAccepted = RunCheck(m_Scripting, c.m_szCheck, state);
        EXPECT_EQ(bAccepted, c.m_bAccepted) << c.m_szCheck << " " << c.m_szError;
        EXPECT_EQ(state.HasError(), !c.m_bAccepted) << c.m_szCheck;
        if (!c.m_bAccepted)
            EXPECT_STREQ(GetLastErrorText(), c.m_szError);
    }
}

TEST_F(Reflection_, NumbersConvertIntoEveryWidth)
{
    Arguments pArguments = MakeArguments([](CArgumentArray& a) {
        a.AddNumber(-2.9);
        a.AddNumber(int32_t(0x1234));
    });
    CNativeState state(&m_Scripting, pArguments.Get());
    int32_t iValue = 0;
    uint8_t uByte = 0;
    EXPECT_TRUE(state.CheckNumber(0, iValue));
    EXPECT_EQ(iValue, -2);
    EXPECT_TRUE(state.CheckNumber(1, uByte));
    EXPECT_EQ(uByte, 0x34);
}

TEST_F(Reflection_, ClassChecksHonourParentsAndAllowNull)
{
    ReflectedClass* pBase = m_Scripting.m_Global.NewClass("Base");
    ReflectedClass* pDerived = m_Scripting.m_Global.NewClass("Derived", pBase);
    ReflectedClass* pOther = m_Scripting.m_Global.NewClass("Other");
    Strong<CBaseObject> object = Strong<CBaseObject>::Adopt(new CBaseObject);
    object->SetReflectedClass(pDerived);
    Arguments pArguments = MakeArguments([&](CArgumentArray& a) {
        a.AddObject(object.Get());
        a.AddNull();
        a.AddUndefined();
    });
    CNativeState state(&m_Scripting, pArguments.Get());
    CBaseObject* pFound = nullptr;
    EXPECT_TRUE(state.CheckClass(pBase, 0, false, &pFound));
    EXPECT_EQ(pFound, object.Get());
    EXPECT_FALSE(state.CheckClass(pOther, 0, false, &pFound));
    EXPECT_STREQ(GetLastErrorText(), "Expected Other for argument 1");
    EXPECT_TRUE(state.CheckClass(pBase, 1, true, &pFound));
    EXPECT_EQ(pFound, nullptr);
    EXPECT_TRUE(state.CheckClass(pBase, 2, true, &pFound));
    EXPECT_FALSE(state.CheckClass(pBase, 2, false, &pFound));
    EXPECT_STREQ(GetLastErrorText(), "Expected Base for argument 3");
    EXPECT_FALSE(state.CheckClass(pBase, 3, true, &pFound)); // missing is not null
}

TEST_F(Reflection_, ThisIsCheckedAgainstTheRequestedClass)
{
    ReflectedClass* pBase = m_Scripting.m_Global.NewClass("Base");
    ReflectedClass* pOther = m_Scripting.m_Global.NewClass("Other");
    Strong<CBaseObject> object = Strong<CBaseObject>::Adopt(new CBaseObject);
    object->SetReflectedClass(pBase);

    CNativeState state(&m_Scripting, nullptr);
    CBaseObject* pThis = nullptr;
    EXPECT_FALSE(state.GetThis(pBase, &pThis));
    EXPECT_STREQ(GetLastErrorText(), "'this' is null");
    state.SetThis(object.Get());
    EXPECT_TRUE(state.GetThis(pBase, &pThis));
    EXPECT_EQ(pThis, object.Get());
    EXPECT_FALSE(state.GetThis(pOther, &pThis));
    EXPECT_STREQ(GetLastErrorText(), "Other expected for 'this'");

    bool bAsserts = g_bShowAsserts;
    g_bShowAsserts = false;
    object->SetReflectedClass(nullptr);
    EXPECT_FALSE(state.GetThis(pBase, &pThis));
    EXPECT_STREQ(GetLastErrorText(), "Base expected for 'this'");
    EXPECT_TRUE(state.GetThis(nullptr, &pThis));
    g_bShowAsserts = bAsserts;
}

TEST_F(Reflection_, StreamsAreCheckedOpenAndReturnedAsObjects)
{
    CNativeState producer(&m_Scripting, nullptr);
    producer.ReturnStream(nullptr); // a closed stream
    Arguments pArguments = MakeArguments([&](CArgumentArray& a) {
        a.Add(producer.GetReturnArgument());
        a.AddString("not a stream");
    });
    CNativeState state(&m_Scripting, pArguments.Get());
    EXPECT_EQ(state.CheckStream(0), nullptr);
    EXPECT_STREQ(GetLastErrorText(), "Stream closed");
    EXPECT_EQ(state.CheckStream(1), nullptr);
    EXPECT_STREQ(GetLastErrorText(), "Expected Stream for argument 2");
}

TEST_F(Reflection_, ErrorTextsAreCutNotOverrun)
{
    CNativeState state(&m_Scripting, nullptr);
    std::string huge(10000, 'e');
    EXPECT_FALSE(state.Error("%s", huge.c_str()));
    EXPECT_TRUE(state.HasError());
    EXPECT_EQ(std::string(GetLastErrorText()).size(), 1023u);
}

// ---- construction and the reflection namespace ----

namespace {

bool ReturnsNothing(CNativeState*, int32_t, void*) { return true; }
bool ReturnsNumber(CNativeState* pState, int32_t, void*)
{
    pState->m_RVal.AddNumber(int32_t(1));
    return true;
}
bool ReturnsNullObject(CNativeState* pState, int32_t, void*)
{
    pState->m_RVal.Append(new CArgumentObject(nullptr));
    return true;
}
bool Fails(CNativeState* pState, int32_t, void*) { return pState->Error("constructor refused"); }

} // namespace

TEST_F(Reflection_, ConstructReportsEveryWayAConstructorCanFail)
{
    const struct
    {
        NativeFunction m_pConstructor;
        const char* m_szError;
    } cases[] = {
        {nullptr, "Class is not constructable"},
        {ReturnsNothing, "Constructor didn't return anything"},
        {ReturnsNumber, "Constructor didn't return object"},
        {ReturnsNullObject, "Constructor returned null"},
        {Fails, "constructor refused"},
    };
    for (const auto& c : cases)
    {
        ReflectedClass klass("Thing", nullptr);
        if (c.m_pConstructor)
            klass.RegisterConstructor("t", c.m_pConstructor, nullptr);
        EXPECT_EQ(Reflection::Construct(&m_Scripting, &klass), nullptr);
        EXPECT_STREQ(GetLastErrorText(), c.m_szError);
    }
}

TEST_F(Reflection_, VectorsAndMatricesCrossAsValuesAndBoxBack)
{
    Arguments pValues = MakeArguments([](CArgumentArray& a) {
        a.AddVector2D({1, 2});
        a.AddVector3D({1, 2, 3});
        tMatrix4x4 matrix;
        matrix.m[5] = 7;
        a.AddMatrix4x4(matrix);
    });
    for (size_t i = 0; i < pValues->GetCount(); ++i)
    {
        Strong<CBaseObject> boxed = Strong<CBaseObject>::Adopt(Reflection::Box(&m_Scripting, pValues->Get(i)));
        ASSERT_TRUE(boxed);
        Strong<CArgument> back = Strong<CArgument>::Adopt(Reflection::ToArgument(boxed.Get(), &m_Scripting));
        EXPECT_EQ(back->GetType(), pValues->Get(i)->GetType());
    }
    Strong<CBaseObject> plain = Strong<CBaseObject>::Adopt(new CBaseObject);
    Strong<CArgument> object = Strong<CArgument>::Adopt(Reflection::ToArgument(plain.Get(), &m_Scripting));
    EXPECT_EQ(object->GetType(), ARGUMENT_OBJECT);
}

TEST_F(Reflection_, ReflectionFunctionsRefuseWhatTheyCannotHandle)
{
    ReflectedNamespace* pReflection = m_Scripting.m_pReflectionNamespace;
    ReflectedClass* pPlain = m_Scripting.m_Global.NewClass("Plain");
    Strong<CBaseObject> first = Strong<CBaseObject>::Adopt(new CBaseObject);
    Strong<CBaseObject> second = Strong<CBaseObject>::Adopt(new CBaseObject);
    Strong<CBaseObject> classless = Strong<CBaseObject>::Adopt(new CBaseObject);
    first->SetReflectedClass(pPlain);
    second->SetReflectedClass(pPlain);

    const struct
    {
        const char* m_szFunction;
        std::function<void(CArgumentArray&)> m_Fill;
        const char* m_szError;
    } cases[] = {
        {"clone", [](CArgumentArray& a) { a.AddNumber(int32_t(5)); }, "Expected Object for argument 1"},
        {"clone", [&](CArgumentArray& a) { a.AddObject(classless.Get()); }, "Class not part of reflection"},
        {"clone", [&](CArgumentArray& a) { a.AddObject(first.Get()); }, "Class is not cloneable"},
        {"move", [&](CArgumentArray& a) { a.AddObject(first.Get()); }, "Expected Object for argument 2"},
        {"move",
            [&](CArgumentArray& a) {
                a.AddObject(first.Get());
                a.AddObject(first.Get());
            },
            "Cannot move to same place"},
        {"move",
            [&](CArgumentArray& a) {
                a.AddObject(first.Get());
                a.AddObject(second.Get());
            },
            "Class is not movable"},
        {"tostring", [&](CArgumentArray& a) { a.AddObject(first.Get()); }, "Class doesn't implement ToString"},
        {"tostring", [](CArgumentArray& a) { a.AddString("text"); }, "Expected Object for argument 1"},
    };
    for (const auto& c : cases)
    {
        Arguments pArguments = MakeArguments(c.m_Fill);
        CNativeState state(&m_Scripting, pArguments.Get());
        ReflectedFunction* pFunction = pReflection->GetFunction(c.m_szFunction);
        ASSERT_NE(pFunction, nullptr) << c.m_szFunction;
        EXPECT_FALSE(pFunction->Call(&state, static_cast<int32_t>(pArguments->GetCount()))) << c.m_szFunction;
        EXPECT_STREQ(GetLastErrorText(), c.m_szError) << c.m_szFunction;
    }
}

namespace {

bool CloneThing(CNativeState* pState, int32_t, void* pData)
{
    CBaseObject* pThis = nullptr;
    if (!pState->GetThis(static_cast<ReflectedClass*>(pData), &pThis))
        return false;
    Strong<CBaseObject> pCopy = Strong<CBaseObject>::Adopt(new CBaseObject);
    pCopy->SetReflectedClass(pThis->GetReflectedClass());
    pState->m_RVal.AddObject(pCopy.Get());
    return true;
}

bool ThingToString(CNativeState* pState, int32_t, void*)
{
    pState->m_RVal.AddString("a\0b", 3);
    return true;
}

bool MoveThing(CNativeState* pState, int32_t iCount, void*)
{
    return iCount == 1 ? true : pState->Error("move wants one argument");
}

} // namespace

TEST_F(Reflection_, ReflectionFunctionsRunTheClassHooks)
{
    ReflectedNamespace* pReflection = m_Scripting.m_pReflectionNamespace;
    ReflectedClass* pThing = m_Scripting.m_Global.NewClass("Thing");
    pThing->RegisterClone(CloneThing, pThing);
    pThing->RegisterToString(ThingToString, nullptr);
    pThing->RegisterMove(MoveThing, nullptr);
    Strong<CBaseObject> first = Strong<CBaseObject>::Adopt(new CBaseObject);
    Strong<CBaseObject> second = Strong<CBaseObject>::Adopt(new CBaseObject);
    first->SetReflectedClass(pThing);
    second->SetReflectedClass(pThing);

    Arguments pOne = MakeArguments([&](CArgumentArray& a) { a.AddObject(first.Get()); });
    CNativeState cloneState(&m_Scripting, pOne.Get());
    ASSERT_TRUE(pReflection->GetFunction("clone")->Call(&cloneState, 1));
    CBaseObject* pClone = cloneState.GetReturnArgument()->ToObject();
    EXPECT_NE(pClone, first.Get());
    EXPECT_EQ(pClone->GetReflectedClass(), pThing);

    CNativeState textState(&m_Scripting, pOne.Get());
    ASSERT_TRUE(pReflection->GetFunction("tostring")->Call(&textState, 1));
    size_t length = 0;
    textState.GetReturnArgument()->ToString(&length);
    EXPECT_EQ(length, 3u); // copied at its full length

    Arguments pTwo = MakeArguments([&](CArgumentArray& a) {
        a.AddObject(first.Get());
        a.AddObject(second.Get());
    });
    CNativeState moveState(&m_Scripting, pTwo.Get());
    ASSERT_TRUE(pReflection->GetFunction("move")->Call(&moveState, 2));
    EXPECT_TRUE(moveState.GetReturnArgument()->ToBoolean());
}
