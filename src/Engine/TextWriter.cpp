#include "Engine/TextWriter.h"

#include <cstdio>

namespace Corvane3D {

CTextWriter::CTextWriter(Stream* pStream, int encoding, bool bBigEndian)
    : m_iEncoding(encoding), m_bBigEndian(bBigEndian), m_pStream(pStream)
{
    if (m_pStream)
        m_pStream->AddRef();
}

CTextWriter::~CTextWriter()
{
    if (m_pStream)
        m_pStream->Release();
}

bool CTextWriter::WriteByteOrderMark()
{
    static const uint8_t s_rgUTF8[] = {0xEF, 0xBB, 0xBF};
    static const uint8_t s_rgUTF16LE[] = {0xFF, 0xFE};
    static const uint8_t s_rgUTF16BE[] = {0xFE, 0xFF};
    static const uint8_t s_rgUTF32LE[] = {0xFF, 0xFE, 0x00, 0x00};
    static const uint8_t s_rgUTF32BE[] = {0x00, 0x00, 0xFE, 0xFF};
    const uint8_t* pMark;
    size_t size;
    switch (m_iEncoding)
    {
    case ENCODING_UTF8: pMark = s_rgUTF8, size = sizeof(s_rgUTF8); break;
    case ENCODING_UTF16:
        pMark = m_bBigEndian ? s_rgUTF16BE : s_rgUTF16LE;
        size = 2;
        break;
    case ENCODING_UTF32:
        pMark = m_bBigEndian ? s_rgUTF32BE : s_rgUTF32LE;
        size = 4;
        break;
    default: return false;
    }
    return m_pStream->Write(pMark, size) == size;
}

// Only UTF-8 text is written; the other encodings get their mark and report failure.
bool CTextWriter::Write(const char* szText, size_t length)
{
    if (!m_pStream)
        return false;
    if (m_pStream->Tell() == 0 && !WriteByteOrderMark())
        return false;
    if (m_iEncoding != ENCODING_UTF8)
        return false;
    if (length == 0)
        return true;
    if (!szText)
        return false;
    return m_pStream->Write(szText, length) == length;
}

bool CTextWriter::Print(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    bool bResult = PrintV(szFormat, args);
    va_end(args);
    return bResult;
}

bool CTextWriter::PrintV(const char* szFormat, va_list args)
{
    if (!szFormat)
        return false;
    char szBuffer[PRINT_BUFFER_SIZE];
    int written = std::vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    if (written < 0)
        return false;
    size_t length = static_cast<size_t>(written) < sizeof(szBuffer) ? static_cast<size_t>(written) : sizeof(szBuffer) - 1;
    return Write(szBuffer, length);
}

} // namespace Corvane3D
