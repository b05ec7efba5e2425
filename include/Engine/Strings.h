// Bounded copies and borrowed-or-owned text views.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace Corvane3D {

// Copies at most size - 1 bytes, always terminates when size is not 0; returns the source length.
inline size_t _strlcpy(char* szDestination, const char* szSource, size_t size)
{
    size_t length = szSource ? std::strlen(szSource) : 0;
    if (size == 0)
        return length;
    size_t copied = length < size - 1 ? length : size - 1;
    if (copied)
        std::memcpy(szDestination, szSource, copied);
    szDestination[copied] = '\0';
    return length;
}

inline void _GFree(void* p)
{
    if (p)
        std::free(p);
}

// A view of 8-bit text that frees the text when it owns it.
class UTF8String
{
public:
    UTF8String() = default;
    UTF8String(const char* sz, bool bOwned = false)
        : m_bOwned(bOwned && sz), m_Length(sz ? std::strlen(sz) : 0), m_szText(sz)
    {
    }
    UTF8String(const char* sz, size_t length, bool bOwned)
        : m_bOwned(bOwned && sz), m_Length(sz ? length : 0), m_szText(sz)
    {
    }
    UTF8String(const UTF8String&) = delete;
    UTF8String& operator=(const UTF8String&) = delete;
    ~UTF8String()
    {
        if (m_bOwned)
            std::free(const_cast<char*>(m_szText));
    }

    const char* Get() const { return m_szText; }
    size_t GetLength() const { return m_Length; }
    bool IsOwned() const { return m_bOwned; }

private:
    bool m_bOwned = false;
    size_t m_Length = 0;
    const char* m_szText = nullptr;
};

} // namespace Corvane3D
