// One node of a chunk tree: a typed, named record with a payload and owned children, and the
// registry that turns a type id read from a file into the right chunk class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Corvane3D {

class Stream;

enum eChunkType : uint32_t
{
    CHUNK_DATA = 1,
    CHUNK_IMAGEDATA = 5,
    CHUNK_HISTORY = 21,
    CHUNK_TEXTURE = 72,
    CHUNK_ELEMENT = 93,
};

// Version given to chunks made in memory, and the newest file version.
constexpr uint32_t CHUNK_VERSION_CURRENT = 8;
// Nesting deeper than this is refused while reading, so that a hostile file cannot exhaust the stack.
constexpr uint32_t CHUNK_MAX_DEPTH = 256;
// At most this many chunks below the root per read. A chunk costs a few hundred bytes however
// small its record, so without a bound a small compressed file could demand gigabytes; this is
// far more than any real tree holds and keeps a hostile file to some tens of MiB.
constexpr uint32_t CHUNK_MAX_COUNT = 200000;

// Not reference-counted: a chunk owns its children and its parent owns it.
class CChunk
{
public:
    explicit CChunk(uint32_t typeId = CHUNK_DATA);
    // Orphans the chunk from its parent first, then destroys all its children.
    virtual ~CChunk();
    CChunk(const CChunk&) = delete;
    CChunk& operator=(const CChunk&) = delete;

    // Reads this chunk's payload from a stream that covers exactly the payload.
    virtual bool ReadData(Stream* pStream) { return true; }
    virtual bool WriteData(Stream* pStream) { return true; }
    // Called after the chunk and all its children were read.
    virtual void Process() {}

    // Reads one chunk record (name, payload, children) at the stream's position, in the layout
    // of this chunk's version. Fails beyond CHUNK_MAX_DEPTH levels or CHUNK_MAX_COUNT chunks.
    bool Read(Stream* pStream);

    // First child at or after iStart with the type, and with the name when one is given
    // (compared without case); null entries are skipped.
    CChunk* FindChunk(uint32_t typeId, size_t iStart, const char* szName) const;
    CChunk* FindChunk(uint32_t typeId, size_t iStart) const;

    // Removes the chunk from its parent's child list; later siblings move up one position.
    void Orphan();
    // Appends an owned child, taking it from any previous parent.
    void AddChild(CChunk* pChild);
    // Unlinks every child without destroying it (each must be owned elsewhere afterwards).
    void DetachChildren();

    uint32_t GetPosition() const { return m_iPosition; }
    uint32_t GetVersion() const { return m_iVersion; }
    void SetVersion(uint32_t version) { m_iVersion = version; }
    uint32_t GetType() const { return m_iType; }
    CChunk* GetParent() const { return m_pParent; }
    const char* GetName() const { return m_Name.c_str(); }
    size_t GetNameLength() const { return m_Name.size(); }
    void SetName(const char* szName, size_t length) { m_Name.assign(szName, length); }
    size_t GetChildCount() const { return m_Children.size(); }
    // Null for an index past the end or an entry left empty by a failed read.
    CChunk* GetChild(size_t iIndex) const { return iIndex < m_Children.size() ? m_Children[iIndex] : nullptr; }

protected:
    // chunksLeft is what remains of the read's chunk budget, shared by the whole tree.
    bool ReadAtDepth(Stream* pStream, uint32_t depth, uint32_t& chunksLeft);

private:
    friend class CChunkTypes;

    void ReadName(Stream* pStream);
    bool ReadPayload(Stream* pStream, uint32_t length);
    bool ReadRecordV6(Stream* pStream, uint32_t depth, uint32_t& chunksLeft);
    bool ReadRecordV7(Stream* pStream, uint32_t depth, uint32_t& chunksLeft);
    bool ReadChildren(Stream* pStream, uint32_t count, uint32_t depth, uint32_t& chunksLeft);
    bool ReadChild(Stream* pStream, uint32_t depth, uint32_t& chunksLeft);
    void DestroyChildren();

    uint32_t m_iPosition = 0;
    uint32_t m_iVersion = CHUNK_VERSION_CURRENT;
    uint32_t m_iType;
    CChunk* m_pParent = nullptr;
    std::string m_Name;
    std::vector<CChunk*> m_Children;
};

// Type id -> factory. Ids below 100 sit in a flat table, larger ones in a hash map. The built-in
// types are present from the first use.
class CChunkTypes
{
public:
    using ChunkFactory = CChunk* (*)();

    static CChunkTypes& Get();

    // Adds or replaces the factory of a type id; a null factory is refused.
    bool RegisterCustomChunk(uint32_t typeId, ChunkFactory pfnFactory);
    // A new chunk of the registered class, or a raw data chunk for an unregistered id;
    // the result always carries typeId.
    CChunk* _Create(uint32_t typeId) const;

private:
    CChunkTypes();

    static constexpr uint32_t SMALL_TYPES = 100;

    ChunkFactory m_pfnSmall[SMALL_TYPES] = {};
    bool m_bSmallPresent[SMALL_TYPES] = {};
    std::unordered_map<uint32_t, ChunkFactory> m_Large;
};

} // namespace Corvane3D
