#include "Engine/ScriptLibraryParts.h"
#include "Engine/Scripting.h"

namespace Corvane3D {

// The order fixes the well-known classes and the documentation order.
void RegisterScriptLibrary(CScripting* pScripting)
{
    RegisterGlobalFunctions(pScripting);
    RegisterReflectionFunctions(pScripting);
    RegisterStreamClasses(pScripting);
    RegisterMathClasses(pScripting);
}

} // namespace Corvane3D
