#include "Engine/StandardStream.h"

#include <sys/types.h>

namespace Corvane3D {

CStandardStream::CStandardStream(FILE* pFile) : m_pFile(pFile) {}

CStandardStream::~CStandardStream()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

CStandardStream* CStandardStream::Open(const char* szPath, const char* szMode)
{
    if (!szPath || !szMode)
        return nullptr;
    FILE* pFile = std::fopen(szPath, szMode);
    if (!pFile)
        return nullptr;
    return new CStandardStream(pFile);
}

// C requires a positioning call between reading and writing on an update stream; a no-op
// seek keeps alternating reads and writes well defined.
void CStandardStream::SwitchDirection(eDirection direction)
{
    if (m_eLastDirection != DIRECTION_NONE && m_eLastDirection != direction)
        fseeko(m_pFile, 0, SEEK_CUR);
    m_eLastDirection = direction;
}

size_t CStandardStream::Read(void* pBuffer, size_t size)
{
    if (!m_pFile || size == 0)
        return 0;
    SwitchDirection(DIRECTION_READ);
    return std::fread(pBuffer, 1, size, m_pFile);
}

size_t CStandardStream::Write(const void* pData, size_t size)
{
    if (!m_pFile || size == 0)
        return 0;
    SwitchDirection(DIRECTION_WRITE);
    return std::fwrite(pData, 1, size, m_pFile);
}

bool CStandardStream::Seek(int64_t offset, int whence)
{
    static const int s_rgOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (!m_pFile || whence < 0 || whence > 2)
        return false;
    if (fseeko(m_pFile, static_cast<off_t>(offset), s_rgOrigins[whence]) != 0)
        return false;
    m_eLastDirection = DIRECTION_NONE;
    return true;
}

int64_t CStandardStream::Tell()
{
    if (!m_pFile)
        return -1;
    return static_cast<int64_t>(ftello(m_pFile));
}

bool CStandardStream::Flush()
{
    return m_pFile && std::fflush(m_pFile) == 0;
}

} // namespace Corvane3D
