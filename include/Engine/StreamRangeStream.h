// A window of a fixed length onto another stream, positioned relative to its start.
#pragma once

#include <cstdint>

#include "Engine/Stream.h"

namespace Corvane3D {

class CStreamRangeStream : public Stream
{
public:
    // Holds a reference to pParent for the life of the range.
    CStreamRangeStream(Stream* pParent, int64_t offset, int64_t length);
    ~CStreamRangeStream() override;

    size_t Read(void* pBuffer, size_t size) override;
    // All or nothing: a write that would cross the range end writes nothing.
    size_t Write(const void* pData, size_t size) override;
    bool Seek(int64_t offset, int whence) override;
    int64_t Tell() override { return m_iPosition; }
    int64_t GetLength() override { return m_iLength; }

private:
    bool SeekParent();

    Stream* m_pParent;
    int64_t m_iOffset;
    int64_t m_iLength;
    int64_t m_iPosition = 0;
};

} // namespace Corvane3D
