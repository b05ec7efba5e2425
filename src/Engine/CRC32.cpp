#include "Engine/CRC32.h"

#include <cctype>
#include <cstring>
#include <zlib.h>

namespace Corvane3D {

namespace {

// zlib counts in uInt; feed very large buffers in pieces that fit.
uint32_t AddBytes(uint32_t uiKey, const uint8_t* pData, size_t size)
{
    const size_t maxPiece = 1u << 30;
    while (size > 0)
    {
        size_t piece = size < maxPiece ? size : maxPiece;
        uiKey = static_cast<uint32_t>(crc32(uiKey, pData, static_cast<uInt>(piece)));
        pData += piece;
        size -= piece;
    }
    return uiKey;
}

uint32_t AddLowerCase(uint32_t uiKey, const char* sz, size_t length)
{
    uint8_t rgChunk[64];
    while (length > 0)
    {
        size_t piece = length < sizeof(rgChunk) ? length : sizeof(rgChunk);
        for (size_t i = 0; i < piece; ++i)
            rgChunk[i] = static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(sz[i])));
        uiKey = AddBytes(uiKey, rgChunk, piece);
        sz += piece;
        length -= piece;
    }
    return uiKey;
}

} // namespace

void CRC32Hash::Add(const void* pData, size_t size)
{
    if (!pData)
        return;
    m_uiKey = AddBytes(m_uiKey, static_cast<const uint8_t*>(pData), size);
}

void CRC32Hash::AddString(const char* sz, bool bLowerCase)
{
    if (!sz)
        return;
    AddUTF8String(sz, std::strlen(sz), bLowerCase);
}

void CRC32Hash::AddUTF8String(const char* sz, size_t length, bool bLowerCase)
{
    if (!sz || length == 0)
        return;
    const void* pZero = std::memchr(sz, 0, length);
    if (pZero)
        length = static_cast<size_t>(static_cast<const char*>(pZero) - sz);
    if (bLowerCase)
        m_uiKey = AddLowerCase(m_uiKey, sz, length);
    else
        m_uiKey = AddBytes(m_uiKey, reinterpret_cast<const uint8_t*>(sz), length);
}

uint32_t NameKey(const char* sz)
{
    CRC32Hash hash;
    hash.AddString(sz, true);
    return hash.GetKey();
}

uint32_t NameKey(const char* sz, size_t length)
{
    CRC32Hash hash;
    hash.AddUTF8String(sz, length, true);
    return hash.GetKey();
}

uint32_t NameKeyCaseSensitive(const char* sz)
{
    CRC32Hash hash;
    hash.AddString(sz, false);
    return hash.GetKey();
}

uint32_t NameKeyCaseSensitive(const char* sz, size_t length)
{
    CRC32Hash hash;
    hash.AddUTF8String(sz, length, false);
    return hash.GetKey();
}

} // namespace Corvane3D
