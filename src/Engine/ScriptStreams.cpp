// Script streams and text readers.
#include <memory>
#include <string>
#include <vector>

#include "Engine/ArgumentKinds.h"
#include "Engine/Context.h"
#include "Engine/ScriptLibrary.h"
#include "Engine/ScriptLibraryParts.h"
#include "Engine/Scripting.h"
#include "Engine/Strings.h"

namespace Corvane3D {

CScriptStream::CScriptStream(ReflectedClass* pClass, Stream* pStream) : m_pStream(pStream)
{
    SetReflectedClass(pClass);
}

CScriptStream::~CScriptStream()
{
    if (m_pStream && Context::Get())
        Context::Get()->LogError("Script stream closed via garbage collection!");
    Close();
}

CTextReader* CScriptStream::GetTextReader()
{
    if (!m_pStream)
        return nullptr;
    if (!m_pTextReader)
        m_pTextReader = std::make_unique<CTextReader>(m_pStream.Get());
    return m_pTextReader.get();
}

void CScriptStream::Close()
{
    m_pTextReader.reset();
    m_pStream.Reset();
}

namespace {

// A script text reader; the pointer is empty once closed.
typedef CObjectValue<std::shared_ptr<CTextReader>> CScriptTextReader;

// Lines handed to scripts are cut at this size, terminator included.
constexpr size_t LINE_BUFFER_SIZE = 1024;

// ---- Stream ----

// 'this' as a script stream; pData is the Stream class the method was registered on.
bool GetThisStream(CNativeState* pState, void* pData, CScriptStream** ppScriptStream)
{
    return pState->GetThis(static_cast<ReflectedClass*>(pData), ppScriptStream);
}

// 'this' as an open stream, failing with szClosedError when it was closed.
Stream* GetOpenStream(CNativeState* pState, void* pData, const char* szClosedError = "stream closed")
{
    CScriptStream* pScriptStream = nullptr;
    if (!GetThisStream(pState, pData, &pScriptStream))
        return nullptr;
    Stream* pStream = pScriptStream->GetStream();
    if (!pStream)
        pState->Error("%s", szClosedError);
    return pStream;
}

bool StreamClose(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CScriptStream* pScriptStream = nullptr;
    if (!GetThisStream(pState, pData, &pScriptStream))
        return false;
    if (!pScriptStream->GetStream())
        return pState->Error("stream already closed");
    pScriptStream->Close();
    return true;
}

bool StreamGetLength(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    Stream* pStream = GetOpenStream(pState, pData, "stream already closed");
    if (!pStream)
        return false;
    pState->m_RVal.AddNumber(static_cast<int64_t>(pStream->GetLength()));
    return true;
}

bool StreamGetPosition(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    Stream* pStream = GetOpenStream(pState, pData, "stream already closed");
    if (!pStream)
        return false;
    pState->m_RVal.AddNumber(static_cast<int64_t>(pStream->Tell()));
    return true;
}

bool StreamReadBytes(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    Stream* pStream = GetOpenStream(pState, pData);
    uint32_t uCount = 0;
    if (!pStream || !pState->CheckNumber(0, uCount))
        return false;
    // Refuse before allocating: a script must not reserve gigabytes by asking for them.
    int64_t length = pStream->GetLength();
    int64_t position = pStream->Tell();
    if (length >= 0 && position >= 0 && (length < position || uint64_t(length - position) < uCount))
        return pState->Error("unable to read");
    std::vector<uint8_t> bytes(uCount);
    if (pStream->Read(bytes.data(), uCount) != uCount)
        return pState->Error("unable to read");
    pState->m_RVal.AddBytes(bytes.data(), bytes.size());
    return true;
}

bool StreamReadString(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    Stream* pStream = GetOpenStream(pState, pData);
    if (!pStream)
        return false;
    char* szText = nullptr;
    size_t length = 0;
    if (!pStream->ReadString(szText, length))
        return pState->Error("unable to read string");
    pState->m_RVal.AddString(szText, length);
    _GFree(szText);
    return true;
}

bool StreamReadLine(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CScriptStream* pScriptStream = nullptr;
    if (!GetThisStream(pState, pData, &pScriptStream))
        return false;
    CTextReader* pReader = pScriptStream->GetTextReader();
    if (!pReader)
        return pState->Error("stream closed");
    char szLine[LINE_BUFFER_SIZE];
    size_t length = 0;
    if (pReader->ReadLine(szLine, sizeof(szLine), length))
        pState->m_RVal.AddString(szLine, length);
    else
        pState->m_RVal.AddNull();
    return true;
}

bool StreamWriteBytes(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    Stream* pStream = GetOpenStream(pState, pData);
    if (!pStream)
        return false;
    CArgument* pArgument = pState->GetArgument(0);
    if (!pArgument || !(pArgument->IsBytes() || pArgument->IsString()))
        return pState->Error("Expected %s for argument %d", "bytes", 1);
    size_t length = 0;
    const void* pBytes = pArgument->IsBytes() ? static_cast<const void*>(pArgument->ToBytes(&length))
                                              : static_cast<const void*>(pArgument->ToString(&length));
    if (length && pStream->Write(pBytes, length) != length)
        return pState->Error("unable to write bytes");
    return true;
}

bool StreamWriteString(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    Stream* pStream = GetOpenStream(pState, pData);
    if (!pStream)
        return false;
    size_t length = 0;
    const char* szText = pState->CheckString(0, &length);
    if (!szText)
        return false;
    if (!pStream->WriteString(szText, length))
        return pState->Error("unable to write string");
    return true;
}

// Values that fit a signed 32-bit integer go back as one; wider ones as 64-bit integers.
void AddInteger(CNativeState* pState, int64_t value)
{
    if (value >= INT32_MIN && value <= INT32_MAX)
        pState->m_RVal.AddNumber(static_cast<int32_t>(value));
    else
        pState->m_RVal.AddNumber(value);
}

template <typename T, bool (Stream::*Reader)(T&)>
bool StreamReadInteger(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    Stream* pStream = GetOpenStream(pState, pData);
    if (!pStream)
        return false;
    T value = 0;
    if (!(pStream->*Reader)(value))
        return pState->Error("unable to read");
    if constexpr (sizeof(T) == 8)
        pState->m_RVal.AddNumber(static_cast<int64_t>(value));
    else
        AddInteger(pState, static_cast<int64_t>(value));
    return true;
}

template <typename T, bool (Stream::*Reader)(T&)>
bool StreamReadReal(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    Stream* pStream = GetOpenStream(pState, pData);
    if (!pStream)
        return false;
    T value = 0;
    if (!(pStream->*Reader)(value))
        return pState->Error("unable to read");
    pState->m_RVal.AddNumber(value);
    return true;
}

// Integers are taken through 64 bits (unsigned for the unsigned 64-bit form, so values past
// 2^63 survive) and cut to the width of the name.
template <typename T, typename TChecked, bool (Stream::*Writer)(T)>
bool StreamWriteNumber(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    Stream* pStream = GetOpenStream(pState, pData);
    if (!pStream)
        return false;
    TChecked value = 0;
    if (!pState->CheckNumber(0, value))
        return false;
    if (!(pStream->*Writer)(static_cast<T>(value)))
        return pState->Error("unable to write");
    return true;
}

// ---- TextReader ----

bool TextReaderConstruct(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    Stream* pStream = pState->CheckStream(0);
    if (!pStream)
        return false;
    Strong<CScriptTextReader> pReader = Strong<CScriptTextReader>::Adopt(
        new CScriptTextReader(static_cast<ReflectedClass*>(pData), std::make_shared<CTextReader>(pStream)));
    pState->m_RVal.AddObject(pReader.Get());
    return true;
}

CScriptTextReader* GetThisTextReader(CNativeState* pState, void* pData)
{
    CScriptTextReader* pReader = nullptr;
    if (!pState->GetThis(static_cast<ReflectedClass*>(pData), &pReader))
        return nullptr;
    return pReader;
}

CTextReader* GetOpenTextReader(CNativeState* pState, void* pData)
{
    CScriptTextReader* pReader = GetThisTextReader(pState, pData);
    if (!pReader)
        return nullptr;
    if (!pReader->m_Value)
        pState->Error("TextReader is closed");
    return pReader->m_Value.get();
}

bool TextReaderClose(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CScriptTextReader* pReader = GetThisTextReader(pState, pData);
    if (!pReader)
        return false;
    pReader->m_Value.reset();
    return true;
}

bool TextReaderLoadText(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CTextReader* pReader = GetOpenTextReader(pState, pData);
    if (!pReader)
        return false;
    if (!pReader->Load() || pReader->GetPosition() >= pReader->GetTextLength())
    {
        pState->m_RVal.AddNull();
        return true;
    }
    std::string text(pReader->GetTextLength() - pReader->GetPosition(), '\0');
    text.resize(pReader->Read(text.data(), text.size()));
    pState->m_RVal.AddString(text.data(), text.size());
    return true;
}

bool TextReaderReadLine(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CTextReader* pReader = GetOpenTextReader(pState, pData);
    if (!pReader)
        return false;
    char szLine[LINE_BUFFER_SIZE];
    size_t length = 0;
    if (pReader->ReadLine(szLine, sizeof(szLine), length))
        pState->m_RVal.AddString(szLine, length);
    else
        pState->m_RVal.AddNull();
    return true;
}

bool TextReaderReadCharacter(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CTextReader* pReader = GetOpenTextReader(pState, pData);
    if (!pReader)
        return false;
    // A stray byte that starts no sequence is reported as the replacement character.
    uint32_t uCodePoint = 0xFFFD;
    if (pReader->ReadCharacter(uCodePoint))
        pState->m_RVal.AddNumber(static_cast<int32_t>(uCodePoint));
    else
        pState->m_RVal.AddNull();
    return true;
}

void RegisterStreamClass(ReflectedClass* pClass)
{
    pClass->RegisterFunction("close", "t", StreamClose, pClass);
    pClass->AddProperty(pClass, "length", ARGUMENT_LONGINTEGER, StreamGetLength, nullptr);
    pClass->AddProperty(pClass, "position", ARGUMENT_LONGINTEGER, StreamGetPosition, nullptr);
    pClass->RegisterFunction("readBytes", "ti", StreamReadBytes, pClass);
    pClass->RegisterFunction("readString", "t", StreamReadString, pClass);
    pClass->RegisterFunction("readLine", "t", StreamReadLine, pClass, true);
    pClass->RegisterFunction("writeBytes", "ts", StreamWriteBytes, pClass);
    pClass->RegisterFunction("writeString", "ts", StreamWriteString, pClass);

    pClass->RegisterFunction("readInt8", "t", StreamReadInteger<int8_t, &Stream::ReadInt8>, pClass);
    pClass->RegisterFunction("readUInt8", "t", StreamReadInteger<uint8_t, &Stream::ReadUInt8>, pClass);
    pClass->RegisterFunction("readInt16", "t", StreamReadInteger<int16_t, &Stream::ReadInt16>, pClass);
    pClass->RegisterFunction("readUInt16", "t", StreamReadInteger<uint16_t, &Stream::ReadUInt16>, pClass);
    pClass->RegisterFunction("readInt32", "t", StreamReadInteger<int32_t, &Stream::ReadInt32>, pClass);
    pClass->RegisterFunction("readUInt32", "t", StreamReadInteger<uint32_t, &Stream::ReadUInt32>, pClass);
    pClass->RegisterFunction("readInt64", "t", StreamReadInteger<int64_t, &Stream::ReadInt64>, pClass);
    pClass->RegisterFunction("readUInt64", "t", StreamReadInteger<uint64_t, &Stream::ReadUInt64>, pClass);
    pClass->RegisterFunction("readFloat", "t", StreamReadReal<float, &Stream::ReadFloat>, pClass);
    pClass->RegisterFunction("readDouble", "t", StreamReadReal<double, &Stream::ReadDouble>, pClass);

    pClass->RegisterFunction("writeInt8", "ti", StreamWriteNumber<int8_t, int64_t, &Stream::WriteInt8>, pClass);
    pClass->RegisterFunction("writeUInt8", "ti", StreamWriteNumber<uint8_t, int64_t, &Stream::WriteUInt8>, pClass);
    pClass->RegisterFunction("writeInt16", "ti", StreamWriteNumber<int16_t, int64_t, &Stream::WriteInt16>, pClass);
    pClass->RegisterFunction("writeUInt16", "ti", StreamWriteNumber<uint16_t, int64_t, &Stream::WriteUInt16>, pClass);
    pClass->RegisterFunction("writeInt32", "ti", StreamWriteNumber<int32_t, int64_t, &Stream::WriteInt32>, pClass);
    pClass->RegisterFunction("writeUInt32", "ti", StreamWriteNumber<uint32_t, int64_t, &Stream::WriteUInt32>, pClass);
    pClass->RegisterFunction("writeInt64", "ti", StreamWriteNumber<int64_t, int64_t, &Stream::WriteInt64>, pClass);
    pClass->RegisterFunction("writeUInt64", "ti", StreamWriteNumber<uint64_t, uint64_t, &Stream::WriteUInt64>, pClass);
    pClass->RegisterFunction("writeFloat", "tf", StreamWriteNumber<float, float, &Stream::WriteFloat>, pClass);
    pClass->RegisterFunction("writeDouble", "tf", StreamWriteNumber<double, double, &Stream::WriteDouble>, pClass);
}

void RegisterTextReaderClass(ReflectedClass* pClass)
{
    pClass->RegisterConstructor("tx", TextReaderConstruct, pClass);
    pClass->RegisterFunction("close", "t", TextReaderClose, pClass);
    pClass->RegisterFunction("loadText", "t", TextReaderLoadText, pClass);
    pClass->RegisterFunction("readLine", "t", TextReaderReadLine, pClass);
    pClass->RegisterFunction("readCharacter", "t", TextReaderReadCharacter, pClass);
}

} // namespace

void RegisterStreamClasses(CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    RegisterStreamClass(global.NewClass("Stream"));
    pScripting->m_pTextReaderClass = global.NewClass("TextReader");
    RegisterTextReaderClass(pScripting->m_pTextReaderClass);
}

} // namespace Corvane3D
