// Building element trees from XML text.
#include <tinyxml.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Assert.h"
#include "Engine/ElementChunk.h"

namespace Corvane3D {

namespace {

constexpr size_t XML_END_PADDING = 8;

// The parser's node classification and lexical routines are protected; reaching them here
// lets the nesting scan read the text exactly as the parser will.
class CXmlProbe : public TiXmlDocument
{
public:
    using TiXmlNode::Identify;
    using TiXmlBase::ReadName;
    using TiXmlBase::SkipWhiteSpace;
    using TiXmlBase::StringEqual;
};

bool StartsWithByteOrderMark(const char* szText)
{
    return std::memcmp(szText, "\xEF\xBB\xBF", 3) == 0;
}

// The encoding the parser switches to after the first declaration at document level.
TiXmlEncoding DeclaredEncoding(const TiXmlDeclaration& declaration)
{
    const char* szEncoding = declaration.Encoding();
    if (!*szEncoding || CXmlProbe::StringEqual(szEncoding, "UTF-8", true, TIXML_ENCODING_UNKNOWN)
        || CXmlProbe::StringEqual(szEncoding, "UTF8", true, TIXML_ENCODING_UNKNOWN))
        return TIXML_ENCODING_UTF8;
    return TIXML_ENCODING_LEGACY;
}

// Reads a start tag from its '<' as the parser does, attributes by the parser's own code (in
// UTF-8 a lead byte takes the following bytes with it, quotes included). Null where the parser
// would fail, since it reads no further.
const char* ScanStartTag(const char* p, TiXmlEncoding encoding, bool& bEmpty)
{
    bEmpty = false;
    std::string name;
    p = CXmlProbe::ReadName(CXmlProbe::SkipWhiteSpace(p + 1, encoding), &name, encoding);
    while (p && *p)
    {
        p = CXmlProbe::SkipWhiteSpace(p, encoding);
        if (!p || !*p)
            return nullptr;
        if (*p == '>')
            return p + 1;
        if (*p == '/')
        {
            bEmpty = true;
            return p[1] == '>' ? p + 2 : nullptr;
        }
        TiXmlAttribute attribute;
        p = attribute.Parse(p, nullptr, encoding);
    }
    return nullptr;
}

// Whether the text nests no deeper than limit elements. The parser recurses once per level, so
// this walks the text first, without recursion, the same way: every node but an element is
// classified and skipped by the parser's own code, and its switch of encoding is followed, so
// the two agree on where every tag is. It stops where the parser would stop.
bool NestingWithin(const char* szText, uint32_t limit)
{
    CXmlProbe probe;
    TiXmlEncoding encoding = StartsWithByteOrderMark(szText) ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_UNKNOWN;
    uint32_t depth = 0;
    for (const char* p = CXmlProbe::SkipWhiteSpace(szText, encoding); p && *p;
         p = CXmlProbe::SkipWhiteSpace(p, encoding))
    {
        if (*p != '<')
        {
            if (!depth)
                return true;  // text outside the root ends the document
            TiXmlText text("");
            p = text.Parse(p, nullptr, encoding);
        }
        else if (depth && CXmlProbe::StringEqual(p, "</", false, encoding))
        {
            // A matching end tag holds no '>' before its own; any other stops the parser.
            --depth;
            p = std::strchr(p, '>');
            p = p ? p + 1 : nullptr;
        }
        else
        {
            std::unique_ptr<TiXmlNode> pNode(probe.Identify(p, encoding));
            if (!pNode)
                return true;
            if (pNode->ToElement())
            {
                // Counted on entry: the parser descends into an element before reading its tag.
                if (depth == limit)
                    return false;
                bool bEmpty;
                p = ScanStartTag(p, encoding, bEmpty);
                depth += p && !bEmpty;
                continue;
            }
            p = pNode->Parse(p, nullptr, encoding);
            if (!depth && encoding == TIXML_ENCODING_UNKNOWN && pNode->ToDeclaration())
                encoding = DeclaredEncoding(*pNode->ToDeclaration());
        }
    }
    return true;
}

CElementChunk* MakeElement(const TiXmlElement* pXml)
{
    CElementChunk* pChunk = new CElementChunk();
    const std::string& name = pXml->ValueStr();
    pChunk->SetName(name.data(), name.size());
    if (const char* szText = pXml->GetText())
        pChunk->SetValue(szText, std::strlen(szText));
    for (const TiXmlAttribute* pAttribute = pXml->FirstAttribute(); pAttribute; pAttribute = pAttribute->Next())
    {
        const std::string& value = pAttribute->ValueStr();
        pChunk->SetAttribute(pAttribute->Name(), value.data(), value.size());
    }
    return pChunk;
}

// Depth-first without recursion: siblings are pushed in reverse so that they come off the
// stack, and are appended to their parent, in document order.
CElementChunk* BuildTree(const TiXmlElement* pRootXml)
{
    CElementChunk* pRoot = nullptr;
    std::vector<std::pair<const TiXmlElement*, CElementChunk*>> pending;
    pending.emplace_back(pRootXml, nullptr);
    std::vector<const TiXmlElement*> children;
    while (!pending.empty())
    {
        auto [pXml, pParent] = pending.back();
        pending.pop_back();
        CElementChunk* pChunk = MakeElement(pXml);
        if (pParent)
            pParent->AddChild(pChunk);
        else
            pRoot = pChunk;
        children.clear();
        for (const TiXmlElement* pChild = pXml->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
            children.push_back(pChild);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.emplace_back(*it, pChunk);
    }
    return pRoot;
}

} // namespace

CElementChunk* CElementChunk::LoadXml(const char* szText, size_t length)
{
    if (!szText)
        return nullptr;
    // The parser reads up to a terminator; text after an embedded NUL is not XML anyway.
    length = strnlen(szText, length);
    // The parser steps over a whole UTF-8 sequence at once, so a lead byte just before the end
    // would carry it past the terminator; the padding keeps every such step on zero bytes.
    std::vector<char> text(length + 1 + XML_END_PADDING, '\0');
    std::memcpy(text.data(), szText, length);
    if (!NestingWithin(text.data(), ELEMENT_MAX_XML_DEPTH))
    {
        SetError("XML nesting deeper than %u elements", ELEMENT_MAX_XML_DEPTH);
        return nullptr;
    }
    TiXmlDocument document;
    document.Parse(text.data());
    if (document.Error())
    {
        SetError("%s (row %d, column %d)", document.ErrorDesc(), document.ErrorRow(), document.ErrorCol());
        return nullptr;
    }
    const TiXmlElement* pRootXml = document.RootElement();
    if (!pRootXml)
    {
        SetError("XML document without a root element");
        return nullptr;
    }
    return BuildTree(pRootXml);
}

} // namespace Corvane3D
