// A host directory mounted into the virtual file tree.
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include "Engine/StandardStream.h"
#include "Engine/VirtualFileMgr.h"

namespace Corvane3D {

// Joins with "/" unless the directory text already ends in a separator.
static std::string JoinHostPath(const std::string& directory, const char* szName)
{
    std::string path = directory;
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    path += szName;
    return path;
}

CMountedPath::CMountedPath(const char* szDirectory) : m_Directory(szDirectory ? szDirectory : "")
{
}

std::string CMountedPath::GetHostPath(const char* szPath) const
{
    if (!szPath)
        szPath = "";
    if (*szPath == '/')
        ++szPath;
    if (!*szPath)
        return m_Directory;
    return JoinHostPath(m_Directory, szPath);
}

Stream* CMountedPath::Open(const char* szPath, bool bWrite)
{
    if (!CFileMgr::StaysInsideRoot(szPath))
        return nullptr;
    // "r+b" needs an existing file and keeps its contents.
    return CStandardStream::Open(GetHostPath(szPath).c_str(), bWrite ? "r+b" : "rb");
}

Stream* CMountedPath::Create(const char* szPath)
{
    if (!CFileMgr::StaysInsideRoot(szPath))
        return nullptr;
    return CFileMgr::Create(GetHostPath(szPath).c_str());
}

bool CMountedPath::Exists(const char* szPath, bool bFiles, bool bDirectories)
{
    if (!CFileMgr::StaysInsideRoot(szPath))
        return false;
    return CFileMgr::Exists(GetHostPath(szPath).c_str(), bFiles, bDirectories);
}

bool CMountedPath::Enumerate(const char* szPath, EnumerateCallback pfnCallback, void* pUserData)
{
    if (!pfnCallback || !CFileMgr::StaysInsideRoot(szPath))
        return true;
    std::string directory = GetHostPath(szPath);
    DIR* pDirectory = opendir(directory.c_str());
    if (!pDirectory)
        return true;
    bool bContinue = true;
    while (bContinue)
    {
        const dirent* pEntry = readdir(pDirectory);
        if (!pEntry)
            break;
        if (std::strcmp(pEntry->d_name, ".") == 0 || std::strcmp(pEntry->d_name, "..") == 0)
            continue;
        struct stat status;
        if (stat(JoinHostPath(directory, pEntry->d_name).c_str(), &status) != 0)
            continue;
        CFileMgr::tDirectoryEntry entry{directory.c_str(), pEntry->d_name, S_ISREG(status.st_mode) != 0,
                                        S_ISDIR(status.st_mode) != 0};
        bContinue = pfnCallback(entry, pUserData);
    }
    closedir(pDirectory);
    return bContinue;
}

} // namespace Corvane3D
