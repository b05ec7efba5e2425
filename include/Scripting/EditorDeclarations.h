// Declarations for script authors' editors, written beside the XML documentation from the same
// sources: a TypeScript declaration file that type-checks JavaScript resources, and annotations
// for the Lua language server. Parameter types come from the masks, result types from what the
// typed bindings recorded ("unknown" where a native recorded none).
#pragma once

#include <string>

#include "Scripting/DocumentationDump.h"

namespace Corvane3D {

// False when the file cannot be written.
bool WriteTypeScriptDeclarations(const std::string& path, const tDocumentationSources& sources);
bool WriteLuaAnnotations(const std::string& path, const tDocumentationSources& sources);

} // namespace Corvane3D
