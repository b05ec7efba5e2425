// The abstract byte stream that every file, archive member, packet and log goes through,
// with the primitive encodings shared by every binary format: little-endian integers,
// IEEE 754 floats, one-byte booleans, the compact unsigned integer and length-prefixed strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "Engine/Object.h"

namespace Corvane3D {

class Stream : public CBaseObject
{
public:
    // Number of bytes read; 0 at the end or on failure.
    virtual size_t Read(void* pBuffer, size_t size) = 0;
    // Number of bytes written.
    virtual size_t Write(const void* pData, size_t size) = 0;
    // whence: 0 from the start, 1 from the current position, 2 from the end; true on success.
    virtual bool Seek(int64_t offset, int whence) = 0;
    virtual int64_t Tell() = 0;
    // Base: remembers the position, seeks to the end, takes the position, seeks back.
    virtual int64_t GetLength();
    virtual bool SetModifiedTime(time_t time) { return false; }
    // Hands buffered writes to the operating system; true when nothing is left buffered.
    virtual bool Flush() { return true; }

    // ---- primitive encodings (all little-endian); false when the stream runs short ----
    bool ReadUInt8(uint8_t& value);
    bool ReadUInt16(uint16_t& value);
    bool ReadUInt32(uint32_t& value);
    bool ReadUInt64(uint64_t& value);
    bool ReadInt8(int8_t& value);
    bool ReadInt16(int16_t& value);
    bool ReadInt32(int32_t& value);
    bool ReadInt64(int64_t& value);
    bool ReadFloat(float& value);
    bool ReadDouble(double& value);
    bool ReadBoolean(bool& value);

    bool WriteUInt8(uint8_t value);
    bool WriteUInt16(uint16_t value);
    bool WriteUInt32(uint32_t value);
    bool WriteUInt64(uint64_t value);
    bool WriteInt8(int8_t value);
    bool WriteInt16(int16_t value);
    bool WriteInt32(int32_t value);
    bool WriteInt64(int64_t value);
    bool WriteFloat(float value);
    bool WriteDouble(double value);
    bool WriteBoolean(bool value);

    // 7 bits per byte, least significant group first, at most 5 bytes.
    bool ReadCompactUInt32(uint32_t& value);
    bool WriteCompactUInt32(uint32_t value);
    static size_t GetCompactUInt32Size(uint32_t value);

    // Compact byte length followed by that many bytes, no terminator. ReadString allocates
    // the result with malloc (NUL-terminated for convenience; the caller frees it with _GFree)
    // and fails when the length cannot be decoded or fewer bytes remain than announced.
    bool WriteString(const char* szText, size_t length);
    bool ReadString(char*& szText, size_t& length);
};

} // namespace Corvane3D
