/*
 * Collects named integer definitions and feeds source text through CSourceCodeParser, passing this
 * object as the handler that receives what it assembles. Define records each name with its value
 * and a flag for whether the value is unsigned. LoadHeader opens a file through a virtual file
 * manager and hands it to Process.
 */
#include "Engine/DefineHandlers.h"

#include <cstring>

#include "Engine/Object.h"
#include "Engine/SourceCodeParser.h"
#include "Engine/Stream.h"
#include "Engine/VirtualFileMgr.h"

namespace Corvane3D {

void CDefineHandlers::Define(const char* szName, uint32_t value)
{
    // A null name is stored as an empty string.
    m_Defines.push_back(tDefine{szName ? szName : "", true, value});
}

void CDefineHandlers::Define(const char* szName, int32_t value)
{
    // The signed value keeps its bit pattern with the flag false, so -1 is stored as 0xFFFFFFFF.
    m_Defines.push_back(tDefine{szName ? szName : "", false, static_cast<uint32_t>(value)});
}

bool CDefineHandlers::Process(Stream* pStream, const char* szFileName, Logger* pLogger)
{
    CSourceCodeParser parser;
    return parser.Assemble(pStream, szFileName, this, pLogger);
}

bool CDefineHandlers::LoadHeader(CVirtualFileMgr* pFiles, const char* szPath, Logger* pLogger)
{
    if (!pFiles || !szPath)
        return false;
    Strong<Stream> pStream = Strong<Stream>::Adopt(pFiles->Open(szPath, false));
    if (!pStream)
        return false;
    const char* szSlash = std::strrchr(szPath, '/');
    // Only the text after the last '/' is passed as the file name, so "data/ui/menu.h" becomes
    // "menu.h".
    return Process(pStream.Get(), szSlash ? szSlash + 1 : szPath, pLogger);
}

} // namespace Corvane3D
