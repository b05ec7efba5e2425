// Decodes the rest of a stream into text once and hands it out by bytes, characters or lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Stream.h"

namespace Corvane3D {

class CTextReader
{
public:
    enum { ENCODING_UNLOADED = -1, ENCODING_UTF8 = 1, ENCODING_UTF16 = 2, ENCODING_UTF32 = 3 };

    // Holds a reference to pStream.
    explicit CTextReader(Stream* pStream);
    ~CTextReader();
    CTextReader(const CTextReader&) = delete;
    CTextReader& operator=(const CTextReader&) = delete;

    // Decodes the remaining stream on first call; later calls report the first result.
    bool Load();
    size_t Read(void* pBuffer, size_t size);
    bool ReadCharacter(uint32_t& codePoint);
    // Reads one line without its "\n" or "\r\n"; false at the end of the text or when the
    // line does not fit into size - 1 bytes.
    bool ReadLine(char* szBuffer, size_t size, size_t& length);

    int GetEncoding() const { return m_iEncoding; }
    bool IsBigEndian() const { return m_bBigEndian; }
    const char* GetText() const { return m_szText; }
    size_t GetTextLength() const { return m_iTextLength; }
    size_t GetPosition() const { return m_iPosition; }

private:
    bool DetectEncoding(size_t& markLength);
    bool LoadUTF8(size_t remaining);
    bool LoadUTF16LE(size_t remaining);
    bool ReadByte(uint8_t& value);

    int m_iEncoding = ENCODING_UNLOADED;
    bool m_bBigEndian = false;
    bool m_bLoaded = false;
    bool m_bLoadResult = false;
    Stream* m_pStream;
    char* m_szText = nullptr;
    size_t m_iTextLength = 0;
    size_t m_iPosition = 0;
};

} // namespace Corvane3D
