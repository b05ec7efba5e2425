#include "Engine/UnlimitedStream.h"

#include <cstdlib>
#include <cstring>

#include "SeekPosition.h"

namespace Corvane3D {

CUnlimitedStream::~CUnlimitedStream()
{
    if (m_pBuffer != m_Inline)
        std::free(m_pBuffer);
}

// Doubles (at least once) until the requirement is met; the first growth leaves the inline
// buffer for the heap.
bool CUnlimitedStream::Reserve(size_t required)
{
    if (required <= m_iCapacity)
        return true;
    if (required > MAX_CAPACITY)
        return false;
    size_t capacity = m_iCapacity ? m_iCapacity : 1;
    do
        capacity *= 2;
    while (capacity < required);
    if (capacity > MAX_CAPACITY)
        capacity = MAX_CAPACITY;

    uint8_t* pBuffer;
    if (m_pBuffer == m_Inline)
    {
        pBuffer = static_cast<uint8_t*>(std::malloc(capacity));
        if (pBuffer)
            std::memcpy(pBuffer, m_Inline, m_iLength);
    }
    else
        pBuffer = static_cast<uint8_t*>(std::realloc(m_pBuffer, capacity));
    if (!pBuffer)
        return false;
    m_pBuffer = pBuffer;
    m_iCapacity = capacity;
    return true;
}

size_t CUnlimitedStream::Read(void* pBuffer, size_t size)
{
    if (m_iPosition >= m_iLength || size == 0)
        return 0;
    size_t available = m_iLength - m_iPosition;
    size_t count = size < available ? size : available;
    std::memcpy(pBuffer, m_pBuffer + m_iPosition, count);
    m_iPosition += count;
    return count;
}

size_t CUnlimitedStream::Write(const void* pData, size_t size)
{
    if (size == 0)
        return 0;
    size_t end;
    if (__builtin_add_overflow(m_iPosition, size, &end) || !Reserve(end))
        return 0;
    std::memcpy(m_pBuffer + m_iPosition, pData, size);
    m_iPosition = end;
    if (m_iPosition > m_iLength)
        m_iLength = m_iPosition;
    return size;
}

// The position never passes the length (a seek beyond the end extends it), so the bytes past
// the length have never been written and only the gap needs clearing.
bool CUnlimitedStream::Seek(int64_t offset, int whence)
{
    int64_t position;
    if (!ResolveSeekPosition(static_cast<int64_t>(m_iPosition), static_cast<int64_t>(m_iLength), offset, whence,
                             position))
        return false;
    uint64_t target = static_cast<uint64_t>(position);
    if (target > m_iLength)
    {
        if (target > MAX_CAPACITY || !Reserve(static_cast<size_t>(target)))
            return false;
        std::memset(m_pBuffer + m_iLength, 0, static_cast<size_t>(target) - m_iLength);
        m_iLength = static_cast<size_t>(target);
    }
    m_iPosition = static_cast<size_t>(target);
    return true;
}

bool CUnlimitedStream::WriteTo(Stream* pTarget, size_t size, size_t offset)
{
    if (!pTarget || offset > m_iLength || size > m_iLength - offset)
        return false;
    if (size == 0)
        return true;
    return pTarget->Write(m_pBuffer + offset, size) == size;
}

} // namespace Corvane3D
