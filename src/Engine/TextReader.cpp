#include "Engine/TextReader.h"

#include <cstdlib>
#include <cstring>

#include "Engine/Strings.h"

namespace Corvane3D {

namespace {

constexpr size_t LINE_CHUNK = 64;

} // namespace

CTextReader::CTextReader(Stream* pStream) : m_pStream(pStream)
{
    if (m_pStream)
        m_pStream->AddRef();
}

CTextReader::~CTextReader()
{
    _GFree(m_szText);
    if (m_pStream)
        m_pStream->Release();
}

// Reads up to 4 bytes for a byte-order mark and leaves the stream just after it.
bool CTextReader::DetectEncoding(size_t& markLength)
{
    int64_t start = m_pStream->Tell();
    if (start < 0)
        return false;
    uint8_t mark[4] = {};
    size_t count = m_pStream->Read(mark, sizeof(mark));
    m_iEncoding = ENCODING_UTF8;
    markLength = 0;
    if (count >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        markLength = 3;
    else if (count >= 4 && mark[0] == 0x00 && mark[1] == 0x00 && mark[2] == 0xFE && mark[3] == 0xFF)
    {
        m_iEncoding = ENCODING_UTF32;
        m_bBigEndian = true;
        markLength = 4;
    }
    else if (count >= 2 && mark[0] == 0xFF && mark[1] == 0xFE)
    {
        m_iEncoding = ENCODING_UTF16;
        markLength = 2;
    }
    else if (count >= 2 && mark[0] == 0xFE && mark[1] == 0xFF)
    {
        m_iEncoding = ENCODING_UTF16;
        m_bBigEndian = true;
        markLength = 2;
    }
    return m_pStream->Seek(start + static_cast<int64_t>(markLength), 0);
}

bool CTextReader::LoadUTF8(size_t remaining)
{
    char* szText = static_cast<char*>(std::malloc(remaining + 1));
    if (!szText)
        return false;
    size_t count = remaining ? m_pStream->Read(szText, remaining) : 0;
    szText[count] = '\0';
    m_szText = szText;
    m_iTextLength = count;
    return true;
}

// Each little-endian code unit becomes one byte of text, its low 8 bits.
bool CTextReader::LoadUTF16LE(size_t remaining)
{
    size_t even = remaining & ~static_cast<size_t>(1);
    uint8_t* pUnits = static_cast<uint8_t*>(std::malloc(even + 1));
    if (!pUnits)
        return false;
    size_t count = even ? m_pStream->Read(pUnits, even) : 0;
    size_t units = count / 2;
    for (size_t i = 0; i < units; ++i)
        pUnits[i] = pUnits[2 * i];
    pUnits[units] = '\0';
    m_szText = reinterpret_cast<char*>(pUnits);
    m_iTextLength = units;
    return true;
}

// Decodes once; later changes to the stream are not seen and later calls repeat the result.
bool CTextReader::Load()
{
    if (m_bLoaded)
        return m_bLoadResult;
    m_bLoaded = true;
    if (!m_pStream)
        return false;
    size_t markLength;
    if (!DetectEncoding(markLength))
        return false;
    int64_t position = m_pStream->Tell();
    int64_t length = m_pStream->GetLength();
    if (position < 0 || length < 0)
        return false;
    size_t remaining = length > position ? static_cast<size_t>(length - position) : 0;
    if (m_iEncoding == ENCODING_UTF8)
        m_bLoadResult = LoadUTF8(remaining);
    else if (m_iEncoding == ENCODING_UTF16 && !m_bBigEndian)
        m_bLoadResult = LoadUTF16LE(remaining);
    return m_bLoadResult;
}

size_t CTextReader::Read(void* pBuffer, size_t size)
{
    if (!Load() || m_iPosition >= m_iTextLength || size == 0)
        return 0;
    size_t available = m_iTextLength - m_iPosition;
    size_t count = size < available ? size : available;
    std::memcpy(pBuffer, m_szText + m_iPosition, count);
    m_iPosition += count;
    return count;
}

bool CTextReader::ReadByte(uint8_t& value)
{
    if (!Load() || m_iPosition >= m_iTextLength)
        return false;
    value = static_cast<uint8_t>(m_szText[m_iPosition++]);
    return true;
}

bool CTextReader::ReadCharacter(uint32_t& codePoint)
{
    uint8_t lead;
    if (!ReadByte(lead))
        return false;
    if (lead < 0x80)
    {
        codePoint = lead;
        return true;
    }
    int following;
    uint32_t value;
    if ((lead & 0xE0) == 0xC0)
        following = 1, value = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        following = 2, value = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        following = 3, value = lead & 0x07;
    else
        return true; // A byte that cannot start a sequence is skipped.
    for (int i = 0; i < following; ++i)
    {
        uint8_t byte;
        if (!ReadByte(byte) || (byte & 0xC0) != 0x80)
            return false;
        value = (value << 6) | (byte & 0x3F);
    }
    codePoint = value;
    return true;
}

bool CTextReader::ReadLine(char* szBuffer, size_t size, size_t& length)
{
    if (!szBuffer || size == 0 || !Load())
        return false;
    size_t capacity = size - 1;
    size_t filled = 0;
    szBuffer[0] = '\0';
    while (filled < capacity)
    {
        size_t wanted = capacity - filled < LINE_CHUNK ? capacity - filled : LINE_CHUNK;
        size_t count = Read(szBuffer + filled, wanted);
        szBuffer[filled + count] = '\0';
        if (count == 0 && filled == 0)
            return false;
        char* pNewline = static_cast<char*>(std::memchr(szBuffer + filled, '\n', count));
        if (pNewline)
        {
            size_t lineLength = static_cast<size_t>(pNewline - szBuffer);
            m_iPosition -= filled + count - (lineLength + 1);
            if (lineLength && szBuffer[lineLength - 1] == '\r')
                --lineLength;
            szBuffer[lineLength] = '\0';
            length = lineLength;
            return true;
        }
        filled += count;
        if (count < wanted)
        {
            length = filled;
            return true;
        }
    }
    return false;
}

} // namespace Corvane3D
