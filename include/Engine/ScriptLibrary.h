// The built-in script library's native types: script streams and text readers.
#pragma once

#include <memory>

#include "Engine/NativeState.h"
#include "Engine/Stream.h"
#include "Engine/TextReader.h"

namespace Corvane3D {

// A stream handed to scripts (class Stream). Closing drops the stream; a stream still open
// when its script object is collected is closed with an error line, as scripts should close
// what they open.
class CScriptStream : public CBaseObject
{
public:
    CScriptStream(ReflectedClass* pClass, Stream* pStream);
    ~CScriptStream() override;

    // Null once closed.
    Stream* GetStream() const { return m_pStream.Get(); }
    // The text reader over the stream, created on first use; null when closed.
    CTextReader* GetTextReader();
    void Close();

private:
    Strong<Stream> m_pStream;
    std::unique_ptr<CTextReader> m_pTextReader;
};

} // namespace Corvane3D
