// The virtual file tree: the abstract interface, the union root that searches its mounts in
// order, the host-directory mount, and the host helpers that create files and directories.
// Virtual paths use "/" as separator; a leading "/" is optional at the root.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Corvane3D {

class Stream;

// Static helpers on the host file system.
class CFileMgr
{
public:
    // What an enumeration callback sees; the texts are valid only during the callback.
    struct tDirectoryEntry
    {
        // The directory enumerated: the absolute virtual path through the root, the host path
        // for a host mount on its own, the path without its leading "/" for an archive.
        const char* m_szDirectory;
        const char* m_szName;
        bool m_bFile;
        bool m_bDirectory;
    };

    // True when the host path is a directory and directories are accepted, or a regular file
    // and files are accepted; symbolic links are followed.
    static bool Exists(const char* szPath, bool bFiles, bool bDirectories);
    // Creates one directory (0755); true when it was made or the path already exists.
    static bool MakeDirectory(const char* szPath);
    // Creates the parent directories, then creates or truncates the file for reading and
    // writing; a new stream with one reference, or null.
    static Stream* Create(const char* szPath);
    // True unless the path's ".." segments climb above the root it starts from: "a/../b" stays
    // inside, "a/../../b" does not. Only whole ".." segments count; other names pass.
    static bool StaysInsideRoot(const char* szPath);
};

// Returns true to go on with the enumeration, false to stop it.
using EnumerateCallback = bool (*)(const CFileMgr::tDirectoryEntry& entry, void* pUserData);

class CVirtualFileMgr
{
public:
    virtual ~CVirtualFileMgr() = default;

    // Called to read (or, with bWrite, to modify in place) an existing file; a new stream
    // with one reference that the caller releases, or null. Never creates a file.
    virtual Stream* Open(const char* szPath, bool bWrite) = 0;
    // Called to create or truncate a file; a new stream with one reference, or null when
    // the tree is read-only.
    virtual Stream* Create(const char* szPath) = 0;
    // True when the path names a regular file and bFiles is set, or a directory and
    // bDirectories is set. Must not create anything.
    virtual bool Exists(const char* szPath, bool bFiles, bool bDirectories) = 0;
    // Calls pfnCallback once per entry of the directory; false when the callback stopped the
    // enumeration, true otherwise (also when the directory does not exist).
    virtual bool Enumerate(const char* szPath, EnumerateCallback pfnCallback, void* pUserData) = 0;
};

// A directory of the host file system. Virtual paths are appended to it without any
// normalisation, except that a path climbing above the directory with ".." is refused.
class CMountedPath : public CVirtualFileMgr
{
public:
    explicit CMountedPath(const char* szDirectory);

    Stream* Open(const char* szPath, bool bWrite) override;
    Stream* Create(const char* szPath) override;
    bool Exists(const char* szPath, bool bFiles, bool bDirectories) override;
    bool Enumerate(const char* szPath, EnumerateCallback pfnCallback, void* pUserData) override;

    const std::string& GetDirectory() const { return m_Directory; }
    // The host path of a virtual path below this directory.
    std::string GetHostPath(const char* szPath) const;

private:
    std::string m_Directory;
};

// The root: a union of mounted trees searched in mount order, so earlier mounts hide files of
// the same path in later ones. A path climbing above the root with ".." finds nothing. Owns its
// mounts.
class CFileSystem : public CVirtualFileMgr
{
public:
    CFileSystem() = default;
    CFileSystem(const CFileSystem&) = delete;
    CFileSystem& operator=(const CFileSystem&) = delete;

    // Appends a tree to the search order and takes ownership of it; null is ignored.
    void Mount(CVirtualFileMgr* pManager);
    // The host directory of the first host mount whose root exists, followed by "/".
    bool ResolvePath(std::string& out) const;
    // Same, into a bounded buffer (cut when too small); false when nothing qualifies.
    bool ResolvePath(char* szBuffer, size_t size) const;

    Stream* Open(const char* szPath, bool bWrite) override;
    Stream* Create(const char* szPath) override;
    bool Exists(const char* szPath, bool bFiles, bool bDirectories) override;
    // Merges the listings of every mount; a name is reported once, with the first mount's
    // flags, and the directory text is always the absolute virtual path requested.
    bool Enumerate(const char* szPath, EnumerateCallback pfnCallback, void* pUserData) override;

private:
    std::vector<std::unique_ptr<CVirtualFileMgr>> m_rgMounts;
};

} // namespace Corvane3D
