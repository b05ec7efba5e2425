#include "Engine/ReplacingFile.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Corvane3D {

CReplacingFile::CReplacingFile(const std::string& hostPath) : m_Target(hostPath)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path(), error);
    // Beside the target, so that the rename never crosses file systems.
    std::vector<char> name(hostPath.begin(), hostPath.end());
    for (char c : std::string(".partial.XXXXXX"))
        name.push_back(c);
    name.push_back('\0');
    m_iFd = mkstemp(name.data());
    if (m_iFd < 0)
        return;
    m_Temporary = name.data();
    // Served files are read by the HTTP thread of this process only, but keep the usual mode.
    fchmod(m_iFd, 0644);
}

CReplacingFile::~CReplacingFile()
{
    Discard();
}

void CReplacingFile::Discard()
{
    if (m_iFd >= 0)
        close(m_iFd);
    m_iFd = -1;
    if (!m_Temporary.empty())
        unlink(m_Temporary.c_str());
    m_Temporary.clear();
}

bool CReplacingFile::Write(const void* pData, size_t size)
{
    if (m_iFd < 0 || m_bFailed)
        return false;
    const char* p = static_cast<const char*>(pData);
    while (size > 0)
    {
        ssize_t written = write(m_iFd, p, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            m_bFailed = true;
            return false;
        }
        p += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool CReplacingFile::Commit()
{
    if (m_iFd < 0 || m_bFailed)
    {
        Discard();
        return false;
    }
    bool bClosed = close(m_iFd) == 0;
    m_iFd = -1;
    if (!bClosed || std::rename(m_Temporary.c_str(), m_Target.c_str()) != 0)
    {
        Discard();
        return false;
    }
    m_Temporary.clear();
    return true;
}

} // namespace Corvane3D
