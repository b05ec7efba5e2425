// Building element trees from XML text.
#include <tinyxml.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Assert.h"
#include "Engine/ElementChunk.h"

namespace Corvane3D {

namespace {

constexpr size_t XML_END_PADDING = 8;

bool StartsWith(const char* p, const char* pEnd, const char* szPrefix)
{
    size_t length = std::strlen(szPrefix);
    return static_cast<size_t>(pEnd - p) >= length && std::memcmp(p, szPrefix, length) == 0;
}

// Just past the first occurrence of szEnd at or after p, or pEnd.
const char* SkipPast(const char* p, const char* pEnd, const char* szEnd)
{
    size_t length = std::strlen(szEnd);
    for (; p < pEnd; ++p)
    {
        if (static_cast<size_t>(pEnd - p) >= length && std::memcmp(p, szEnd, length) == 0)
            return p + length;
    }
    return pEnd;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Scans a start tag from just after its '<'. Quoted attribute values are skipped the way
// the parser reads them (only right after '='), so that no "/>" or '>' inside one counts.
const char* ScanStartTag(const char* p, const char* pEnd, bool& bEmpty)
{
    bEmpty = false;
    while (p < pEnd)
    {
        char c = *p++;
        if (c == '>')
            return p;
        if (c == '/' && p < pEnd && *p == '>')
        {
            bEmpty = true;
            return p + 1;
        }
        if (c != '=')
            continue;
        while (p < pEnd && IsSpace(*p))
            ++p;
        if (p < pEnd && (*p == '"' || *p == '\''))
        {
            const char* pClose = static_cast<const char*>(std::memchr(p + 1, *p, pEnd - p - 1));
            p = pClose ? pClose + 1 : pEnd;
        }
    }
    return pEnd;
}

// The deepest element nesting of the text, counted without parsing. It never counts less than
// the parser would descend: comments, CDATA and end tags are skipped exactly as the parser
// does, declarations and unknown markup only to their first '>'.
bool NestingWithin(const char* szText, size_t length, uint32_t limit)
{
    const char* p = szText;
    const char* pEnd = szText + length;
    uint32_t depth = 0;
    while (p < pEnd)
    {
        const char* pOpen = static_cast<const char*>(std::memchr(p, '<', pEnd - p));
        if (!pOpen)
            return true;
        p = pOpen + 1;
        if (StartsWith(pOpen, pEnd, "<!--"))
            p = SkipPast(p, pEnd, "-->");
        else if (StartsWith(pOpen, pEnd, "<![CDATA["))
            p = SkipPast(p, pEnd, "]]>");
        else if (StartsWith(pOpen, pEnd, "</"))
        {
            depth = depth ? depth - 1 : 0;
            p = SkipPast(p, pEnd, ">");
        }
        else if (StartsWith(pOpen, pEnd, "<?") || StartsWith(pOpen, pEnd, "<!"))
            p = SkipPast(p, pEnd, ">");
        else
        {
            bool bEmpty;
            p = ScanStartTag(p, pEnd, bEmpty);
            if (!bEmpty && ++depth > limit)
                return false;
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
    if (!NestingWithin(szText, length, ELEMENT_MAX_XML_DEPTH))
    {
        SetError("XML nesting deeper than %u elements", ELEMENT_MAX_XML_DEPTH);
        return nullptr;
    }
    // The parser steps over a whole UTF-8 sequence at once, so a lead byte just before the end
    // would carry it past the terminator; the padding keeps every such step on zero bytes.
    std::vector<char> text(length + 1 + XML_END_PADDING, '\0');
    std::memcpy(text.data(), szText, length);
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
