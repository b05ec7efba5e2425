/*
 * Reads and writes the payloads of three chunk kinds: raw bytes, history text and five fixed-width
 * texture parameters. ReadWhole is shared by the first two and takes every byte from the stream's
 * current position to its end. Each ReadData is paired with a WriteData that emits the same bytes
 * in the same order.
 */
#include "Engine/DataChunks.h"

#include "Engine/Stream.h"

namespace Corvane3D {

namespace {

// The payload stream is a window of known length, so its length bounds the allocation.
bool ReadWhole(Stream* pStream, std::vector<uint8_t>& data)
{
    data.clear();
    int64_t length = pStream->GetLength();
    int64_t position = pStream->Tell();
    // A negative length or position, or a position past the end, fails the read and leaves data
    // empty.
    if (length < 0 || position < 0 || length < position)
        return false;
    // For example, a length of 10 read from position 4 gives 6 bytes.
    size_t size = static_cast<size_t>(length - position);
    if (size == 0)
        return true;
    data.resize(size);
    // A short read clears the buffer so no partial payload is kept.
    if (pStream->Read(data.data(), size) != size)
    {
        data.clear();
        return false;
    }
    return true;
}

} // namespace

bool CDataChunk::ReadData(Stream* pStream)
{
    return ReadWhole(pStream, m_Data);
}

bool CDataChunk::WriteData(Stream* pStream)
{
    // An empty payload writes nothing and counts as success.
    return m_Data.empty() || pStream->Write(m_Data.data(), m_Data.size()) == m_Data.size();
}

bool CHistoryChunk::ReadData(Stream* pStream)
{
    std::vector<uint8_t> data;
    if (!ReadWhole(pStream, data))
        return false;
    // The bytes are taken as they are, embedded NULs included.
    m_Text.assign(data.begin(), data.end());
    return true;
}

bool CHistoryChunk::WriteData(Stream* pStream)
{
    return m_Text.empty() || pStream->Write(m_Text.data(), m_Text.size()) == m_Text.size();
}

// An empty payload leaves every parameter at 0.
bool CTextureChunk::ReadData(Stream* pStream)
{
    if (pStream->GetLength() <= 0)
        return true;
    // The fields are read in this order, and the first failed read skips the rest.
    return pStream->ReadUInt16(m_uiParam1) && pStream->ReadUInt16(m_uiParam2) &&
           pStream->ReadUInt32(m_uiParam3) && pStream->ReadUInt32(m_uiParam4) &&
           pStream->ReadUInt32(m_uiParam5);
}

bool CTextureChunk::WriteData(Stream* pStream)
{
    // Same order and widths as ReadData: 2, 2, 4, 4 and 4 bytes.
    return pStream->WriteUInt16(m_uiParam1) && pStream->WriteUInt16(m_uiParam2) &&
           pStream->WriteUInt32(m_uiParam3) && pStream->WriteUInt32(m_uiParam4) &&
           pStream->WriteUInt32(m_uiParam5);
}

} // namespace Corvane3D
