#include "Engine/ChunkFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Engine/DataChunks.h"
#include "Engine/MemoryStream.h"
#include "Engine/Stream.h"

namespace Corvane3D {

namespace {

constexpr uint8_t STORAGE_STORED = 0xFF;
constexpr uint8_t STORAGE_ZLIB = 0x5A;
constexpr size_t INFLATE_FIRST_BLOCK = 64 * 1024;

bool IsKnownVersion(uint32_t version)
{
    return version >= 6 && version <= 8;
}

bool ReadCompressedBody(Stream* pStream, uint32_t compressedSize, std::vector<uint8_t>& body)
{
    int64_t position = pStream->Tell();
    int64_t length = pStream->GetLength();
    if (position < 0 || length < position || compressedSize > static_cast<uint64_t>(length - position))
        return false;
    body.resize(compressedSize);
    return compressedSize == 0 || pStream->Read(body.data(), compressedSize) == compressedSize;
}

// Inflates into a buffer that grows with the output actually produced, never beyond the
// announced size, so a small file announcing a huge body costs nothing. Only a zlib stream
// that ends cleanly within the announced size is accepted: a corrupt or truncated body must
// not pass as a smaller tree.
bool Inflate(const std::vector<uint8_t>& input, uint32_t announced, std::vector<uint8_t>& output)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = const_cast<Bytef*>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());
    size_t capacity = std::min<size_t>(announced, INFLATE_FIRST_BLOCK);
    bool bDone = false;
    for (;;)
    {
        output.resize(capacity);
        zs.next_out = output.data() + zs.total_out;
        zs.avail_out = static_cast<uInt>(capacity - zs.total_out);
        int result = inflate(&zs, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
        {
            bDone = true;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR)
            break;
        // Output space left over means the input ran out before the stream ended.
        if (zs.avail_out != 0 || capacity == announced)
            break;
        capacity = std::min<size_t>(announced, capacity * 2);
    }
    output.resize(zs.total_out);
    inflateEnd(&zs);
    return bDone;
}

} // namespace

CRootChunk* CChunkFile::ReadRoot(Stream* pStream)
{
    if (!pStream)
        return nullptr;
    uint8_t header[4];
    uint32_t version;
    if (pStream->Read(header, sizeof(header)) != sizeof(header) || std::memcmp(header, "HBF", 3) != 0)
        return nullptr;
    if (!pStream->ReadUInt32(version) || !IsKnownVersion(version))
        return nullptr;
    uint32_t reserved;
    if (version == 8 && !pStream->ReadUInt32(reserved))
        return nullptr;
    if (header[3] == STORAGE_STORED)
        return ReadStored(pStream, version);
    if (header[3] == STORAGE_ZLIB)
        return ReadCompressed(pStream, version);
    return nullptr;
}

CRootChunk* CChunkFile::ReadStored(Stream* pStream, uint32_t version)
{
    uint32_t typeId;
    if (!pStream->ReadUInt32(typeId))
        return nullptr;
    return ReadRootRecord(pStream, version);
}

CRootChunk* CChunkFile::ReadCompressed(Stream* pStream, uint32_t version)
{
    uint32_t inflatedSize, compressedSize, value;
    if (!pStream->ReadUInt32(inflatedSize) || !pStream->ReadUInt32(compressedSize) || !pStream->ReadUInt32(value))
        return nullptr;
    if (inflatedSize > MAX_INFLATED_SIZE)
        return nullptr;
    std::vector<uint8_t> compressed, inflated;
    if (!ReadCompressedBody(pStream, compressedSize, compressed) || !Inflate(compressed, inflatedSize, inflated))
        return nullptr;
    compressed = std::vector<uint8_t>();
    // The body starts with the root's type id, which is ignored like in a stored file.
    if (inflated.size() < 4)
        return nullptr;
    CMemoryStream* pBody = new CMemoryStream(nullptr, inflated.data() + 4, inflated.size() - 4, CMemoryStream::ACCESS_READ);
    CRootChunk* pRoot = ReadRootRecord(pBody, version);
    pBody->Release();
    if (!pRoot)
        return nullptr;
    pRoot->m_uiCompressedValue = value;
    pRoot->m_bCompressed = true;
    return pRoot;
}

CRootChunk* CChunkFile::ReadRootRecord(Stream* pStream, uint32_t version)
{
    CRootChunk* pRoot = new CRootChunk();
    pRoot->SetVersion(version);
    if (pRoot->Read(pStream))
        return pRoot;
    delete pRoot;
    return nullptr;
}

} // namespace Corvane3D
