// A growable owned buffer. The first 256 bytes live inside the object so that most packets
// are built without a heap allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Stream.h"

namespace Corvane3D {

class CUnlimitedStream : public Stream
{
public:
    static constexpr size_t INLINE_CAPACITY = 256;
    // Writes and seeks that would need more than this fail instead of exhausting memory.
    static constexpr size_t MAX_CAPACITY = size_t(1) << 30;

    CUnlimitedStream() = default;
    ~CUnlimitedStream() override;

    size_t Read(void* pBuffer, size_t size) override;
    size_t Write(const void* pData, size_t size) override;
    // Seeking past the end extends the length; the gap reads as zero.
    bool Seek(int64_t offset, int whence) override;
    int64_t Tell() override { return static_cast<int64_t>(m_iPosition); }
    int64_t GetLength() override { return static_cast<int64_t>(m_iLength); }

    const uint8_t* GetData() const { return m_pBuffer; }
    // Empties the stream but keeps its buffer, so a stream built again and again stops
    // allocating once it has grown to its usual size.
    void Clear() { m_iLength = m_iPosition = 0; }
    size_t GetCapacity() const { return m_iCapacity; }

    // Writes size bytes of the buffer starting at offset to pTarget; the range must lie
    // within the written length.
    bool WriteTo(Stream* pTarget, size_t size, size_t offset);

protected:
    // Grows the buffer to hold at least required bytes.
    bool Reserve(size_t required);

private:
    // Left uninitialised: only bytes below the length are ever read.
    uint8_t m_Inline[INLINE_CAPACITY];
    uint8_t* m_pBuffer = m_Inline;
    size_t m_iCapacity = INLINE_CAPACITY;
    size_t m_iLength = 0;
    size_t m_iPosition = 0;
};

} // namespace Corvane3D
