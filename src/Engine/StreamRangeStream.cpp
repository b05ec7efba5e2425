#include "Engine/StreamRangeStream.h"

#include <cstdint>

#include "SeekPosition.h"

namespace Corvane3D {

// Negative or overflowing bounds are clamped so that offset + length always fits.
CStreamRangeStream::CStreamRangeStream(Stream* pParent, int64_t offset, int64_t length)
    : m_pParent(pParent), m_iOffset(offset < 0 ? 0 : offset), m_iLength(length < 0 ? 0 : length)
{
    if (m_iLength > INT64_MAX - m_iOffset)
        m_iLength = INT64_MAX - m_iOffset;
    if (m_pParent)
        m_pParent->AddRef();
}

CStreamRangeStream::~CStreamRangeStream()
{
    if (m_pParent)
        m_pParent->Release();
}

bool CStreamRangeStream::SeekParent()
{
    return m_pParent && m_pParent->Seek(m_iOffset + m_iPosition, 0);
}

size_t CStreamRangeStream::Read(void* pBuffer, size_t size)
{
    if (m_iPosition >= m_iLength || size == 0)
        return 0;
    uint64_t available = static_cast<uint64_t>(m_iLength - m_iPosition);
    if (size > available)
        size = static_cast<size_t>(available);
    if (!SeekParent())
        return 0;
    size_t count = m_pParent->Read(pBuffer, size);
    m_iPosition += static_cast<int64_t>(count);
    return count;
}

size_t CStreamRangeStream::Write(const void* pData, size_t size)
{
    if (m_iPosition > m_iLength || size == 0)
        return 0;
    if (size > static_cast<uint64_t>(m_iLength - m_iPosition))
        return 0;
    if (!SeekParent())
        return 0;
    size_t count = m_pParent->Write(pData, size);
    m_iPosition += static_cast<int64_t>(count);
    return count;
}

bool CStreamRangeStream::Seek(int64_t offset, int whence)
{
    return ResolveSeekPosition(m_iPosition, m_iLength, offset, whence, m_iPosition);
}

} // namespace Corvane3D
