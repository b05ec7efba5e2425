// Writes text to a stream, starting with a byte-order mark when the stream is empty.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "Engine/Stream.h"

namespace Corvane3D {

class CTextWriter
{
public:
    enum { ENCODING_UTF8 = 1, ENCODING_UTF16 = 2, ENCODING_UTF32 = 3 };
    static constexpr size_t PRINT_BUFFER_SIZE = 4096;

    // Holds a reference to pStream.
    CTextWriter(Stream* pStream, int encoding = 1, bool bBigEndian = false);
    ~CTextWriter();
    CTextWriter(const CTextWriter&) = delete;
    CTextWriter& operator=(const CTextWriter&) = delete;

    // Only UTF-8 text is written; other encodings write the mark alone and report false.
    bool Write(const char* szText, size_t length);
    // Output longer than PRINT_BUFFER_SIZE - 1 bytes is cut.
    bool Print(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    bool PrintV(const char* szFormat, va_list args) __attribute__((format(printf, 2, 0)));

    int GetEncoding() const { return m_iEncoding; }
    bool IsBigEndian() const { return m_bBigEndian; }

private:
    bool WriteByteOrderMark();

    int m_iEncoding;
    bool m_bBigEndian;
    Stream* m_pStream;
};

} // namespace Corvane3D
