#include "Engine/ConfinedFiles.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "Engine/StandardStream.h"

namespace Corvane3D {

namespace {

std::atomic<bool> g_bKernelResolution{true};

// A file descriptor closed with its scope.
class CDescriptor
{
public:
    explicit CDescriptor(int iDescriptor = -1) : m_iDescriptor(iDescriptor) {}
    ~CDescriptor() { Reset(); }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int Get() const { return m_iDescriptor; }
    int Release()
    {
        int iDescriptor = m_iDescriptor;
        m_iDescriptor = -1;
        return iDescriptor;
    }
    void Reset(int iDescriptor = -1)
    {
        if (m_iDescriptor >= 0)
            close(m_iDescriptor);
        m_iDescriptor = iDescriptor;
    }

private:
    int m_iDescriptor;
};

// The path's components, "." and empty ones dropped; false for "..".
bool SplitComponents(const char* szRelative, std::vector<std::string>& components)
{
    std::string component;
    for (const char* p = szRelative;; ++p)
    {
        if (*p != '/' && *p != '\0')
        {
            component += *p;
            continue;
        }
        if (component == "..")
            return false;
        if (!component.empty() && component != ".")
            components.push_back(component);
        component.clear();
        if (*p == '\0')
            return true;
    }
}

// No link below the directory is followed: each folder is entered with O_NOFOLLOW.
int WalkBeneath(int iDirectory, const char* szRelative, int iFlags, mode_t mode)
{
    std::vector<std::string> components;
    if (!SplitComponents(szRelative, components))
    {
        errno = EXDEV;
        return -1;
    }
    if (components.empty())
        return openat(iDirectory, ".", iFlags | O_CLOEXEC, mode);
    CDescriptor current(fcntl(iDirectory, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; current.Get() >= 0 && i + 1 < components.size(); ++i)
        current.Reset(openat(current.Get(), components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (current.Get() < 0)
        return -1;
    return openat(current.Get(), components.back().c_str(), iFlags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int OpenBeneath(int iDirectory, const char* szRelative, int iFlags, mode_t mode = 0)
{
    if (g_bKernelResolution.load(std::memory_order_relaxed))
    {
        open_how how{};
        how.flags = uint64_t(iFlags | O_CLOEXEC);
        how.mode = (iFlags & O_CREAT) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long iResult = syscall(SYS_openat2, iDirectory, *szRelative ? szRelative : ".", &how, sizeof(how));
        if (iResult >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG))
            return int(iResult);
        // The kernel is too old, or a sandbox filters the call: walk instead from now on.
        g_bKernelResolution.store(false, std::memory_order_relaxed);
    }
    return WalkBeneath(iDirectory, szRelative, iFlags, mode);
}

int OpenRoot(const std::string& root)
{
    return open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

Stream* StreamOver(int iDescriptor, const char* szMode)
{
    if (iDescriptor < 0)
        return nullptr;
    struct stat status;
    if (fstat(iDescriptor, &status) != 0 || !S_ISREG(status.st_mode))
    {
        close(iDescriptor);
        return nullptr;
    }
    FILE* pFile = fdopen(iDescriptor, szMode);
    if (!pFile)
    {
        close(iDescriptor);
        return nullptr;
    }
    return new CStandardStream(pFile);
}

// Enters (creating where missing) each folder of the path but its last component; the
// descriptor of the last folder, or -1.
int EnterFolders(int iRoot, const std::vector<std::string>& components)
{
    CDescriptor current(fcntl(iRoot, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; current.Get() >= 0 && i + 1 < components.size(); ++i)
    {
        const char* szName = components[i].c_str();
        int iNext = OpenBeneath(current.Get(), szName, O_PATH | O_DIRECTORY);
        if (iNext < 0 && errno == ENOENT && mkdirat(current.Get(), szName, 0755) == 0)
            iNext = OpenBeneath(current.Get(), szName, O_PATH | O_DIRECTORY);
        current.Reset(iNext);
    }
    return current.Release();
}

} // namespace

namespace ConfinedFiles {

Stream* Open(const std::string& root, const char* szRelative, bool bWrite)
{
    CDescriptor directory(OpenRoot(root));
    if (directory.Get() < 0 || !szRelative)
        return nullptr;
    // Non-blocking, so a pipe placed in the folder cannot stall the opener.
    int iDescriptor = OpenBeneath(directory.Get(), szRelative, (bWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK);
    if (iDescriptor >= 0)
        fcntl(iDescriptor, F_SETFL, fcntl(iDescriptor, F_GETFL) & ~O_NONBLOCK);
    return StreamOver(iDescriptor, bWrite ? "r+b" : "rb");
}

Stream* Create(const std::string& root, const char* szRelative)
{
    std::vector<std::string> components;
    if (!szRelative || !SplitComponents(szRelative, components) || components.empty())
        return nullptr;
    CDescriptor directory(OpenRoot(root));
    if (directory.Get() < 0)
        return nullptr;
    CDescriptor folder(EnterFolders(directory.Get(), components));
    if (folder.Get() < 0)
        return nullptr;
    int iDescriptor = OpenBeneath(folder.Get(), components.back().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK, 0644);
    if (iDescriptor >= 0)
        fcntl(iDescriptor, F_SETFL, fcntl(iDescriptor, F_GETFL) & ~O_NONBLOCK);
    return StreamOver(iDescriptor, "w+b");
}

bool Exists(const std::string& root, const char* szRelative, bool bFiles, bool bDirectories)
{
    CDescriptor directory(OpenRoot(root));
    if (directory.Get() < 0 || !szRelative)
        return false;
    CDescriptor target(OpenBeneath(directory.Get(), szRelative, O_PATH));
    struct stat status;
    if (target.Get() < 0 || fstat(target.Get(), &status) != 0)
        return false;
    return (S_ISREG(status.st_mode) && bFiles) || (S_ISDIR(status.st_mode) && bDirectories);
}

void UseKernelResolution(bool bUse)
{
    g_bKernelResolution.store(bUse);
}

} // namespace ConfinedFiles

} // namespace Corvane3D
