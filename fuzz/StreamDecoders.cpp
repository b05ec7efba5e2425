// Runs every stream decoder over arbitrary bytes: compact integers, strings, fixed-width
// values, range windows and the text reader. Any crash, leak or sanitizer report is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/MemoryStream.h"
#include "Engine/StreamRangeStream.h"
#include "Engine/Strings.h"
#include "Engine/TextReader.h"
#include "Engine/UnlimitedStream.h"

using namespace Corvane3D;

namespace {

// A read-only stream over the input that the stack frame owns for one call.
struct CBorrowedStream
{
    CBorrowedStream(const uint8_t* data, size_t size)
        : m_pStream(new CMemoryStream(nullptr, const_cast<uint8_t*>(data), size, CMemoryStream::ACCESS_READ))
    {
    }
    ~CBorrowedStream() { m_pStream->Release(); }
    CMemoryStream* m_pStream;
};

// Reads records driven by the input itself until the stream runs dry.
void DecodeRecords(Stream* pStream)
{
    for (int i = 0; i < 256; ++i)
    {
        uint8_t kind;
        if (!pStream->ReadUInt8(kind))
            return;
        bool bOk = true;
        switch (kind % 8)
        {
        case 0: { uint32_t v; bOk = pStream->ReadCompactUInt32(v); if (bOk && Stream::GetCompactUInt32Size(v) > 5) __builtin_trap(); break; }
        case 1:
        {
            char* szText = nullptr;
            size_t length = 0;
            bOk = pStream->ReadString(szText, length);
            if (bOk && (!szText || szText[length] != '\0'))
                __builtin_trap();
            _GFree(szText);
            break;
        }
        case 2: { uint16_t v; bOk = pStream->ReadUInt16(v); break; }
        case 3: { int32_t v; bOk = pStream->ReadInt32(v); break; }
        case 4: { uint64_t v; bOk = pStream->ReadUInt64(v); break; }
        case 5: { float f; double d; bOk = pStream->ReadFloat(f) && pStream->ReadDouble(d); break; }
        case 6: { bool b; bOk = pStream->ReadBoolean(b); break; }
        case 7: { int8_t offset; bOk = pStream->ReadInt8(offset) && pStream->Seek(offset, 1); break; }
        }
        if (!bOk)
            return;
    }
}

// A compact integer read back must re-encode to a form that decodes to the same value.
void CheckCompactRoundTrip(const uint8_t* data, size_t size)
{
    CBorrowedStream input(data, size);
    uint32_t value;
    if (!input.m_pStream->ReadCompactUInt32(value))
        return;
    CUnlimitedStream* pOut = new CUnlimitedStream;
    uint32_t again = 0;
    if (!pOut->WriteCompactUInt32(value) || !pOut->Seek(0, 0) || !pOut->ReadCompactUInt32(again) || again != value)
        __builtin_trap();
    if (static_cast<size_t>(pOut->GetLength()) != Stream::GetCompactUInt32Size(value))
        __builtin_trap();
    pOut->Release();
}

void DecodeRange(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    CBorrowedStream parent(data + 2, size - 2);
    CStreamRangeStream* pRange = new CStreamRangeStream(parent.m_pStream, data[0], data[1]);
    DecodeRecords(pRange);
    pRange->Seek(0, 0);
    uint8_t buffer[300];
    size_t count = pRange->Read(buffer, sizeof(buffer));
    if (count > data[1])
        __builtin_trap();
    pRange->Release();
}

void DecodeText(const uint8_t* data, size_t size)
{
    CBorrowedStream input(data, size);
    CTextReader lines(input.m_pStream);
    char szLine[80];
    size_t length;
    for (int i = 0; i < 1000 && lines.ReadLine(szLine, sizeof(szLine), length); ++i)
    {
        if (length >= sizeof(szLine) || szLine[length] != '\0')
            __builtin_trap();
    }

    input.m_pStream->Seek(0, 0);
    CTextReader characters(input.m_pStream);
    uint32_t codePoint = 0;
    for (size_t i = 0; i <= size && characters.ReadCharacter(codePoint); ++i)
    {
        if (codePoint > 0x1FFFFF)
            __builtin_trap();
    }

    input.m_pStream->Seek(0, 0);
    CTextReader bytes(input.m_pStream);
    std::vector<uint8_t> all(size + 1);
    bytes.Read(all.data(), all.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CBorrowedStream records(data, size);
    DecodeRecords(records.m_pStream);
    CheckCompactRoundTrip(data, size);
    DecodeRange(data, size);
    DecodeText(data, size);
    return 0;
}
