#include "Engine/Stream.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "Engine/Strings.h"

namespace Corvane3D {

namespace {

bool ReadExact(Stream* pStream, void* pBuffer, size_t size)
{
    return pStream->Read(pBuffer, size) == size;
}

bool WriteExact(Stream* pStream, const void* pData, size_t size)
{
    return pStream->Write(pData, size) == size;
}

template <typename T>
bool ReadLittleEndian(Stream* pStream, T& value)
{
    uint8_t bytes[sizeof(T)];
    if (!ReadExact(pStream, bytes, sizeof(T)))
        return false;
    T result = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        result |= static_cast<T>(bytes[i]) << (8 * i);
    value = result;
    return true;
}

template <typename T>
bool WriteLittleEndian(Stream* pStream, T value)
{
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return WriteExact(pStream, bytes, sizeof(T));
}

// Signed values travel as their two's complement bit pattern.
template <typename TSigned, typename TUnsigned>
bool ReadSigned(Stream* pStream, TSigned& value)
{
    TUnsigned bits;
    if (!ReadLittleEndian(pStream, bits))
        return false;
    value = static_cast<TSigned>(bits);
    return true;
}

constexpr int MAX_COMPACT_BYTES = 5;

} // namespace

int64_t Stream::GetLength()
{
    int64_t position = Tell();
    if (position < 0)
        return -1;
    if (!Seek(0, 2))
        return -1;
    int64_t length = Tell();
    Seek(position, 0);
    return length;
}

bool Stream::ReadUInt8(uint8_t& value) { return ReadLittleEndian(this, value); }
bool Stream::ReadUInt16(uint16_t& value) { return ReadLittleEndian(this, value); }
bool Stream::ReadUInt32(uint32_t& value) { return ReadLittleEndian(this, value); }
bool Stream::ReadUInt64(uint64_t& value) { return ReadLittleEndian(this, value); }
bool Stream::ReadInt8(int8_t& value) { return ReadSigned<int8_t, uint8_t>(this, value); }
bool Stream::ReadInt16(int16_t& value) { return ReadSigned<int16_t, uint16_t>(this, value); }
bool Stream::ReadInt32(int32_t& value) { return ReadSigned<int32_t, uint32_t>(this, value); }
bool Stream::ReadInt64(int64_t& value) { return ReadSigned<int64_t, uint64_t>(this, value); }

bool Stream::ReadFloat(float& value)
{
    uint32_t bits;
    if (!ReadUInt32(bits))
        return false;
    std::memcpy(&value, &bits, sizeof(value));
    return true;
}

bool Stream::ReadDouble(double& value)
{
    uint64_t bits;
    if (!ReadUInt64(bits))
        return false;
    std::memcpy(&value, &bits, sizeof(value));
    return true;
}

bool Stream::ReadBoolean(bool& value)
{
    uint8_t byte;
    if (!ReadUInt8(byte))
        return false;
    value = byte != 0;
    return true;
}

bool Stream::WriteUInt8(uint8_t value) { return WriteLittleEndian(this, value); }
bool Stream::WriteUInt16(uint16_t value) { return WriteLittleEndian(this, value); }
bool Stream::WriteUInt32(uint32_t value) { return WriteLittleEndian(this, value); }
bool Stream::WriteUInt64(uint64_t value) { return WriteLittleEndian(this, value); }
bool Stream::WriteInt8(int8_t value) { return WriteLittleEndian(this, static_cast<uint8_t>(value)); }
bool Stream::WriteInt16(int16_t value) { return WriteLittleEndian(this, static_cast<uint16_t>(value)); }
bool Stream::WriteInt32(int32_t value) { return WriteLittleEndian(this, static_cast<uint32_t>(value)); }
bool Stream::WriteInt64(int64_t value) { return WriteLittleEndian(this, static_cast<uint64_t>(value)); }

bool Stream::WriteFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return WriteUInt32(bits);
}

bool Stream::WriteDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return WriteUInt64(bits);
}

bool Stream::WriteBoolean(bool value) { return WriteUInt8(value ? 1 : 0); }

// A fifth byte may only carry the top 4 bits of a 32-bit value: anything more is either a
// continuation (over-long) or bits that would silently fall off.
bool Stream::ReadCompactUInt32(uint32_t& value)
{
    uint32_t result = 0;
    for (int i = 0; i < MAX_COMPACT_BYTES; ++i)
    {
        uint8_t byte;
        if (!ReadUInt8(byte))
            return false;
        if (i == MAX_COMPACT_BYTES - 1 && byte > 0x0F)
            return false;
        result |= static_cast<uint32_t>(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80))
        {
            value = result;
            return true;
        }
    }
    return false;
}

bool Stream::WriteCompactUInt32(uint32_t value)
{
    uint8_t bytes[MAX_COMPACT_BYTES];
    size_t count = 0;
    while (value >= 0x80)
    {
        bytes[count++] = static_cast<uint8_t>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    bytes[count++] = static_cast<uint8_t>(value);
    return WriteExact(this, bytes, count);
}

size_t Stream::GetCompactUInt32Size(uint32_t value)
{
    size_t size = 1;
    while (value >= 0x80)
    {
        value >>= 7;
        ++size;
    }
    return size;
}

bool Stream::WriteString(const char* szText, size_t length)
{
    if (length > UINT32_MAX)
        return false;
    if (!szText && length)
        return false;
    if (!WriteCompactUInt32(static_cast<uint32_t>(length)))
        return false;
    return length == 0 || WriteExact(this, szText, length);
}

// The announced length is checked against what the stream still holds before anything is
// allocated, so a forged length cannot make us allocate gigabytes.
bool Stream::ReadString(char*& szText, size_t& length)
{
    szText = nullptr;
    length = 0;
    uint32_t announced;
    if (!ReadCompactUInt32(announced))
        return false;
    int64_t position = Tell();
    int64_t total = GetLength();
    if (position < 0 || total < position)
        return false;
    if (static_cast<uint64_t>(announced) > static_cast<uint64_t>(total - position))
        return false;
    char* szResult = static_cast<char*>(std::malloc(static_cast<size_t>(announced) + 1));
    if (!szResult)
        return false;
    if (announced && !ReadExact(this, szResult, announced))
    {
        _GFree(szResult);
        return false;
    }
    szResult[announced] = '\0';
    szText = szResult;
    length = announced;
    return true;
}

} // namespace Corvane3D
