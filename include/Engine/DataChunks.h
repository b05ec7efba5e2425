// The chunk kinds whose payload the server keeps but does not interpret, and the root of a
// binary chunk file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Chunk.h"

namespace Corvane3D {

// Raw bytes: the whole payload. Also stands in for every unregistered type id.
class CDataChunk : public CChunk
{
public:
    explicit CDataChunk(uint32_t typeId = CHUNK_DATA) : CChunk(typeId) {}

    bool ReadData(Stream* pStream) override;
    bool WriteData(Stream* pStream) override;

    // Null when the payload was empty.
    const uint8_t* GetData() const { return m_Data.empty() ? nullptr : m_Data.data(); }
    size_t GetDataLength() const { return m_Data.size(); }

private:
    std::vector<uint8_t> m_Data;
};

// Image bytes, kept undecoded.
class CImageDataChunk : public CDataChunk
{
public:
    CImageDataChunk() : CDataChunk(CHUNK_IMAGEDATA) {}
};

// Text: the whole payload, kept NUL-terminated.
class CHistoryChunk : public CChunk
{
public:
    CHistoryChunk() : CChunk(CHUNK_HISTORY) {}

    bool ReadData(Stream* pStream) override;
    bool WriteData(Stream* pStream) override;

    const char* GetText() const { return m_Text.c_str(); }
    size_t GetTextLength() const { return m_Text.size(); }

private:
    std::string m_Text;
};

// Five texture parameters, read and kept only.
class CTextureChunk : public CChunk
{
public:
    CTextureChunk() : CChunk(CHUNK_TEXTURE) {}

    bool ReadData(Stream* pStream) override;
    bool WriteData(Stream* pStream) override;

    uint16_t m_uiParam1 = 0;
    uint16_t m_uiParam2 = 0;
    uint32_t m_uiParam3 = 0;
    uint32_t m_uiParam4 = 0;
    uint32_t m_uiParam5 = 0;
};

// The unnamed top of a binary chunk file; lives only while the file is loaded.
class CRootChunk : public CChunk
{
public:
    CRootChunk() : CChunk(0) {}

    uint32_t m_uiCompressedValue = 0;
    bool m_bCompressed = false;
};

} // namespace Corvane3D
