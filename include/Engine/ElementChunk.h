// One node of an element tree: what an XML element carries (name, text, attributes, child
// elements), loaded from XML text or from a binary chunk file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Chunk.h"

namespace Corvane3D {

class CArgumentString;
class CArgumentMap;
class Stream;

// Deeper XML nesting is refused before parsing: the parser recurses once per level.
constexpr uint32_t ELEMENT_MAX_XML_DEPTH = CHUNK_MAX_DEPTH;

class CElementChunk : public CChunk
{
public:
    CElementChunk();
    ~CElementChunk() override;

    // Payload: the value as a string, then the attribute map with its entry tags.
    bool ReadData(Stream* pStream) override;
    bool WriteData(Stream* pStream) override;

    // Reads a binary chunk file or, failing that, XML text from the stream's position. Null
    // when neither gives a root element; the reason is then the last-error text (for XML with
    // the row and column). Never logs. The caller owns the detached result.
    static CElementChunk* Load(Stream* pStream);
    // XML text only; szText need not be terminated.
    static CElementChunk* LoadXml(const char* szText, size_t length);

    // The attribute's text when an attribute of exactly this name (case-sensitive) holds a
    // string; null otherwise.
    const char* Attribute(const char* szName, size_t* pLength = nullptr) const;
    // The element's text; empty, never null.
    const char* GetValue(size_t* pLength = nullptr) const;

    void SetValue(const char* szText, size_t length);
    // Sets a string attribute, replacing any value under that name.
    void SetAttribute(const char* szName, const char* szValue, size_t length);

    CArgumentString* GetValueArgument() const { return m_pValue; }
    CArgumentMap* GetAttributes() const { return m_pAttributes; }

    // Walks the element children: the first element child at or after iStart, named szName
    // without regard to case when a name is given.
    CElementChunk* FindElement(size_t iStart, const char* szName = nullptr) const;
    // The next element sibling after this one (with the name when given), or null.
    CElementChunk* NextElement(const char* szName = nullptr) const;

private:
    static CElementChunk* FindElementIn(const CChunk* pParent, size_t iStart, const char* szName);

    CArgumentString* m_pValue;
    CArgumentMap* m_pAttributes;
};

} // namespace Corvane3D
