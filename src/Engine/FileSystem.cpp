// The virtual file-system root: a union of mounts searched in mount order.
#include <unordered_set>

#include "Engine/Stream.h"
#include "Engine/Strings.h"
#include "Engine/VirtualFileMgr.h"

namespace Corvane3D {

// Paths are made absolute for the mounts: null gives "/", and "a/b" gives "/a/b".
static std::string MakeAbsolute(const char* szPath)
{
    if (!szPath)
        return "/";
    if (*szPath == '/')
        return szPath;
    return std::string("/") + szPath;
}

void CFileSystem::Mount(CVirtualFileMgr* pManager)
{
    if (!pManager)
        return;
    // Mounts are searched in the order they were added, so an earlier mount shadows a later one.
    m_rgMounts.emplace_back(pManager);
}

bool CFileSystem::ResolvePath(std::string& out) const
{
    for (const auto& pMount : m_rgMounts)
    {
        // Only a mounted path whose root exists counts; its directory gets a trailing slash.
        auto* pMountedPath = dynamic_cast<CMountedPath*>(pMount.get());
        if (!pMountedPath || !pMountedPath->Exists("/", true, true))
            continue;
        out = pMountedPath->GetDirectory() + "/";
        return true;
    }
    return false;
}

bool CFileSystem::ResolvePath(char* szBuffer, size_t size) const
{
    std::string path;
    // A null buffer, or no mount that qualifies, gives false.
    if (!szBuffer || !ResolvePath(path))
        return false;
    _strlcpy(szBuffer, path.c_str(), size);
    return true;
}

Stream* CFileSystem::Open(const char* szPath, bool bWrite)
{
    // A path that climbs above the root is refused before any mount is asked.
    if (!CFileMgr::StaysInsideRoot(szPath))
        return nullptr;
    std::string path = MakeAbsolute(szPath);
    for (const auto& pMount : m_rgMounts)
    {
        // The first mount that opens the path wins.
        if (Stream* pStream = pMount->Open(path.c_str(), bWrite))
            return pStream;
    }
    return nullptr;
}

Stream* CFileSystem::Create(const char* szPath)
{
    if (!CFileMgr::StaysInsideRoot(szPath))
        return nullptr;
    std::string path = MakeAbsolute(szPath);
    for (const auto& pMount : m_rgMounts)
    {
        // The first mount that creates the file wins.
        if (Stream* pStream = pMount->Create(path.c_str()))
            return pStream;
    }
    return nullptr;
}

bool CFileSystem::Exists(const char* szPath, bool bFiles, bool bDirectories)
{
    if (!CFileMgr::StaysInsideRoot(szPath))
        return false;
    std::string path = MakeAbsolute(szPath);
    for (const auto& pMount : m_rgMounts)
    {
        if (pMount->Exists(path.c_str(), bFiles, bDirectories))
            return true;
    }
    return false;
}

namespace {

// Carried through each mount's enumeration to merge the listings.
struct tMergedEnumeration
{
    // The absolute path held by Enumerate, passed to the caller as the entry's directory.
    const std::string* m_pPath;
    EnumerateCallback m_pfnCallback;
    void* m_pUserData;
    // Names already passed on, so a name found in several mounts is reported once, with the kind
    // from the first mount that listed it.
    std::unordered_set<std::string> m_Delivered;
};

bool EnumerateMerged(const CFileMgr::tDirectoryEntry& entry, void* pUserData)
{
    auto* pMerge = static_cast<tMergedEnumeration*>(pUserData);
    std::string name = entry.m_szName ? entry.m_szName : "";
    // A duplicate is skipped but the enumeration goes on.
    if (pMerge->m_Delivered.count(name))
        return true;
    CFileMgr::tDirectoryEntry merged{pMerge->m_pPath->c_str(), name.c_str(), entry.m_bFile, entry.m_bDirectory};
    if (!pMerge->m_pfnCallback(merged, pMerge->m_pUserData))
        return false;
    // Recorded only after the caller accepts it.
    pMerge->m_Delivered.insert(std::move(name));
    return true;
}

} // namespace

bool CFileSystem::Enumerate(const char* szPath, EnumerateCallback pfnCallback, void* pUserData)
{
    // A missing callback or a path above the root enumerates nothing and still reports success.
    if (!pfnCallback || !CFileMgr::StaysInsideRoot(szPath))
        return true;
    std::string path = MakeAbsolute(szPath);
    tMergedEnumeration merge{&path, pfnCallback, pUserData, {}};
    for (const auto& pMount : m_rgMounts)
    {
        // A callback returning false stops every remaining mount and makes Enumerate return false.
        if (!pMount->Enumerate(path.c_str(), EnumerateMerged, &merge))
            return false;
    }
    return true;
}

} // namespace Corvane3D
