// Host file-system helpers behind the host-directory mount.
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

#include "Engine/StandardStream.h"
#include "Engine/VirtualFileMgr.h"

namespace Corvane3D {

bool CFileMgr::Exists(const char* szPath, bool bFiles, bool bDirectories)
{
    struct stat status;
    if (!szPath || stat(szPath, &status) != 0)
        return false;
    if (S_ISDIR(status.st_mode))
        return bDirectories;
    if (S_ISREG(status.st_mode))
        return bFiles;
    return false;
}

bool CFileMgr::MakeDirectory(const char* szPath)
{
    if (!szPath || !*szPath)
        return false;
    if (mkdir(szPath, 0755) == 0)
        return true;
    return errno == EEXIST;
}

// The text before the last separator; "/" when that separator starts the path, empty when
// there is none.
static std::string GetDirectoryPart(const std::string& path)
{
    size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos)
        return std::string();
    if (separator == 0)
        return "/";
    return path.substr(0, separator);
}

Stream* CFileMgr::Create(const char* szPath)
{
    if (!szPath || !*szPath)
        return nullptr;
    // Parent directories first; a failure shows up when the file itself cannot be opened.
    std::string directory = GetDirectoryPart(szPath);
    for (size_t slash = directory.find('/'); slash != std::string::npos; slash = directory.find('/', slash + 1))
        MakeDirectory(directory.substr(0, slash).c_str());
    MakeDirectory(directory.c_str());
    return CStandardStream::Open(szPath, "wb+");
}

} // namespace Corvane3D

namespace Corvane3D {

// Walks the segments keeping the depth below the root; empty and "." segments stay in place.
bool CFileMgr::StaysInsideRoot(const char* szPath)
{
    if (!szPath)
        return true;
    int depth = 0;
    const char* szSegment = szPath;
    while (*szSegment)
    {
        size_t length = std::strcspn(szSegment, "/");
        if (length == 2 && szSegment[0] == '.' && szSegment[1] == '.')
        {
            if (--depth < 0)
                return false;
        }
        else if (length > 0 && !(length == 1 && szSegment[0] == '.'))
            ++depth;
        szSegment += length;
        if (*szSegment == '/')
            ++szSegment;
    }
    return true;
}

} // namespace Corvane3D
