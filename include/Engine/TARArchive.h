// A tar archive read through a stream and presented as a read-only file tree. One pass over the
// ustar headers records where each member's bytes lie; member streams are windows onto the
// archive stream, so nothing is copied.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "Engine/Object.h"
#include "Engine/Stream.h"
#include "Engine/VirtualFileMgr.h"

namespace Corvane3D {

class CTARArchive : public CVirtualFileMgr
{
public:
    static constexpr size_t MAX_NAME = 255;

    struct tHeader
    {
        char m_szName[MAX_NAME + 1];
        char m_cType;
        int64_t m_iDataOffset;
        int64_t m_iSize;
    };

    class CEntry
    {
    public:
        CEntry(const char* szName, size_t length, bool bDirectory, int32_t iIndex)
            : m_bDirectory(bDirectory), m_iIndex(iIndex), m_Name(szName, length)
        {
        }
        virtual ~CEntry() = default;

        bool m_bDirectory;
        int32_t m_iIndex; // member index; -1 for directories
        std::string m_Name;
    };

    class CDirectoryEntry : public CEntry
    {
    public:
        CDirectoryEntry(const char* szName, size_t length) : CEntry(szName, length, true, -1) {}
        ~CDirectoryEntry() override { Clear(); }
        CDirectoryEntry(const CDirectoryEntry&) = delete;
        CDirectoryEntry& operator=(const CDirectoryEntry&) = delete;

        // The child directory of that name, created when absent; null when the name is a file.
        CDirectoryEntry* AddDirectory(const char* szName, size_t length);
        // False (and nothing added) when an entry with the same key exists.
        bool AddFile(const char* szName, size_t length, int32_t iIndex);
        // The child with that key only when it is a directory.
        CDirectoryEntry* FindDirectory(uint32_t key) const;
        CEntry* Find(uint32_t key) const;
        void Clear();

        std::unordered_map<uint32_t, CEntry*> m_Children; // owned
    };

    CTARArchive();
    ~CTARArchive() override;
    CTARArchive(const CTARArchive&) = delete;
    CTARArchive& operator=(const CTARArchive&) = delete;

    // The key of one path component: case-sensitive, equal keys count as the same name.
    static uint32_t GetNameKey(const char* szName, size_t length);

    // Reads the archive from the stream's current position; keeps a reference to the stream.
    // False only on a checksum mismatch (the archive then has no members) or a null stream.
    bool Read(Stream* pStream);

    // Always null with bWrite: archives are read-only.
    Stream* Open(const char* szPath, bool bWrite) override;
    // Always null.
    Stream* Create(const char* szPath) override;
    bool Exists(const char* szPath, bool bFiles, bool bDirectories) override;
    bool Enumerate(const char* szPath, EnumerateCallback pfnCallback, void* pUserData) override;

    int32_t GetHeaderCount() const { return m_iHeaderCount; }
    const tHeader* GetHeader(int32_t iIndex) const;

private:
    enum class eBlock { MEMBER, END, BAD_CHECKSUM };

    eBlock ReadHeader(int64_t iLength);
    bool AddHeader(const tHeader& header);
    void FreeHeaders();
    void BuildTree();
    // The entry a path names, or null (also for the root, which has no entry).
    CEntry* Lookup(const char* szPath) const;
    const CDirectoryEntry* FindDirectoryPath(const char* szPath) const;

    Strong<Stream> m_pStream;
    tHeader* m_pHeaders = nullptr;
    int32_t m_iHeaderCapacity = 0;
    int32_t m_iHeaderCount = 0;
    CDirectoryEntry m_Root;
};

} // namespace Corvane3D
