// Reads any input as a binary chunk file, and also as the record tree of a stored file of
// each version and of a compressed file, so that mutations reach every layout. Every tree that
// loads is walked in full: no input may crash, loop or allocate without bound.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/ArgumentMap.h"
#include "Engine/ChunkFile.h"
#include "Engine/DataChunks.h"
#include "Engine/ElementChunk.h"
#include "Engine/MemoryStream.h"

using namespace Corvane3D;

namespace {

using Bytes = std::vector<uint8_t>;

void AppendU32(Bytes& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes Header(uint8_t storage, uint32_t version)
{
    Bytes bytes = {'H', 'B', 'F', storage};
    AppendU32(bytes, version);
    if (version == 8)
        AppendU32(bytes, 0);
    return bytes;
}

void Walk(const CChunk* pChunk)
{
    for (size_t i = 0; i < pChunk->GetChildCount(); ++i)
    {
        const CChunk* pChild = pChunk->GetChild(i);
        if (!pChild || pChild->GetParent() != pChunk || pChild->GetPosition() != i)
            __builtin_trap();
        pChunk->FindChunk(pChild->GetType(), i, pChild->GetName());
        Walk(pChild);
    }
    if (const CElementChunk* pElement = dynamic_cast<const CElementChunk*>(pChunk))
    {
        size_t length;
        if (std::strlen(pElement->GetValue(&length)) > length)
            __builtin_trap();
        for (const auto& entry : pElement->GetAttributes()->GetEntries())
            pElement->Attribute(entry.first.c_str(), &length);
        pElement->FindElement(0, "a");
    }
}

void ReadFile(const Bytes& file)
{
    Bytes copy = file;
    CMemoryStream* pStream = new CMemoryStream(nullptr, copy.data(), copy.size(), CMemoryStream::ACCESS_READ);
    if (CRootChunk* pRoot = CChunkFile::ReadRoot(pStream))
    {
        Walk(pRoot);
        delete pRoot;
    }
    pStream->Seek(0, 0);
    if (CElementChunk* pElement = CElementChunk::Load(pStream))
    {
        Walk(pElement);
        delete pElement;
    }
    pStream->Release();
}

void ReadAsStoredBody(const uint8_t* data, size_t size, uint32_t version)
{
    Bytes file = Header(0xFF, version);
    AppendU32(file, 0);
    file.insert(file.end(), data, data + size);
    ReadFile(file);
}

void ReadAsCompressedBody(const uint8_t* data, size_t size)
{
    Bytes body;
    AppendU32(body, 0);
    body.insert(body.end(), data, data + size);
    uLongf packedSize = compressBound(body.size());
    Bytes packed(packedSize);
    if (compress(packed.data(), &packedSize, body.data(), body.size()) != Z_OK)
        return;
    Bytes file = Header('Z', 7);
    AppendU32(file, static_cast<uint32_t>(body.size()));
    AppendU32(file, static_cast<uint32_t>(packedSize));
    AppendU32(file, 0);
    file.insert(file.end(), packed.begin(), packed.begin() + packedSize);
    ReadFile(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadFile(Bytes(data, data + size));
    ReadAsStoredBody(data, size, 6);
    ReadAsStoredBody(data, size, 7);
    ReadAsCompressedBody(data, size);
    return 0;
}
