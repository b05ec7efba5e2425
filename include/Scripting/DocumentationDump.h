// Writes the scripting interface as XML for script authors and tools: constants, event types,
// commands, and the reflection tree. Nothing in the server reads the files back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane3D {

class CDefineHandlers;
class CScripting;

struct tEventTypeDocumentation
{
    std::string m_Name;
    std::string m_Description;
    uint32_t m_uHash = 0;
    int32_t m_iArguments = 0;
    bool m_bCanPreventDefault = false;
};

struct tCommandDocumentation
{
    std::string m_Name;
    uint32_t m_uHash = 0;
};

struct tDocumentationSources
{
    CScripting* m_pScripting = nullptr;
    const CDefineHandlers* m_pDefines = nullptr;
    std::vector<tEventTypeDocumentation> m_EventTypes;
    std::vector<tCommandDocumentation> m_Commands;
};

// Writes Defines.xml, EventTypes.xml, Commands.xml and Documentation.xml, in that order, into
// "<szRootFolder>/Documentation" (created when missing), then the editor declarations beside
// them: Scripting.d.ts for JavaScript and Scripting.lua for the Lua language server. False when the folder cannot be made
// or a file cannot be saved; the completion line is the caller's to log.
bool DumpDocumentation(const char* szRootFolder, const tDocumentationSources& sources);

} // namespace Corvane3D
