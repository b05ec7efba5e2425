// Script streams and text readers.
#include <memory>
#include <string>
#include <vector>

#include "Engine/ArgumentKinds.h"
#include "Engine/Context.h"
#include "Engine/NativeBinder.h"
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

// 'this' as an open stream, checked before any argument; closed ones fail with the method's
// own text ("stream closed", or "stream already closed" for the properties).
template <bool ALREADY>
struct OpenStream
{
    Stream* m_pStream = nullptr;
    Stream* operator->() const { return m_pStream; }
};

// 'this' as an open text reader, checked before any argument.
struct OpenTextReader
{
    CTextReader* m_pReader = nullptr;
    CTextReader* operator->() const { return m_pReader; }
};

} // namespace

namespace Binder {

template <bool ALREADY>
struct Reader<OpenStream<ALREADY>>
{
    static constexpr bool CONSUMES = false;
    static bool Read(const CNativeCall& call, const ScriptFunction& function, OpenStream<ALREADY>& value)
    {
        CBaseObject* pThis = nullptr;
        if (!ReadThis(call, function, pThis))
            return false;
        value.m_pStream = static_cast<CScriptStream*>(pThis)->GetStream();
        return value.m_pStream || SetError("%s", ALREADY ? "stream already closed" : "stream closed");
    }
};

template <>
struct Reader<OpenTextReader>
{
    static constexpr bool CONSUMES = false;
    static bool Read(const CNativeCall& call, const ScriptFunction& function, OpenTextReader& value)
    {
        CBaseObject* pThis = nullptr;
        if (!ReadThis(call, function, pThis))
            return false;
        value.m_pReader = static_cast<CScriptTextReader*>(pThis)->m_Value.get();
        return value.m_pReader || SetError("TextReader is closed");
    }
};

} // namespace Binder

namespace {

using ThisStream = This<CScriptStream>;

void StreamClose(CNativeState& state, ThisStream pScriptStream)
{
    if (!pScriptStream->GetStream())
        state.Error("stream already closed");
    else
        pScriptStream->Close();
}

int64_t StreamGetLength(OpenStream<true> pStream)
{
    return static_cast<int64_t>(pStream->GetLength());
}

int64_t StreamGetPosition(OpenStream<true> pStream)
{
    return static_cast<int64_t>(pStream->Tell());
}

void StreamReadBytes(CNativeState& state, OpenStream<false> pStream, uint32_t uCount)
{
    // Refuse before allocating: a script must not reserve gigabytes by asking for them.
    int64_t length = pStream->GetLength();
    int64_t position = pStream->Tell();
    if (length >= 0 && position >= 0 && (length < position || uint64_t(length - position) < uCount))
    {
        state.Error("unable to read");
        return;
    }
    std::vector<uint8_t> bytes(uCount);
    if (pStream->Read(bytes.data(), uCount) != uCount)
        state.Error("unable to read");
    else
        state.m_RVal.AddBytes(bytes.data(), bytes.size());
}

void StreamReadString(CNativeState& state, OpenStream<false> pStream)
{
    char* szText = nullptr;
    size_t length = 0;
    if (!pStream->ReadString(szText, length))
    {
        state.Error("unable to read string");
        return;
    }
    state.m_RVal.AddString(szText, length);
    _GFree(szText);
}

// A line (cut at the buffer), or nil at the end.
CArgument* ReadLineFrom(CTextReader* pReader)
{
    char szLine[LINE_BUFFER_SIZE];
    size_t length = 0;
    if (pReader->ReadLine(szLine, sizeof(szLine), length))
        return new CArgumentString(szLine, length);
    return new CArgument(ARGUMENT_NIL);
}

CArgument* StreamReadLine(CNativeState& state, ThisStream pScriptStream)
{
    CTextReader* pReader = pScriptStream->GetTextReader();
    if (!pReader)
    {
        state.Error("stream closed");
        return nullptr;
    }
    return ReadLineFrom(pReader);
}

void StreamWriteBytes(CNativeState& state, OpenStream<false> pStream, CArgument* pArgument)
{
    if (!pArgument || !(pArgument->IsBytes() || pArgument->IsString()))
    {
        state.Error("Expected %s for argument %d", "bytes", 1);
        return;
    }
    size_t length = 0;
    const void* pBytes = pArgument->IsBytes() ? static_cast<const void*>(pArgument->ToBytes(&length))
                                              : static_cast<const void*>(pArgument->ToString(&length));
    if (length && pStream->Write(pBytes, length) != length)
        state.Error("unable to write bytes");
}

void StreamWriteString(CNativeState& state, OpenStream<false> pStream, std::string_view text)
{
    if (!pStream->WriteString(text.data(), text.size()))
        state.Error("unable to write string");
}

// Values that fit a signed 32-bit integer go back as one; wider ones as 64-bit integers.
CArgument* NewInteger(int64_t value)
{
    if (value >= INT32_MIN && value <= INT32_MAX)
        return new CArgumentInteger(static_cast<int32_t>(value));
    return new CArgumentLongInteger(value);
}

template <typename T, bool (Stream::*Reader)(T&)>
CArgument* StreamReadInteger(CNativeState& state, OpenStream<false> pStream)
{
    T value = 0;
    if (!(pStream.m_pStream->*Reader)(value))
    {
        state.Error("unable to read");
        return nullptr;
    }
    if constexpr (sizeof(T) == 8)
        return new CArgumentLongInteger(static_cast<int64_t>(value));
    else
        return NewInteger(static_cast<int64_t>(value));
}

template <typename T, bool (Stream::*Reader)(T&)>
T StreamReadReal(CNativeState& state, OpenStream<false> pStream)
{
    T value = 0;
    if (!(pStream.m_pStream->*Reader)(value))
        state.Error("unable to read");
    return value;
}

// Integers are taken through 64 bits (unsigned for the unsigned 64-bit form, so values past
// 2^63 survive) and cut to the width of the name.
template <typename T, typename TChecked, bool (Stream::*Writer)(T)>
void StreamWriteNumber(CNativeState& state, OpenStream<false> pStream, TChecked value)
{
    if (!(pStream.m_pStream->*Writer)(static_cast<T>(value)))
        state.Error("unable to write");
}

// ---- TextReader ----

Strong<CScriptTextReader> TextReaderConstruct(Data<ReflectedClass> pClass, Stream* pStream)
{
    return Strong<CScriptTextReader>::Adopt(new CScriptTextReader(pClass, std::make_shared<CTextReader>(pStream)));
}

void TextReaderClose(This<CScriptTextReader> pReader)
{
    pReader->m_Value.reset();
}

CArgument* TextReaderLoadText(OpenTextReader pReader)
{
    if (!pReader->Load() || pReader->GetPosition() >= pReader->GetTextLength())
        return new CArgument(ARGUMENT_NIL);
    std::string text(pReader->GetTextLength() - pReader->GetPosition(), '\0');
    text.resize(pReader->Read(text.data(), text.size()));
    return new CArgumentString(text.data(), text.size());
}

CArgument* TextReaderReadLine(OpenTextReader pReader)
{
    return ReadLineFrom(pReader.m_pReader);
}

// A stray byte that starts no sequence is reported as the replacement character.
CArgument* TextReaderReadCharacter(OpenTextReader pReader)
{
    uint32_t uCodePoint = 0xFFFD;
    if (pReader->ReadCharacter(uCodePoint))
        return new CArgumentInteger(static_cast<int32_t>(uCodePoint));
    return new CArgument(ARGUMENT_NIL);
}

void RegisterStreamClass(ReflectedClass* pClass)
{
    pClass->Bind<&StreamClose>("close", "t", pClass);
    pClass->BindProperty<&StreamGetLength>(pClass, "length", ARGUMENT_LONGINTEGER);
    pClass->BindProperty<&StreamGetPosition>(pClass, "position", ARGUMENT_LONGINTEGER);
    pClass->Bind<&StreamReadBytes>("readBytes", "ti", pClass);
    pClass->Bind<&StreamReadString>("readString", "t", pClass);
    pClass->Bind<&StreamReadLine>("readLine", "t", pClass, true);
    pClass->Bind<&StreamWriteBytes>("writeBytes", "ts", pClass);
    pClass->Bind<&StreamWriteString>("writeString", "ts", pClass);
    pClass->Bind<&StreamReadInteger<int8_t, &Stream::ReadInt8>>("readInt8", "t", pClass);
    pClass->Bind<&StreamReadInteger<uint8_t, &Stream::ReadUInt8>>("readUInt8", "t", pClass);
    pClass->Bind<&StreamReadInteger<int16_t, &Stream::ReadInt16>>("readInt16", "t", pClass);
    pClass->Bind<&StreamReadInteger<uint16_t, &Stream::ReadUInt16>>("readUInt16", "t", pClass);
    pClass->Bind<&StreamReadInteger<int32_t, &Stream::ReadInt32>>("readInt32", "t", pClass);
    pClass->Bind<&StreamReadInteger<uint32_t, &Stream::ReadUInt32>>("readUInt32", "t", pClass);
    pClass->Bind<&StreamReadInteger<int64_t, &Stream::ReadInt64>>("readInt64", "t", pClass);
    pClass->Bind<&StreamReadInteger<uint64_t, &Stream::ReadUInt64>>("readUInt64", "t", pClass);
    pClass->Bind<&StreamReadReal<float, &Stream::ReadFloat>>("readFloat", "t", pClass);
    pClass->Bind<&StreamReadReal<double, &Stream::ReadDouble>>("readDouble", "t", pClass);
    pClass->Bind<&StreamWriteNumber<int8_t, int64_t, &Stream::WriteInt8>>("writeInt8", "ti", pClass);
    pClass->Bind<&StreamWriteNumber<uint8_t, int64_t, &Stream::WriteUInt8>>("writeUInt8", "ti", pClass);
    pClass->Bind<&StreamWriteNumber<int16_t, int64_t, &Stream::WriteInt16>>("writeInt16", "ti", pClass);
    pClass->Bind<&StreamWriteNumber<uint16_t, int64_t, &Stream::WriteUInt16>>("writeUInt16", "ti", pClass);
    pClass->Bind<&StreamWriteNumber<int32_t, int64_t, &Stream::WriteInt32>>("writeInt32", "ti", pClass);
    pClass->Bind<&StreamWriteNumber<uint32_t, int64_t, &Stream::WriteUInt32>>("writeUInt32", "ti", pClass);
    pClass->Bind<&StreamWriteNumber<int64_t, int64_t, &Stream::WriteInt64>>("writeInt64", "ti", pClass);
    pClass->Bind<&StreamWriteNumber<uint64_t, uint64_t, &Stream::WriteUInt64>>("writeUInt64", "ti", pClass);
    pClass->Bind<&StreamWriteNumber<float, float, &Stream::WriteFloat>>("writeFloat", "tf", pClass);
    pClass->Bind<&StreamWriteNumber<double, double, &Stream::WriteDouble>>("writeDouble", "tf", pClass);
}

void RegisterTextReaderClass(ReflectedClass* pClass)
{
    pClass->BindConstructor<&TextReaderConstruct>("tx", pClass);
    pClass->Bind<&TextReaderClose>("close", "t", pClass);
    pClass->Bind<&TextReaderLoadText>("loadText", "t", pClass);
    pClass->Bind<&TextReaderReadLine>("readLine", "t", pClass);
    pClass->Bind<&TextReaderReadCharacter>("readCharacter", "t", pClass);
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
