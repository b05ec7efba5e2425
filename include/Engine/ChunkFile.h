// The binary chunk file: a short header, optionally a zlib-compressed body, then the root
// chunk record with its tree of children.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane3D {

class Stream;
class CRootChunk;

class CChunkFile
{
public:
    // The inflated body may not exceed this, whatever the header claims.
    static constexpr uint32_t MAX_INFLATED_SIZE = 64u * 1024u * 1024u;

    // Reads a chunk file at the stream's position. Null when the stream does not start with a
    // chunk file header of a known version and storage, or when the tree cannot be read; the
    // caller owns the result and the stream position is then undefined.
    static CRootChunk* ReadRoot(Stream* pStream);

private:
    static CRootChunk* ReadStored(Stream* pStream, uint32_t version);
    static CRootChunk* ReadCompressed(Stream* pStream, uint32_t version);
    static CRootChunk* ReadRootRecord(Stream* pStream, uint32_t version);
};

} // namespace Corvane3D
