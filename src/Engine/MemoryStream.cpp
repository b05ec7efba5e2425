#include "Engine/MemoryStream.h"

#include <cstring>

#include "SeekPosition.h"

namespace Corvane3D {

CMemoryStream::CMemoryStream(CRefCounted* pOwner, void* pData, size_t length, uint32_t accessFlags)
    : m_pOwner(pOwner), m_pData(static_cast<uint8_t*>(pData)), m_iLength(pData ? length : 0),
      m_iAccessFlags(accessFlags)
{
    if (m_pOwner)
        m_pOwner->AddRef();
}

CMemoryStream::~CMemoryStream()
{
    if (m_pOwner)
        m_pOwner->Release();
}

size_t CMemoryStream::Read(void* pBuffer, size_t size)
{
    if (!(m_iAccessFlags & ACCESS_READ))
        return 0;
    uint64_t position = static_cast<uint64_t>(m_iPosition);
    if (position >= m_iLength || size == 0)
        return 0;
    size_t available = m_iLength - static_cast<size_t>(position);
    size_t count = size < available ? size : available;
    std::memcpy(pBuffer, m_pData + position, count);
    m_iPosition += static_cast<int64_t>(count);
    return count;
}

size_t CMemoryStream::Write(const void* pData, size_t size)
{
    if (!(m_iAccessFlags & ACCESS_WRITE))
        return 0;
    uint64_t position = static_cast<uint64_t>(m_iPosition);
    if (size == 0 || position > m_iLength || size > m_iLength - static_cast<size_t>(position))
        return 0;
    std::memcpy(m_pData + position, pData, size);
    m_iPosition += static_cast<int64_t>(size);
    return size;
}

bool CMemoryStream::Seek(int64_t offset, int whence)
{
    return ResolveSeekPosition(m_iPosition, static_cast<int64_t>(m_iLength), offset, whence, m_iPosition);
}

} // namespace Corvane3D
