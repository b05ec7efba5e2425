// XmlDocument and XmlElement driven through their natives, as every engine drives them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/ArgumentKinds.h"
#include "Engine/ArgumentMap.h"
#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/ScriptLibrary.h"
#include "Engine/Scripting.h"
#include "Scripting/XmlInterface.h"

using namespace Corvane3D;

namespace {

class XmlInterface : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Context.MakeCurrent();
        m_Xml.RegisterFunctions(&m_Scripting);
    }

    // Calls a method or property getter on pThis; the first result, or null after an error.
    Strong<CArgument> Call(CBaseObject* pThis, const char* szMember, CArgumentArray* pArguments = nullptr)
    {
        m_bLastOk = false;
        ReflectedClass* pClass = pThis->GetReflectedClass();
        CNativeState state(&m_Scripting, pArguments);
        state.SetThis(pThis);
        int32_t iCount = pArguments ? static_cast<int32_t>(pArguments->GetCount()) : 0;
        if (ReflectedFunction* pFunction = pClass->GetFunction(szMember))
            m_bLastOk = pFunction->Call(&state, iCount);
        else if (ReflectedProperty* pProperty = pClass->GetProperty(szMember))
            m_bLastOk = pProperty->Get(&state);
        else
            ADD_FAILURE() << "no member " << szMember;
        if (!m_bLastOk)
            return nullptr;
        return Strong<CArgument>(state.GetReturnArgument());
    }

    Strong<CArgument> CallWithString(CBaseObject* pThis, const char* szMember, const char* szText)
    {
        Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        pArguments->AddString(szText);
        return Call(pThis, szMember, pArguments.Get());
    }

    Strong<CBaseObject> Construct(ReflectedClass* pClass)
    {
        return Strong<CBaseObject>::Adopt(Reflection::Construct(&m_Scripting, pClass));
    }

    // A document loaded from text; the load's result in m_bLoaded.
    Strong<CBaseObject> Load(const std::string& text)
    {
        Strong<CBaseObject> pDocument = Construct(m_Xml.m_pDocumentClass);
        std::string copy = text;
        Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(nullptr, copy.data(), copy.size(), CMemoryStream::ACCESS_READ));
        Strong<CScriptStream> pScriptStream =
            Strong<CScriptStream>::Adopt(new CScriptStream(m_Scripting.m_Global.m_pStreamClass, pStream.Get()));
        Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        pArguments->AddObject(pScriptStream.Get());
        Strong<CArgument> result = Call(pDocument.Get(), "load", pArguments.Get());
        m_bLoaded = result && result->ToBoolean();
        pScriptStream->Close();
        return pDocument;
    }

    std::string Name(CBaseObject* pElement) { return Call(pElement, "name")->ToString(); }

    CBaseObject* Child(CBaseObject* pElement, size_t index)
    {
        Strong<CArgument> children = Call(pElement, "children");
        CArgument* pChild = static_cast<CArgumentArray*>(children.Get())->Get(index);
        return pChild ? pChild->ToObject() : nullptr;
    }

    Context m_Context;
    CScripting m_Scripting;
    CXmlInterface m_Xml;
    bool m_bLastOk = false;
    bool m_bLoaded = false;
};

} // namespace

TEST_F(XmlInterface, NewElementsAndDocumentsAreEmpty)
{
    Strong<CBaseObject> pElement = Construct(m_Xml.m_pElementClass);
    ASSERT_TRUE(pElement);
    EXPECT_EQ(Name(pElement.Get()), "");
    EXPECT_STREQ(Call(pElement.Get(), "text")->ToString(), "");
    EXPECT_EQ(static_cast<CArgumentMap*>(Call(pElement.Get(), "attributes").Get())->GetCount(), 0u);
    int64_t iCount = -1;
    EXPECT_TRUE(Call(pElement.Get(), "childrenCount")->ToNumber(iCount));
    EXPECT_EQ(iCount, 0);
    EXPECT_EQ(static_cast<CArgumentArray*>(Call(pElement.Get(), "children").Get())->GetCount(), 0u);
    EXPECT_TRUE(Call(pElement.Get(), "parent")->IsNull());

    Strong<CBaseObject> pDocument = Construct(m_Xml.m_pDocumentClass);
    EXPECT_TRUE(Call(pDocument.Get(), "rootElement")->IsNull());
}

TEST_F(XmlInterface, ATreeIsPresentedOnceInDocumentOrder)
{
    Strong<CBaseObject> pDocument = Load("<a x='1'><b/><c>text</c></a>");
    ASSERT_TRUE(m_bLoaded);
    CBaseObject* pRoot = Call(pDocument.Get(), "rootElement")->ToObject();
    EXPECT_EQ(Name(pRoot), "a");
    int64_t iCount = 0;
    Call(pRoot, "childrenCount")->ToNumber(iCount);
    EXPECT_EQ(iCount, 2);
    EXPECT_EQ(Name(Child(pRoot, 0)), "b");
    EXPECT_EQ(Name(Child(pRoot, 1)), "c");
    EXPECT_STREQ(Call(Child(pRoot, 1), "text")->ToString(), "text");
    EXPECT_EQ(Call(Child(pRoot, 0), "parent")->ToObject(), pRoot);
    EXPECT_EQ(Child(pRoot, 0), Child(pRoot, 0)); // the same objects every time
}

TEST_F(XmlInterface, AttributeGettersReadTheirForms)
{
    Strong<CBaseObject> pDocument =
        Load("<a Name='n' i1='12abc' i2='abc' i3=' -7' i4='4294967297' f='1.5' t='TRUE' y='yes' z='0' one='1'/>");
    ASSERT_TRUE(m_bLoaded);
    CBaseObject* pRoot = Call(pDocument.Get(), "rootElement")->ToObject();

    const struct
    {
        const char* m_szGetter;
        const char* m_szName;
        const char* m_szExpected; // null: fails with the missing-attribute text
    } cases[] = {
        {"getStringAttribute", "Name", "n"},
        {"getStringAttribute", "name", nullptr},
        {"getIntegerAttribute", "i1", "12"},
        {"getIntegerAttribute", "i2", "0"},
        {"getIntegerAttribute", "i3", "-7"},
        {"getIntegerAttribute", "i4", "1"},
        {"getFloatAttribute", "f", "1.5"},
        {"getBoolAttribute", "t", nullptr},
        {"getBoolAttribute", "y", nullptr},
        {"getBoolAttribute", "z", "false"},
        {"getBoolAttribute", "one", "true"},
        {"getIntegerAttribute", "missing", nullptr},
    };
    for (const auto& c : cases)
    {
        Strong<CArgument> result = CallWithString(pRoot, c.m_szGetter, c.m_szName);
        if (!c.m_szExpected)
        {
            EXPECT_FALSE(m_bLastOk) << c.m_szName;
            EXPECT_EQ(std::string(GetLastErrorText()), std::string("attribute ") + c.m_szName + " doesn't exist");
            continue;
        }
        ASSERT_TRUE(m_bLastOk) << c.m_szName << ": " << GetLastErrorText();
        std::string text;
        if (result->IsString())
            text = result->ToString();
        else if (result->IsBoolean())
            text = result->ToBoolean() ? "true" : "false";
        else if (result->GetType() == ARGUMENT_FLOAT)
        {
            float f = 0;
            result->ToNumber(f);
            text = f == 1.5f ? "1.5" : std::to_string(f);
        }
        else
        {
            int32_t i = 0;
            result->ToNumber(i);
            text = std::to_string(i);
        }
        EXPECT_EQ(text, c.m_szExpected) << c.m_szGetter << " " << c.m_szName;
    }

    Strong<CArgumentArray> pNumber = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pNumber->AddNumber(int32_t(3));
    EXPECT_FALSE(Call(pRoot, "getStringAttribute", pNumber.Get()));
    EXPECT_STREQ(GetLastErrorText(), "Expected string for argument 1");
}

TEST_F(XmlInterface, ClearLeavesHeldChildrenUsable)
{
    Strong<CBaseObject> pDocument = Load("<a><b k='v'><deep/></b><c/></a>");
    CBaseObject* pRoot = Call(pDocument.Get(), "rootElement")->ToObject();
    Strong<CBaseObject> pHeld(Child(pRoot, 0));
    Call(pRoot, "clear");
    EXPECT_TRUE(m_bLastOk);
    int64_t iCount = -1;
    Call(pRoot, "childrenCount")->ToNumber(iCount);
    EXPECT_EQ(iCount, 0);
    EXPECT_EQ(Name(pHeld.Get()), "b");
    EXPECT_STREQ(CallWithString(pHeld.Get(), "getStringAttribute", "k")->ToString(), "v");
    Call(pHeld.Get(), "childrenCount")->ToNumber(iCount);
    EXPECT_EQ(iCount, 0);
}

TEST_F(XmlInterface, ASecondLoadReplacesTheRootAndKeepsHeldTreesIntact)
{
    Strong<CBaseObject> pDocument = Load("<first><kept><leaf/></kept></first>");
    Strong<CBaseObject> pOldRoot(Call(pDocument.Get(), "rootElement")->ToObject());
    Strong<CBaseObject> pDeepHeld(Child(Child(pOldRoot.Get(), 0), 0));

    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    std::string text = "<second/>";
    Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(nullptr, text.data(), text.size(), CMemoryStream::ACCESS_READ));
    Strong<CScriptStream> pScriptStream =
        Strong<CScriptStream>::Adopt(new CScriptStream(m_Scripting.m_Global.m_pStreamClass, pStream.Get()));
    pArguments->AddObject(pScriptStream.Get());
    EXPECT_TRUE(Call(pDocument.Get(), "load", pArguments.Get())->ToBoolean());
    pScriptStream->Close();
    EXPECT_EQ(Name(Call(pDocument.Get(), "rootElement")->ToObject()), "second");
    // The script still holds the old root: its whole subtree is there.
    EXPECT_EQ(Name(Child(pOldRoot.Get(), 0)), "kept");

    // Dropping it clears the tree; an element held deeper keeps its own data.
    pOldRoot.Reset();
    EXPECT_EQ(Name(pDeepHeld.Get()), "leaf");
    EXPECT_TRUE(Call(pDeepHeld.Get(), "parent")->IsNull());
}

TEST_F(XmlInterface, BadDocumentsAndStreamsAreRefused)
{
    Strong<CBaseObject> pDocument = Load("<good/>");
    ASSERT_TRUE(m_bLoaded);
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    std::string text = "this is not xml <<";
    Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(nullptr, text.data(), text.size(), CMemoryStream::ACCESS_READ));
    Strong<CScriptStream> pScriptStream =
        Strong<CScriptStream>::Adopt(new CScriptStream(m_Scripting.m_Global.m_pStreamClass, pStream.Get()));
    pArguments->AddObject(pScriptStream.Get());
    EXPECT_FALSE(Call(pDocument.Get(), "load", pArguments.Get())->ToBoolean());
    EXPECT_EQ(Name(Call(pDocument.Get(), "rootElement")->ToObject()), "good");

    pScriptStream->Close();
    EXPECT_FALSE(Call(pDocument.Get(), "load", pArguments.Get()));
    EXPECT_STREQ(GetLastErrorText(), "Stream closed");

    Strong<CArgumentArray> pNumber = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pNumber->AddNumber(int32_t(1));
    EXPECT_FALSE(Call(pDocument.Get(), "load", pNumber.Get()));
    EXPECT_STREQ(GetLastErrorText(), "Expected Stream for argument 1");

    // A method of one class called on the other.
    Strong<CBaseObject> pElement = Construct(m_Xml.m_pElementClass);
    CNativeState state(&m_Scripting, nullptr);
    state.SetThis(pElement.Get());
    EXPECT_FALSE(m_Xml.m_pDocumentClass->GetProperty("rootElement")->Get(&state));
    EXPECT_STREQ(GetLastErrorText(), "XmlDocument expected for 'this'");
}

TEST_F(XmlInterface, DeepDocumentsLoadAndFreeWithoutTrouble)
{
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "<e>";
    for (int i = 0; i < 60; ++i)
        text += "</e>";
    Strong<CBaseObject> pDocument = Load(text);
    // Either within the tree loader's depth limit or refused by it; never a crash.
    if (m_bLoaded)
        EXPECT_EQ(Name(Call(pDocument.Get(), "rootElement")->ToObject()), "e");
}

// Freeing a document, or clearing an element, takes time in proportion to its size: a script
// that loads a document with a few hundred thousand children cannot freeze the server when it
// lets go of it (this once took minutes; bench/ElementTreeBench measures it).
TEST_F(XmlInterface, ADocumentWithVeryManyChildrenIsFreed)
{
    std::string text = "<a>";
    for (int i = 0; i < 300000; ++i)
        text += "<b/>";
    text += "</a>";
    for (bool bClear : {false, true})
    {
        Strong<CBaseObject> pDocument = Load(text);
        ASSERT_TRUE(m_bLoaded);
        CBaseObject* pRoot = Call(pDocument.Get(), "rootElement")->ToObject();
        int64_t iCount = 0;
        Call(pRoot, "childrenCount")->ToNumber(iCount);
        EXPECT_EQ(iCount, 300000);
        if (bClear)
            Call(pRoot, "clear");
    }
}
