// Reading ustar archives into a name-keyed tree of members.
#include "Engine/TARArchive.h"

#include <cstdlib>
#include <cstring>

#include "Engine/CRC32.h"
#include "Engine/StreamRangeStream.h"
#include "Engine/Strings.h"

namespace Corvane3D {

namespace {

constexpr size_t BLOCK_SIZE = 512;
constexpr size_t NAME_OFFSET = 0;
constexpr size_t NAME_LENGTH = 100;
constexpr size_t SIZE_OFFSET = 124;
constexpr size_t SIZE_LAST = 136;
constexpr size_t CHECKSUM_OFFSET = 148;
constexpr size_t CHECKSUM_LENGTH = 8;
constexpr size_t CHECKSUM_LAST = 156;
constexpr size_t TYPE_OFFSET = 156;
constexpr size_t MAGIC_OFFSET = 257;
constexpr size_t PREFIX_OFFSET = 345;
constexpr size_t PREFIX_END = 500;
constexpr int32_t MAX_HEADERS = 1 << 28;

bool IsFieldEnd(uint8_t c)
{
    return c == 0 || c == ' ';
}

// The checksum is only compared, never used to move in the stream, so its digits are taken as
// they come: each byte counts its value minus '0'.
int64_t ParseChecksum(const uint8_t* pBlock)
{
    int64_t value = 0;
    for (size_t i = CHECKSUM_OFFSET; i <= CHECKSUM_LAST && !IsFieldEnd(pBlock[i]); ++i)
        value = value * 8 + (static_cast<int64_t>(pBlock[i]) - '0');
    return value;
}

// The size decides how far to skip, so anything but octal digits before the terminator
// (leading-space padding included) makes the field unreadable: a negative or garbage size
// could otherwise move the reader backwards.
bool ParseSize(const uint8_t* pBlock, int64_t& value)
{
    value = 0;
    if (pBlock[SIZE_OFFSET] == ' ')
        return false;
    for (size_t i = SIZE_OFFSET; i <= SIZE_LAST && !IsFieldEnd(pBlock[i]); ++i)
    {
        if (pBlock[i] < '0' || pBlock[i] > '7')
            return false;
        value = value * 8 + (pBlock[i] - '0');
    }
    return true;
}

bool IsZeroBlock(const uint8_t* pBlock)
{
    for (size_t i = 0; i < BLOCK_SIZE; ++i)
    {
        if (pBlock[i])
            return false;
    }
    return true;
}

// The stored checksum may hold the sum of the header's bytes taken as unsigned or as signed
// (older writers), with the checksum field itself counted as spaces.
bool IsChecksumValid(uint8_t* pBlock)
{
    int64_t stored = ParseChecksum(pBlock);
    std::memset(pBlock + CHECKSUM_OFFSET, ' ', CHECKSUM_LENGTH);
    int64_t unsignedSum = 0;
    int64_t signedSum = 0;
    for (size_t i = 0; i < BLOCK_SIZE; ++i)
    {
        unsignedSum += pBlock[i];
        signedSum += static_cast<int8_t>(pBlock[i]);
    }
    return stored == unsignedSum || stored == signedSum;
}

// The POSIX magic puts the prefix field in front of the name; other magics leave it unused.
void GetFullName(uint8_t* pBlock, char* szName)
{
    pBlock[NAME_OFFSET + NAME_LENGTH] = 0;
    pBlock[PREFIX_END] = 0;
    const char* szField = reinterpret_cast<const char*>(pBlock + NAME_OFFSET);
    const char* szPrefix = reinterpret_cast<const char*>(pBlock + PREFIX_OFFSET);
    bool bPosix = std::memcmp(pBlock + MAGIC_OFFSET, "ustar", 6) == 0;
    std::string name;
    if (bPosix && *szPrefix)
        name = std::string(szPrefix) + "/" + szField;
    else
        name = szField;
    _strlcpy(szName, name.c_str(), CTARArchive::MAX_NAME + 1);
}

} // namespace

// ---- name-key tree ----

CTARArchive::CDirectoryEntry* CTARArchive::CDirectoryEntry::AddDirectory(const char* szName, size_t length)
{
    uint32_t key = GetNameKey(szName, length);
    auto it = m_Children.find(key);
    if (it != m_Children.end())
        return it->second->m_bDirectory ? static_cast<CDirectoryEntry*>(it->second) : nullptr;
    auto* pDirectory = new CDirectoryEntry(szName, length);
    m_Children.emplace(key, pDirectory);
    return pDirectory;
}

bool CTARArchive::CDirectoryEntry::AddFile(const char* szName, size_t length, int32_t iIndex)
{
    uint32_t key = GetNameKey(szName, length);
    if (m_Children.count(key))
        return false;
    m_Children.emplace(key, new CEntry(szName, length, false, iIndex));
    return true;
}

CTARArchive::CEntry* CTARArchive::CDirectoryEntry::Find(uint32_t key) const
{
    auto it = m_Children.find(key);
    return it == m_Children.end() ? nullptr : it->second;
}

CTARArchive::CDirectoryEntry* CTARArchive::CDirectoryEntry::FindDirectory(uint32_t key) const
{
    CEntry* pEntry = Find(key);
    if (!pEntry || !pEntry->m_bDirectory)
        return nullptr;
    return static_cast<CDirectoryEntry*>(pEntry);
}

void CTARArchive::CDirectoryEntry::Clear()
{
    // Depth is bounded by the 255-character names, so the recursion through the destructors
    // stays shallow.
    for (auto& child : m_Children)
        delete child.second;
    m_Children.clear();
}

// ---- archive ----

CTARArchive::CTARArchive() : m_Root("", 0)
{
}

CTARArchive::~CTARArchive()
{
    FreeHeaders();
    m_Root.Clear();
}

uint32_t CTARArchive::GetNameKey(const char* szName, size_t length)
{
    CRC32Hash hash;
    hash.Add(szName, length);
    return ~hash.GetKey();
}

const CTARArchive::tHeader* CTARArchive::GetHeader(int32_t iIndex) const
{
    if (iIndex < 0 || iIndex >= m_iHeaderCount)
        return nullptr;
    return &m_pHeaders[iIndex];
}

void CTARArchive::FreeHeaders()
{
    std::free(m_pHeaders);
    m_pHeaders = nullptr;
    m_iHeaderCapacity = 0;
    m_iHeaderCount = 0;
}

bool CTARArchive::AddHeader(const tHeader& header)
{
    if (m_iHeaderCount >= MAX_HEADERS)
        return false;
    if (m_iHeaderCount == m_iHeaderCapacity)
    {
        int32_t iCapacity = m_iHeaderCapacity ? m_iHeaderCapacity : 1;
        while (iCapacity <= m_iHeaderCount)
            iCapacity *= 2;
        void* pHeaders = std::realloc(m_pHeaders, sizeof(tHeader) * static_cast<size_t>(iCapacity));
        if (!pHeaders)
            return false;
        m_pHeaders = static_cast<tHeader*>(pHeaders);
        m_iHeaderCapacity = iCapacity;
    }
    m_pHeaders[m_iHeaderCount++] = header;
    return true;
}

// One header block: check it, record it when it is a file or directory, and skip its data.
// Every way out that is not a clean member ends the archive, and the reader only ever moves
// forward, so no input can make it loop or step outside the stream. iLength is the stream's
// length when known (negative otherwise); a member whose data runs past it is still recorded
// but ends the archive instead of seeking beyond the end.
CTARArchive::eBlock CTARArchive::ReadHeader(int64_t iLength)
{
    uint8_t block[BLOCK_SIZE];
    if (m_pStream->Read(block, BLOCK_SIZE) != BLOCK_SIZE || IsZeroBlock(block))
        return eBlock::END;
    if (!IsChecksumValid(block))
        return eBlock::BAD_CHECKSUM;
    int64_t iSize = 0;
    int64_t iDataOffset = m_pStream->Tell();
    if (!ParseSize(block, iSize) || iDataOffset < 0)
        return eBlock::END;

    char cType = block[TYPE_OFFSET] ? static_cast<char>(block[TYPE_OFFSET]) : '0';
    if (cType == '0' || cType == '5')
    {
        tHeader header;
        GetFullName(block, header.m_szName);
        header.m_cType = cType;
        header.m_iDataOffset = iDataOffset;
        header.m_iSize = iSize;
        if (!AddHeader(header))
            return eBlock::END;
    }

    int64_t iSkip = (iSize + static_cast<int64_t>(BLOCK_SIZE) - 1) / BLOCK_SIZE * BLOCK_SIZE;
    if (iSkip == 0)
        return eBlock::MEMBER;
    if (iLength >= 0 && iSkip > iLength - iDataOffset)
        return eBlock::END;
    if (!m_pStream->Seek(iSkip, 1) || m_pStream->Tell() != iDataOffset + iSkip)
        return eBlock::END;
    return eBlock::MEMBER;
}

bool CTARArchive::Read(Stream* pStream)
{
    m_pStream.Reset();
    FreeHeaders();
    m_Root.Clear();
    if (!pStream)
        return false;
    m_pStream = pStream;

    int64_t iLength = m_pStream->GetLength();
    for (;;)
    {
        eBlock block = ReadHeader(iLength);
        if (block == eBlock::END)
            break;
        if (block == eBlock::BAD_CHECKSUM)
        {
            m_pStream.Reset();
            FreeHeaders();
            return false;
        }
    }
    BuildTree();
    return true;
}

// Directories exist only as ancestors of regular files. The first member of a name wins; a
// member whose path runs through an earlier file is left out.
void CTARArchive::BuildTree()
{
    m_Root.Clear();
    for (int32_t i = 0; i < m_iHeaderCount; ++i)
    {
        const tHeader& header = m_pHeaders[i];
        if (header.m_cType != '0')
            continue;
        CDirectoryEntry* pDirectory = &m_Root;
        const char* szComponent = header.m_szName;
        const char* szSlash;
        while (pDirectory && (szSlash = std::strchr(szComponent, '/')) != nullptr)
        {
            pDirectory = pDirectory->AddDirectory(szComponent, static_cast<size_t>(szSlash - szComponent));
            szComponent = szSlash + 1;
        }
        if (pDirectory)
            pDirectory->AddFile(szComponent, std::strlen(szComponent), i);
    }
}

CTARArchive::CEntry* CTARArchive::Lookup(const char* szPath) const
{
    if (!szPath)
        return nullptr;
    if (*szPath == '/')
        ++szPath;
    if (!*szPath)
        return nullptr;
    const CDirectoryEntry* pDirectory = &m_Root;
    for (;;)
    {
        const char* szSlash = std::strchr(szPath, '/');
        if (!szSlash)
            return pDirectory->Find(GetNameKey(szPath, std::strlen(szPath)));
        pDirectory = pDirectory->FindDirectory(GetNameKey(szPath, static_cast<size_t>(szSlash - szPath)));
        if (!pDirectory)
            return nullptr;
        szPath = szSlash + 1;
    }
}

Stream* CTARArchive::Open(const char* szPath, bool bWrite)
{
    if (bWrite || !m_pStream)
        return nullptr;
    CEntry* pEntry = Lookup(szPath);
    if (!pEntry || pEntry->m_bDirectory)
        return nullptr;
    const tHeader* pHeader = GetHeader(pEntry->m_iIndex);
    if (!pHeader)
        return nullptr;
    return new CStreamRangeStream(m_pStream.Get(), pHeader->m_iDataOffset, pHeader->m_iSize);
}

Stream* CTARArchive::Create(const char* szPath)
{
    return nullptr;
}

bool CTARArchive::Exists(const char* szPath, bool bFiles, bool bDirectories)
{
    CEntry* pEntry = Lookup(szPath);
    if (!pEntry)
        return false;
    return pEntry->m_bDirectory ? bDirectories : bFiles;
}

// Every component, the last included, must name a directory ("a/" ends in an empty one);
// the empty path is the root.
const CTARArchive::CDirectoryEntry* CTARArchive::FindDirectoryPath(const char* szPath) const
{
    const CDirectoryEntry* pDirectory = &m_Root;
    if (!*szPath)
        return pDirectory;
    for (;;)
    {
        const char* szSlash = std::strchr(szPath, '/');
        size_t length = szSlash ? static_cast<size_t>(szSlash - szPath) : std::strlen(szPath);
        pDirectory = pDirectory->FindDirectory(GetNameKey(szPath, length));
        if (!pDirectory || !szSlash)
            return pDirectory;
        szPath = szSlash + 1;
    }
}

bool CTARArchive::Enumerate(const char* szPath, EnumerateCallback pfnCallback, void* pUserData)
{
    if (!pfnCallback)
        return true;
    if (!szPath)
        szPath = "";
    if (*szPath == '/')
        ++szPath;
    const CDirectoryEntry* pDirectory = FindDirectoryPath(szPath);
    if (!pDirectory)
        return true;

    for (const auto& child : pDirectory->m_Children)
    {
        const CEntry* pChild = child.second;
        CFileMgr::tDirectoryEntry entry{szPath, pChild->m_Name.c_str(), !pChild->m_bDirectory,
                                        pChild->m_bDirectory};
        if (!pfnCallback(entry, pUserData))
            return false;
    }
    return true;
}

} // namespace Corvane3D
