/*
 * An element chunk holds a string value and a map of attributes, serialised as the value followed
 * by the map. Children are ordinary chunks, and the Find and Next helpers walk them by name,
 * returning only children that really are element chunks. Load first tries the stream as a chunk
 * file and takes its first child; if that fails it rewinds and parses the text as XML. The value
 * and the map are released in the destructor, and the setters build a replacement before they
 * release the old object.
 */
#include "Engine/ElementChunk.h"

#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/ArgumentMap.h"
#include "Engine/ChunkFile.h"
#include "Engine/DataChunks.h"
#include "Engine/Stream.h"
#include "Engine/TextReader.h"

namespace Corvane3D {

namespace {

// Passed to the attribute map's constructor.
constexpr size_t ATTRIBUTE_BUCKETS = 8;

} // namespace

CElementChunk::CElementChunk()
    : CChunk(CHUNK_ELEMENT), m_pValue(new CArgumentString()), m_pAttributes(new CArgumentMap(ATTRIBUTE_BUCKETS))
{
}

CElementChunk::~CElementChunk()
{
    m_pValue->Release();
    m_pAttributes->Release();
}

bool CElementChunk::ReadData(Stream* pStream)
{
    // Value first, then attributes; WriteData keeps the same order, and a failure in the value
    // skips the map.
    return m_pValue->Read(pStream) && m_pAttributes->Read(pStream);
}

bool CElementChunk::WriteData(Stream* pStream)
{
    return m_pValue->Write(pStream) && m_pAttributes->Write(pStream);
}

const char* CElementChunk::Attribute(const char* szName, size_t* pLength) const
{
    // The length is zeroed first, so every null return also reports 0.
    if (pLength)
        *pLength = 0;
    if (!szName)
        return nullptr;
    CArgument* pValue = m_pAttributes->Get(szName);
    // A missing attribute and one that is not a string both give null.
    if (!pValue || !pValue->IsString())
        return nullptr;
    return pValue->ToString(pLength);
}

const char* CElementChunk::GetValue(size_t* pLength) const
{
    return m_pValue->ToString(pLength);
}

void CElementChunk::SetValue(const char* szText, size_t length)
{
    // The replacement is built before the old value is released; null text becomes an empty string
    // with length 0.
    CArgumentString* pValue = new CArgumentString(szText ? szText : "", szText ? length : 0);
    m_pValue->Release();
    m_pValue = pValue;
}

void CElementChunk::SetAttribute(const char* szName, const char* szValue, size_t length)
{
    if (!szName)
        return;
    // Setting an existing name goes through the map's Set with a freshly built string; a null name
    // is ignored.
    m_pAttributes->Set(szName, new CArgumentString(szValue ? szValue : "", szValue ? length : 0));
}

// A custom class registered under the element type id is not an element chunk and is skipped.
CElementChunk* CElementChunk::FindElementIn(const CChunk* pParent, size_t iStart, const char* szName)
{
    // Each further search starts just past the last match, so non-element chunks with the element
    // id are stepped over without stopping the scan.
    for (CChunk* pChunk = pParent->FindChunk(CHUNK_ELEMENT, iStart, szName); pChunk;
         pChunk = pParent->FindChunk(CHUNK_ELEMENT, pChunk->GetPosition() + 1, szName))
    {
        if (CElementChunk* pElement = dynamic_cast<CElementChunk*>(pChunk))
            return pElement;
    }
    return nullptr;
}

CElementChunk* CElementChunk::FindElement(size_t iStart, const char* szName) const
{
    return FindElementIn(this, iStart, szName);
}

CElementChunk* CElementChunk::NextElement(const char* szName) const
{
    CChunk* pParent = GetParent();
    // Searches the parent's children after this one; an element without a parent has no next
    // element.
    return pParent ? FindElementIn(pParent, GetPosition() + 1, szName) : nullptr;
}

CElementChunk* CElementChunk::Load(Stream* pStream)
{
    if (!pStream)
        return nullptr;
    // The start is kept so a failed chunk-file read can be retried as text from the same place.
    int64_t start = pStream->Tell();
    if (start < 0)
        return nullptr;
    if (CRootChunk* pRoot = CChunkFile::ReadRoot(pStream))
    {
        // Only the root's first child is considered; it is orphaned before the root is deleted.
        CElementChunk* pElement = dynamic_cast<CElementChunk*>(pRoot->GetChild(0));
        if (pElement)
            pElement->Orphan();
        delete pRoot;
        if (!pElement)
            SetError("The chunk file's first chunk is not an element");
        return pElement;
    }
    // Back to the start before reading the stream as text.
    if (!pStream->Seek(start, 0))
        return nullptr;
    CTextReader reader(pStream);
    if (!reader.Load())
    {
        SetError("The stream cannot be read as text");
        return nullptr;
    }
    return LoadXml(reader.GetText(), reader.GetTextLength());
}

} // namespace Corvane3D
