// Name keys: the standard reflected CRC-32 of a name's bytes, optionally lower-cased byte by
// byte, by which names are looked up in most registries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane3D {

class CRC32Hash
{
public:
    // Raw bytes, including zero bytes (file contents).
    void Add(const void* pData, size_t size);
    // Stops at the first zero byte.
    void AddString(const char* sz, bool bLowerCase);
    // Stops at the first zero byte or after length bytes, whichever comes first.
    void AddUTF8String(const char* sz, size_t length, bool bLowerCase);

    // Nothing added gives 0.
    uint32_t GetKey() const { return m_uiKey; }
    void Reset() { m_uiKey = 0; }

private:
    // Kept in finished (complemented) form, which is what zlib takes and returns.
    uint32_t m_uiKey = 0;
};

// Case-insensitive name key; null or empty gives 0.
uint32_t NameKey(const char* sz);
uint32_t NameKey(const char* sz, size_t length);
// Name key of the text as written.
uint32_t NameKeyCaseSensitive(const char* sz);
uint32_t NameKeyCaseSensitive(const char* sz, size_t length);

} // namespace Corvane3D
