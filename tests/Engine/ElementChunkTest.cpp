// Element trees from XML text: names, text, attributes, lookups, and refusal of bad input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Assert.h"
#include "Engine/ElementChunk.h"
#include "Engine/MemoryStream.h"

using namespace Corvane3D;

namespace {

using ElementPtr = std::unique_ptr<CElementChunk>;

ElementPtr LoadText(const std::string& text)
{
    std::string copy = text;
    CMemoryStream* pStream = new CMemoryStream(nullptr, copy.data(), copy.size(), CMemoryStream::ACCESS_READ);
    ElementPtr pElement(CElementChunk::Load(pStream));
    pStream->Release();
    return pElement;
}

std::vector<std::string> ChildNames(const CChunk* pChunk)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < pChunk->GetChildCount(); ++i)
        names.push_back(pChunk->GetChild(i)->GetName());
    return names;
}

std::string Nested(size_t depth, const std::string& open, const std::string& close)
{
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += open;
    for (size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

} // namespace

TEST(ElementXml, ChildrenAreFoundWithoutCaseButAttributesExactly)
{
    ElementPtr pConfig = LoadText("<config version=\"2\"><port>7777</port><name>My server</name></config>");
    ASSERT_TRUE(pConfig);
    EXPECT_STREQ(pConfig->GetName(), "config");
    EXPECT_EQ(pConfig->GetType(), static_cast<uint32_t>(CHUNK_ELEMENT));
    EXPECT_EQ(ChildNames(pConfig.get()), (std::vector<std::string>{"port", "name"}));

    CChunk* pName = pConfig->FindChunk(CHUNK_ELEMENT, 0, "NAME");
    ASSERT_EQ(pName, pConfig->GetChild(1));
    EXPECT_STREQ(static_cast<CElementChunk*>(pName)->GetValue(), "My server");
    EXPECT_EQ(pConfig->FindChunk(CHUNK_ELEMENT, 2, "name"), nullptr);
    EXPECT_EQ(pConfig->FindChunk(CHUNK_ELEMENT, 0, "nam"), nullptr);

    size_t length = 99;
    EXPECT_STREQ(pConfig->Attribute("version", &length), "2");
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(pConfig->Attribute("VERSION", &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(pConfig->Attribute("missing"), nullptr);
}

TEST(ElementXml, ValueIsTheFirstChildNodeWhenItIsText)
{
    struct Case { const char* szXml; const char* szValue; };
    const Case cases[] = {
        {"<a>hello<b/>tail</a>", "hello"},
        {"<a><!-- note -->text</a>", ""},
        {"<a><b/>text</a>", ""},
        {"<a/>", ""},
        {"<a><![CDATA[<raw> & text]]></a>", "<raw> & text"},
        {"<a>&lt;&amp;&gt;&quot;&apos;&#65;&#x42;</a>", "<&>\"'AB"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szXml);
        ElementPtr pElement = LoadText(c.szXml);
        ASSERT_TRUE(pElement);
        size_t length = 0;
        EXPECT_STREQ(pElement->GetValue(&length), c.szValue);
        EXPECT_EQ(length, std::string(c.szValue).size());
    }
}

TEST(ElementXml, AttributesKeepEveryNameWithDecodedValues)
{
    ElementPtr pElement = LoadText("<object model=\"1337\" posX='-1.5' label=\"a &amp; b &lt;c&gt;\" empty=\"\"/>");
    ASSERT_TRUE(pElement);
    EXPECT_STREQ(pElement->Attribute("model"), "1337");
    EXPECT_STREQ(pElement->Attribute("posX"), "-1.5");
    EXPECT_STREQ(pElement->Attribute("label"), "a & b <c>");
    size_t length = 7;
    EXPECT_STREQ(pElement->Attribute("empty", &length), "");
    EXPECT_EQ(length, 0u);
}

TEST(ElementXml, OnlyElementsBecomeChildrenInDocumentOrder)
{
    ElementPtr pRoot = LoadText(
        "<?xml version=\"1.0\"?>\n<!-- head -->\n<meta>\n  <script src=\"a.nut\"/>\n  text\n  <!-- c -->\n"
        "  <file src=\"b.png\"/>\n  <script src=\"c.nut\"><inner/></script>\n</meta>\n");
    ASSERT_TRUE(pRoot);
    EXPECT_STREQ(pRoot->GetName(), "meta");
    ASSERT_EQ(ChildNames(pRoot.get()), (std::vector<std::string>{"script", "file", "script"}));
    for (size_t i = 0; i < pRoot->GetChildCount(); ++i)
    {
        EXPECT_EQ(pRoot->GetChild(i)->GetPosition(), i);
        EXPECT_EQ(pRoot->GetChild(i)->GetParent(), pRoot.get());
    }
    EXPECT_EQ(ChildNames(pRoot->GetChild(2)), (std::vector<std::string>{"inner"}));

    // Walking by name, the way manifests are read.
    std::vector<std::string> sources;
    for (CElementChunk* p = pRoot->FindElement(0, "SCRIPT"); p; p = p->NextElement("script"))
        sources.push_back(p->Attribute("src"));
    EXPECT_EQ(sources, (std::vector<std::string>{"a.nut", "c.nut"}));
    EXPECT_EQ(pRoot->FindElement(0)->NextElement()->Attribute("src"), std::string("b.png"));
}

TEST(ElementXml, ByteOrderMarkIsSkipped)
{
    ElementPtr pRoot = LoadText("\xEF\xBB\xBF<root a=\"\xC3\xA9\"/>");
    ASSERT_TRUE(pRoot);
    EXPECT_STREQ(pRoot->Attribute("a"), "\xC3\xA9");
}

TEST(ElementXml, MalformedTextFailsWithAPosition)
{
    const char* cases[] = {
        "<a><b></a>",
        "<a x=\"1\"",
        "<a x=\"1\" x=\"2\"/>",
        "<a>unclosed",
        "<a></b>",
        "<config>\n  <port>7777</port>\n  <name>x</nam>\n</config>",
    };
    for (const char* szXml : cases)
    {
        SCOPED_TRACE(szXml);
        SetError("untouched");
        EXPECT_FALSE(LoadText(szXml));
        EXPECT_NE(std::string(GetLastErrorText()).find("row"), std::string::npos) << GetLastErrorText();
    }
}

TEST(ElementXml, TextWithoutRootElementGivesNull)
{
    const char* cases[] = {"", "   \n", "just words", "<!-- only a comment -->", "<?xml version=\"1.0\"?>"};
    for (const char* szXml : cases)
    {
        SCOPED_TRACE(szXml);
        EXPECT_FALSE(LoadText(szXml));
    }
}

TEST(ElementXml, NestingUpToTheLimitLoadsAndDeeperIsRefused)
{
    ElementPtr pDeep = LoadText(Nested(ELEMENT_MAX_XML_DEPTH, "<a>", "</a>"));
    ASSERT_TRUE(pDeep);
    size_t depth = 1;
    for (CChunk* p = pDeep.get(); p->GetChildCount(); p = p->GetChild(0))
        ++depth;
    EXPECT_EQ(depth, ELEMENT_MAX_XML_DEPTH);

    EXPECT_FALSE(LoadText(Nested(ELEMENT_MAX_XML_DEPTH + 1, "<a>", "</a>")));
    EXPECT_NE(std::string(GetLastErrorText()).find("nesting"), std::string::npos);

    // An empty element is a level too.
    EXPECT_TRUE(LoadText(Nested(ELEMENT_MAX_XML_DEPTH - 1, "<a>", "</a>").insert(3 * (ELEMENT_MAX_XML_DEPTH - 1), "<b/>")));
    EXPECT_FALSE(LoadText(Nested(ELEMENT_MAX_XML_DEPTH, "<a>", "</a>").insert(3 * ELEMENT_MAX_XML_DEPTH, "<b/>")));
}

// Each case would descend 100,000 levels in the parser if the pre-check missed it.
TEST(ElementXml, HostileNestingIsRefusedBeforeParsing)
{
    const size_t depth = 100000;
    const std::string cases[] = {
        Nested(depth, "<a>", ""),
        Nested(depth, "<a>", "</a>"),
        Nested(depth, "<a x=\"/>\">", ""),
        Nested(depth, "<a x = '</a>'>", ""),
        Nested(depth, "<a><!-- -->", ""),
        Nested(depth, "<a></>", "") + "</a>",
        // Markup whose quotes, comments or character data hide end tags from the parser.
        Nested(depth, "<a><?xml version=\"</a></a>\"?>", ""),
        Nested(depth, "<a><?XML encoding='</a>' standalone='</a>'?>", ""),
        "<?xml version=\"> <!-- \"?>" + Nested(depth, "<a>", "") + "-->",
        Nested(depth, "<a><!--> </a> -->", ""),
        Nested(depth, "<a><![CDATA[</a>]]>", ""),
        Nested(depth, "<a x=\v'</a></a>'>", ""),
        Nested(depth, "<1 x=\"><a>\">", ""),
        "<!DOCTYPE a [ <!ENTITY e '</a>'> ]>" + Nested(depth, "<a>", ""),
        // In UTF-8 a lead byte takes the next byte with it, even a '<' or a quote.
        "<?xml version=\"1.0\"?>" + Nested(depth, "<a>\xC2</a>", ""),
        "<?xml encoding=\"UTF8\"?>" + Nested(depth, "<a x=\"\xC2\"></a></a>\">", ""),
        "<?xml version='1' encoding='utf-8'?>" + Nested(depth, "<a x='\xE0'></a>'>", ""),
    };
    for (const std::string& text : cases)
    {
        SCOPED_TRACE(text.substr(0, 24));
        EXPECT_FALSE(LoadText(text));
    }
}

// The nesting check reads such markup as the parser does, so it refuses none of it.
TEST(ElementXml, MarkupAroundElementsDoesNotUpsetTheNestingCheck)
{
    const char* cases[] = {
        "<r><?xml version=\"</r>\"?><c/></r>",
        "<r><!--> </r> --><c/></r>",
        "<r><![CDATA[</r>]]><c/></r>",
        "<!DOCTYPE r [ <!ENTITY e '>'> ]><r><c/></r>",
        "<r x=\v'</r>'><c/></r>",
        "<?xml version='1.0' encoding='ISO-8859-1'?><r x='\xC2'><c/></r>",
        "<?xml version='1.0'?><r x='\xC3\xA9'>\xC3\xA9<c/></r>",
    };
    for (const char* szXml : cases)
    {
        SCOPED_TRACE(szXml);
        std::string text = Nested(ELEMENT_MAX_XML_DEPTH - 2, "<a>", "");
        text += szXml;
        text += Nested(ELEMENT_MAX_XML_DEPTH - 2, "", "</a>");
        ElementPtr pRoot = LoadText(text);
        ASSERT_TRUE(pRoot) << GetLastErrorText();
        CChunk* pR = pRoot.get();
        while (pR->GetChildCount() && std::string(pR->GetName()) == "a")
            pR = pR->GetChild(0);
        EXPECT_STREQ(pR->GetName(), "r");
        EXPECT_EQ(ChildNames(pR), (std::vector<std::string>{"c"}));
    }
}

// The parser steps over whole UTF-8 sequences; a lead byte just before the end must not carry
// it past the text (the sanitizer build catches the overread).
TEST(ElementXml, Utf8LeadByteAtTheEndStaysInsideTheText)
{
    const char* cases[] = {"<a b=\"\xEC", "<a b=\"s\x82\xEC\x06", "<a>\xF0", "<\xF0", "<a \xEC", "<a><!--\xF0"};
    for (const char* szXml : cases)
    {
        SCOPED_TRACE(szXml);
        EXPECT_FALSE(LoadText(szXml));
    }
}

TEST(ElementXml, LoadXmlReadsOnlyTheGivenLength)
{
    const char szText[] = "<a/><b/>";
    ElementPtr pElement(CElementChunk::LoadXml(szText, 4));
    ASSERT_TRUE(pElement);
    EXPECT_STREQ(pElement->GetName(), "a");
    EXPECT_FALSE(CElementChunk::LoadXml(szText, 2));
    EXPECT_FALSE(CElementChunk::LoadXml(nullptr, 0));
}

TEST(ElementTree, OrphanAndDestroyKeepSiblingPositionsConsistent)
{
    ElementPtr pRoot = LoadText("<r><a/><b/><c/><d/></r>");
    ASSERT_TRUE(pRoot);
    ElementPtr pB(static_cast<CElementChunk*>(pRoot->GetChild(1)));
    pB->Orphan();
    EXPECT_EQ(pB->GetParent(), nullptr);
    EXPECT_EQ(pB->GetPosition(), 0u);
    EXPECT_EQ(ChildNames(pRoot.get()), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(pRoot->GetChild(2)->GetPosition(), 2u);

    // Destroying a child takes it out of its parent.
    delete pRoot->GetChild(0);
    EXPECT_EQ(ChildNames(pRoot.get()), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(pRoot->FindElement(0, "d")->GetPosition(), 1u);
}

TEST(ElementTree, DetachedChildrenOutliveTheirParent)
{
    ElementPtr pRoot = LoadText("<r><a x=\"1\"><deep/></a><b/></r>");
    ASSERT_TRUE(pRoot);
    ElementPtr pA(static_cast<CElementChunk*>(pRoot->GetChild(0)));
    ElementPtr pB(static_cast<CElementChunk*>(pRoot->GetChild(1)));
    pRoot->DetachChildren();
    EXPECT_EQ(pRoot->GetChildCount(), 0u);
    EXPECT_EQ(pA->GetParent(), nullptr);
    EXPECT_EQ(pB->GetPosition(), 0u);
    pRoot.reset();
    EXPECT_STREQ(pA->Attribute("x"), "1");
    EXPECT_EQ(ChildNames(pA.get()), (std::vector<std::string>{"deep"}));
}

TEST(ElementTree, ElementMadeInMemoryIsEmpty)
{
    CElementChunk element;
    EXPECT_STREQ(element.GetName(), "");
    EXPECT_STREQ(element.GetValue(), "");
    EXPECT_EQ(element.GetVersion(), CHUNK_VERSION_CURRENT);
    EXPECT_EQ(element.GetChildCount(), 0u);
    element.SetAttribute("k", "first", 5);
    element.SetAttribute("k", "second", 6);
    EXPECT_STREQ(element.Attribute("k"), "second");
}
