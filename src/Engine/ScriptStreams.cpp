// Script streams and text readers.
#include "Engine/Context.h"
#include "Engine/ScriptLibrary.h"
#include "Engine/ScriptLibraryParts.h"
#include "Engine/Scripting.h"

namespace Corvane3D {

CScriptStream::CScriptStream(ReflectedClass* pClass, Stream* pStream) : m_pStream(pStream)
{
    SetReflectedClass(pClass);
}

CScriptStream::~CScriptStream()
{
    if (m_pStream)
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

void RegisterStreamClasses(CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    global.NewClass("Stream");
    pScripting->m_pTextReaderClass = global.NewClass("TextReader");
}

} // namespace Corvane3D
