// A window onto memory the stream does not own; never grows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Stream.h"

namespace Corvane3D {

class CMemoryStream : public Stream
{
public:
    enum { ACCESS_READ = 1, ACCESS_WRITE = 2 };

    // pOwner (optional) keeps the memory alive for the life of the stream.
    CMemoryStream(CRefCounted* pOwner, void* pData, size_t length, uint32_t accessFlags);
    ~CMemoryStream() override;

    size_t Read(void* pBuffer, size_t size) override;
    size_t Write(const void* pData, size_t size) override;
    bool Seek(int64_t offset, int whence) override;
    int64_t Tell() override { return m_iPosition; }
    int64_t GetLength() override { return static_cast<int64_t>(m_iLength); }

    const uint8_t* GetData() const { return m_pData; }

private:
    CRefCounted* m_pOwner;
    uint8_t* m_pData;
    size_t m_iLength;
    int64_t m_iPosition = 0;
    uint32_t m_iAccessFlags;
};

} // namespace Corvane3D
