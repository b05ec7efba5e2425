// Reads any input as a tar archive, then opens, reads, enumerates and checks every member the
// reader recorded: no input may crash, loop, or read outside the archive.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/MemoryStream.h"
#include "Engine/TARArchive.h"

using namespace Corvane3D;

namespace {

bool CountEntry(const CFileMgr::tDirectoryEntry& entry, void* pUserData)
{
    ++*static_cast<size_t*>(pUserData);
    return std::strlen(entry.m_szName) < 1000;
}

void Drain(Stream* pStream, int64_t iLimit)
{
    uint8_t buffer[512];
    int64_t iTotal = 0;
    size_t count;
    while (iTotal <= iLimit && (count = pStream->Read(buffer, sizeof(buffer))) > 0)
        iTotal += static_cast<int64_t>(count);
}

void ExerciseMember(CTARArchive& archive, const char* szName, int64_t iLimit)
{
    std::string absolute = std::string("/") + szName;
    for (const char* szPath : {szName, absolute.c_str()})
    {
        archive.Exists(szPath, true, false);
        archive.Exists(szPath, false, true);
        if (Stream* pStream = archive.Open(szPath, false))
        {
            Drain(pStream, iLimit);
            pStream->Release();
        }
        if (Stream* pStream = archive.Open(szPath, true))
            pStream->Release();
        size_t count = 0;
        archive.Enumerate(szPath, CountEntry, &count);
    }
}

void ExerciseArchive(std::vector<uint8_t>& bytes)
{
    Stream* pStream = new CMemoryStream(nullptr, bytes.data(), bytes.size(), CMemoryStream::ACCESS_READ);
    CTARArchive archive;
    bool bRead = archive.Read(pStream);
    pStream->Release();
    if (!bRead)
        return;
    size_t count = 0;
    archive.Enumerate("/", CountEntry, &count);
    for (int32_t i = 0; i < archive.GetHeaderCount(); ++i)
        ExerciseMember(archive, archive.GetHeader(i)->m_szName, static_cast<int64_t>(bytes.size()));
}

// Gives every whole block a valid checksum, so that mutations also reach the fields the
// checksum guards.
void FixChecksums(std::vector<uint8_t>& bytes)
{
    for (size_t offset = 0; offset + 512 <= bytes.size(); offset += 512)
    {
        uint8_t* pBlock = bytes.data() + offset;
        std::memset(pBlock + 148, ' ', 8);
        unsigned sum = 0;
        for (size_t i = 0; i < 512; ++i)
            sum += pBlock[i];
        std::snprintf(reinterpret_cast<char*>(pBlock + 148), 8, "%06o", sum);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    ExerciseArchive(bytes);
    FixChecksums(bytes);
    ExerciseArchive(bytes);
    return 0;
}
