// The documentation files: valid XML, every registered item, and the nesting of classes.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <string>

#include "Engine/Argument.h"
#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Scripting.h"
#include "Scripting/DocumentationDump.h"
#include "TestFiles.h"

using namespace Corvane3D;

namespace {

// Gives every registration a callback with the native signature.
bool NoOp(CNativeState*, int32_t, void*) { return true; }

// The first descendant element named szName whose Name attribute is szAttribute.
const TiXmlElement* Find(const TiXmlNode* pNode, const char* szName, const char* szAttribute)
{
    // Searches depth first, checking each child before its subtree, so the first match in document
    // order wins; pNode itself is never compared.
    for (const TiXmlElement* pChild = pNode->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        const char* szValue = pChild->Attribute("Name");
        if (pChild->ValueStr() == szName && szValue && std::string(szValue) == szAttribute)
            return pChild;
        if (const TiXmlElement* pFound = Find(pChild, szName, szAttribute))
            return pFound;
    }
    return nullptr;
}

std::string Attribute(const TiXmlElement* pElement, const char* szName)
{
    const char* szValue = pElement ? pElement->Attribute(szName) : nullptr;
    return szValue ? szValue : "<none>";
}

} // namespace

TEST(DocumentationDump, WritesEveryPartAsParseableXml)
{
    Context context;
    context.MakeCurrent();
    CScripting scripting;
    ReflectedNamespace* pGame = scripting.m_Global.AddNamespace("gta");
    // Masks set RequiredArguments. "ts.|b" yields 2 and "t" yields 0, so the leading t is not
    // counted and characters after "|" are optional. In "sx*" the rest marker adds nothing, giving
    // 2.
    pGame->RegisterFunction("spawn", "ts.|b", NoOp, nullptr);
    // The trailing true marks the function obsolete, which is written as Obsolete="true".
    pGame->RegisterFunction("many", "sx*", NoOp, nullptr, true);
    pGame->RegisterFunction("method", "t", NoOp, nullptr);
    // A property with no setter is written ReadOnly="true". An array gets no Type attribute, while
    // the string property with a setter gets Type="string".
    pGame->AddProperty(nullptr, "list", ARGUMENT_ARRAY, NoOp, nullptr);
    pGame->AddProperty(nullptr, "name", ARGUMENT_STRING, NoOp, NoOp);
    // Each class passes its parent, forming the chain Entity, Physical, Ped, Player.
    ReflectedClass* pEntity = pGame->NewClass("Entity");
    ReflectedClass* pPhysical = pGame->NewClass("Physical", pEntity);
    ReflectedClass* pPed = pGame->NewClass("Ped", pPhysical);
    pGame->NewClass("Player", pPed);

    CDefineHandlers defines;
    // One signed and one unsigned define check that each keeps its sign when written: -1 and
    // 4294967295.
    defines.Define("SIGNED", int32_t(-1));
    defines.Define("UNSIGNED", uint32_t(0xFFFFFFFFu));
    tDocumentationSources sources;
    sources.m_pScripting = &scripting;
    sources.m_pDefines = &defines;
    // The description holds "--", which XML does not allow inside comments, so loading the file
    // checks that the text did not break the XML. The other fields give Hash 42, Arguments 2 and
    // CanPreventDefault true.
    sources.m_EventTypes.push_back({"OnTest", "Raised -- in tests", 42, 2, true});
    sources.m_Commands.push_back({"start", 7});

    CTemporaryDirectory folder;
    // Writes Defines.xml, EventTypes.xml, Commands.xml and Documentation.xml under Documentation/
    // in the folder.
    ASSERT_TRUE(DumpDocumentation(folder.Path().c_str(), sources));

    TiXmlDocument definesXml((folder / "Documentation/Defines.xml").c_str());
    ASSERT_TRUE(definesXml.LoadFile());
    EXPECT_EQ(Attribute(Find(&definesXml, "Define", "SIGNED"), "Value"), "-1");
    EXPECT_EQ(Attribute(Find(&definesXml, "Define", "UNSIGNED"), "Value"), "4294967295");

    TiXmlDocument eventsXml((folder / "Documentation/EventTypes.xml").c_str());
    ASSERT_TRUE(eventsXml.LoadFile());
    const TiXmlElement* pEvent = Find(&eventsXml, "EventType", "OnTest");
    EXPECT_EQ(Attribute(pEvent, "Hash"), "42");
    EXPECT_EQ(Attribute(pEvent, "Arguments"), "2");
    EXPECT_EQ(Attribute(pEvent, "CanPreventDefault"), "true");

    TiXmlDocument commandsXml((folder / "Documentation/Commands.xml").c_str());
    ASSERT_TRUE(commandsXml.LoadFile());
    EXPECT_EQ(Attribute(Find(&commandsXml, "Command", "start"), "Hash"), "7");

    TiXmlDocument documentation((folder / "Documentation/Documentation.xml").c_str());
    ASSERT_TRUE(documentation.LoadFile());
    const TiXmlElement* pRoot = documentation.RootElement();
    ASSERT_NE(pRoot, nullptr);
    ASSERT_NE(pRoot->FirstChild(), nullptr);
    // The root's first child must be a comment whose text includes the indented "Mask Values"
    // heading.
    EXPECT_EQ(pRoot->FirstChild()->Type(), TiXmlNode::TINYXML_COMMENT);
    EXPECT_NE(std::string(pRoot->FirstChild()->Value()).find("        Mask Values"), std::string::npos);

    EXPECT_EQ(Attribute(Find(pRoot, "Function", "spawn"), "RequiredArguments"), "2");
    EXPECT_EQ(Attribute(Find(pRoot, "Function", "many"), "RequiredArguments"), "2");
    EXPECT_EQ(Attribute(Find(pRoot, "Function", "many"), "Obsolete"), "true");
    EXPECT_EQ(Attribute(Find(pRoot, "Function", "method"), "RequiredArguments"), "0");
    // What typed bindings return; raw natives record nothing.
    EXPECT_EQ(Attribute(Find(pRoot, "Function", "spawn"), "Result"), "<none>");
    // toColour, collectAllGarbage and Vec3 are not registered here; they come with CScripting's
    // built-in library.
    EXPECT_EQ(Attribute(Find(pRoot, "Function", "toColour"), "Result"), "int");
    EXPECT_EQ(Attribute(Find(pRoot, "Function", "collectAllGarbage"), "Result"), "void");
    EXPECT_EQ(Attribute(Find(Find(pRoot, "Class", "Vec3"), "Function", "crossProduct"), "Result"), "any");
    EXPECT_EQ(Attribute(Find(pRoot, "Property", "list"), "ReadOnly"), "true");
    EXPECT_EQ(Attribute(Find(pRoot, "Property", "list"), "Type"), "<none>");
    // Searched inside gta so that another property named "name" elsewhere cannot match first.
    EXPECT_EQ(Attribute(Find(Find(pRoot, "Namespace", "gta"), "Property", "name"), "ReadOnly"), "false");
    EXPECT_EQ(Attribute(Find(Find(pRoot, "Namespace", "gta"), "Property", "name"), "Type"), "string");

    // Player inside Ped inside Physical inside Entity, each written once.
    const TiXmlElement* pEntityXml = Find(pRoot, "Class", "Entity");
    // Player is looked up under Entity, and its parents are checked next, placing it three levels
    // down.
    const TiXmlElement* pPlayerXml = Find(pEntityXml, "Class", "Player");
    ASSERT_NE(pPlayerXml, nullptr);
    EXPECT_EQ(Attribute(pPlayerXml->Parent()->ToElement(), "Name"), "Ped");
    EXPECT_EQ(Attribute(pPlayerXml->Parent()->Parent()->ToElement(), "Name"), "Physical");
    const TiXmlElement* pGameXml = Find(pRoot, "Namespace", "gta");
    int iPlayers = 0;
    // Counts Player elements directly under gta. None means the class is written only nested under
    // its parent, not again at namespace level.
    for (const TiXmlElement* p = pGameXml->FirstChildElement("Class"); p; p = p->NextSiblingElement("Class"))
        iPlayers += Attribute(p, "Name") == "Player";
    EXPECT_EQ(iPlayers, 0);
    // The built-in library is there too.
    EXPECT_NE(Find(pRoot, "Class", "Vec3"), nullptr);
}

TEST(DocumentationDump, AnUnwritableFolderFails)
{
    tDocumentationSources sources;
    // A path under /proc, where directories cannot be created, and an empty path must both make
    // the dump return false.
    EXPECT_FALSE(DumpDocumentation("/proc/nonexistent-root", sources));
    EXPECT_FALSE(DumpDocumentation("", sources));
}
