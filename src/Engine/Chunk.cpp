#include "Engine/Chunk.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Engine/Stream.h"
#include "Engine/StreamRangeStream.h"

namespace Corvane3D {

namespace {

// The smallest child record: type id, a one-byte empty name, payload length, child count.
constexpr uint64_t MIN_CHILD_RECORD = 4 + 1 + 4 + 4;
// Room reserved up front for a child list; the rest grows with the children actually read.
constexpr uint32_t CHILD_RESERVE_LIMIT = 1024;

// Bytes between the stream's position and its end; false when either is unknown.
bool GetRemaining(Stream* pStream, uint64_t& remaining)
{
    int64_t position = pStream->Tell();
    int64_t length = pStream->GetLength();
    if (position < 0 || length < position)
        return false;
    remaining = static_cast<uint64_t>(length - position);
    return true;
}

// Seeking past the end is legal for streams, so a skip checks the bytes really exist.
bool SkipBytes(Stream* pStream, uint64_t count)
{
    uint64_t remaining;
    if (!GetRemaining(pStream, remaining) || count > remaining)
        return false;
    return count == 0 || pStream->Seek(static_cast<int64_t>(count), 1);
}

} // namespace

CChunk::CChunk(uint32_t typeId) : m_iType(typeId)
{
}

CChunk::~CChunk()
{
    Orphan();
    DestroyChildren();
}

void CChunk::DestroyChildren()
{
    std::vector<CChunk*> children;
    children.swap(m_Children);
    for (CChunk* pChild : children)
    {
        if (!pChild)
            continue;
        // Unlinked first so that its destructor does not search this (already emptied) list.
        pChild->m_pParent = nullptr;
        delete pChild;
    }
}

void CChunk::Orphan()
{
    CChunk* pParent = m_pParent;
    m_pParent = nullptr;
    uint32_t position = m_iPosition;
    m_iPosition = 0;
    if (!pParent)
        return;
    std::vector<CChunk*>& siblings = pParent->m_Children;
    auto it = position < siblings.size() && siblings[position] == this
                  ? siblings.begin() + position
                  : std::find(siblings.begin(), siblings.end(), this);
    // A child whose read failed is linked to its parent but not yet listed.
    if (it == siblings.end())
        return;
    it = siblings.erase(it);
    for (; it != siblings.end(); ++it)
    {
        if (*it)
            (*it)->m_iPosition = static_cast<uint32_t>(it - siblings.begin());
    }
}

void CChunk::AddChild(CChunk* pChild)
{
    if (!pChild || pChild == this)
        return;
    pChild->Orphan();
    pChild->m_pParent = this;
    pChild->m_iPosition = static_cast<uint32_t>(m_Children.size());
    m_Children.push_back(pChild);
}

void CChunk::DetachChildren()
{
    for (CChunk* pChild : m_Children)
    {
        if (!pChild)
            continue;
        pChild->m_pParent = nullptr;
        pChild->m_iPosition = 0;
    }
    m_Children.clear();
}

CChunk* CChunk::FindChunk(uint32_t typeId, size_t iStart, const char* szName) const
{
    if (!szName)
        return FindChunk(typeId, iStart);
    size_t nameLength = std::strlen(szName);
    for (size_t i = iStart; i < m_Children.size(); ++i)
    {
        CChunk* pChild = m_Children[i];
        if (!pChild || pChild->m_iType != typeId || pChild->m_Name.size() != nameLength)
            continue;
        if (strncasecmp(pChild->m_Name.data(), szName, nameLength) == 0)
            return pChild;
    }
    return nullptr;
}

CChunk* CChunk::FindChunk(uint32_t typeId, size_t iStart) const
{
    for (size_t i = iStart; i < m_Children.size(); ++i)
    {
        CChunk* pChild = m_Children[i];
        if (pChild && pChild->m_iType == typeId)
            return pChild;
    }
    return nullptr;
}

bool CChunk::Read(Stream* pStream)
{
    uint32_t chunksLeft = CHUNK_MAX_COUNT;
    return ReadAtDepth(pStream, 0, chunksLeft);
}

bool CChunk::ReadAtDepth(Stream* pStream, uint32_t depth, uint32_t& chunksLeft)
{
    if (!pStream || depth > CHUNK_MAX_DEPTH)
        return false;
    if (m_iVersion == 6)
        return ReadRecordV6(pStream, depth, chunksLeft);
    return ReadRecordV7(pStream, depth, chunksLeft);
}

// An undecodable or short name leaves the name as it was; the following fields decide.
void CChunk::ReadName(Stream* pStream)
{
    char* szName = nullptr;
    size_t length = 0;
    if (!pStream->ReadString(szName, length))
        return;
    m_Name.assign(szName, length);
    std::free(szName);
}

// ReadData sees exactly the payload; afterwards the stream sits just past it however much
// ReadData consumed. A payload running past the end of the stream fails the read.
bool CChunk::ReadPayload(Stream* pStream, uint32_t length)
{
    int64_t start = pStream->Tell();
    uint64_t remaining;
    if (start < 0 || !GetRemaining(pStream, remaining) || length > remaining)
        return false;
    CStreamRangeStream* pRange = new CStreamRangeStream(pStream, start, length);
    bool bRead = ReadData(pRange);
    pRange->Release();
    return bRead && pStream->Seek(start + static_cast<int64_t>(length), 0);
}

bool CChunk::ReadRecordV7(Stream* pStream, uint32_t depth, uint32_t& chunksLeft)
{
    ReadName(pStream);
    uint32_t payloadLength, childCount;
    if (!pStream->ReadUInt32(payloadLength) || !ReadPayload(pStream, payloadLength))
        return false;
    if (!pStream->ReadUInt32(childCount))
        return false;
    return ReadChildren(pStream, childCount, depth, chunksLeft);
}

// The older layout: the name sits inside a header of stated length and the payload inside a
// section of stated length; whatever of either is left over is skipped.
bool CChunk::ReadRecordV6(Stream* pStream, uint32_t depth, uint32_t& chunksLeft)
{
    uint16_t headerLength;
    if (!pStream->ReadUInt16(headerLength))
        return false;
    int64_t nameStart = pStream->Tell();
    ReadName(pStream);
    int64_t nameEnd = pStream->Tell();
    if (nameStart < 0 || nameEnd < nameStart || nameEnd - nameStart > headerLength)
        return false;
    if (!SkipBytes(pStream, static_cast<uint64_t>(headerLength - (nameEnd - nameStart))))
        return false;
    uint32_t sectionLength, payloadLength;
    if (!pStream->ReadUInt32(sectionLength) || !pStream->ReadUInt32(payloadLength))
        return false;
    uint64_t used = 4ull + payloadLength;
    if (sectionLength < used || !ReadPayload(pStream, payloadLength))
        return false;
    uint16_t childCount;
    if (!SkipBytes(pStream, sectionLength - used) || !pStream->ReadUInt16(childCount))
        return false;
    return ReadChildren(pStream, childCount, depth, chunksLeft);
}

// A count that the rest of the stream cannot possibly hold, or that overdraws the chunk budget,
// is refused before anything is allocated for it. Every child must load or the read fails, so
// the whole count is charged at once.
bool CChunk::ReadChildren(Stream* pStream, uint32_t count, uint32_t depth, uint32_t& chunksLeft)
{
    DestroyChildren();
    uint64_t remaining;
    if (!GetRemaining(pStream, remaining) || count > remaining / MIN_CHILD_RECORD || count > chunksLeft)
        return false;
    chunksLeft -= count;
    m_Children.reserve(std::min(count, CHILD_RESERVE_LIMIT));
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!ReadChild(pStream, depth, chunksLeft))
            return false;
    }
    return true;
}

bool CChunk::ReadChild(Stream* pStream, uint32_t depth, uint32_t& chunksLeft)
{
    uint32_t typeId;
    if (!pStream->ReadUInt32(typeId))
        return false;
    CChunk* pChild = CChunkTypes::Get()._Create(typeId);
    if (!pChild)
        return false;
    pChild->m_pParent = this;
    pChild->m_iVersion = m_iVersion;
    pChild->m_iPosition = static_cast<uint32_t>(m_Children.size());
    if (!pChild->ReadAtDepth(pStream, depth + 1, chunksLeft))
    {
        delete pChild;
        return false;
    }
    pChild->Process();
    m_Children.push_back(pChild);
    return true;
}

} // namespace Corvane3D
