#include "Engine/Chunk.h"
#include "Engine/DataChunks.h"
#include "Engine/ElementChunk.h"

namespace Corvane3D {

namespace {

template <typename T>
CChunk* CreateChunk()
{
    return new T();
}

} // namespace

CChunkTypes& CChunkTypes::Get()
{
    static CChunkTypes s_Types;
    return s_Types;
}

CChunkTypes::CChunkTypes()
{
    RegisterCustomChunk(CHUNK_DATA, &CreateChunk<CDataChunk>);
    RegisterCustomChunk(CHUNK_IMAGEDATA, &CreateChunk<CImageDataChunk>);
    RegisterCustomChunk(CHUNK_HISTORY, &CreateChunk<CHistoryChunk>);
    RegisterCustomChunk(CHUNK_TEXTURE, &CreateChunk<CTextureChunk>);
    RegisterCustomChunk(CHUNK_ELEMENT, &CreateChunk<CElementChunk>);
}

bool CChunkTypes::RegisterCustomChunk(uint32_t typeId, ChunkFactory pfnFactory)
{
    if (!pfnFactory)
        return false;
    if (typeId < SMALL_TYPES)
    {
        m_pfnSmall[typeId] = pfnFactory;
        m_bSmallPresent[typeId] = true;
        return true;
    }
    m_Large[typeId] = pfnFactory;
    return true;
}

CChunk* CChunkTypes::_Create(uint32_t typeId) const
{
    ChunkFactory pfnFactory = nullptr;
    if (typeId < SMALL_TYPES)
    {
        if (m_bSmallPresent[typeId])
            pfnFactory = m_pfnSmall[typeId];
    }
    else
    {
        auto it = m_Large.find(typeId);
        if (it != m_Large.end())
            pfnFactory = it->second;
    }
    CChunk* pChunk = pfnFactory ? pfnFactory() : new CDataChunk(typeId);
    if (pChunk)
        pChunk->m_iType = typeId;
    return pChunk;
}

} // namespace Corvane3D
