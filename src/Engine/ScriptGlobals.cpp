// Global helpers, the platform namespaces and the library's constants.
#include "Engine/DefineHandlers.h"
#include "Engine/ScriptLibraryParts.h"
#include "Engine/Scripting.h"

namespace Corvane3D {

void RegisterGlobalFunctions(CScripting* pScripting)
{
}

void RegisterLibraryConstants(CDefineHandlers& defines)
{
    defines.Define("SEEK_SET", int32_t(0));
    defines.Define("SEEK_CUR", int32_t(1));
    defines.Define("SEEK_END", int32_t(2));

    static const char* const rgszLogTypes[] = {"LOGTYPE_NONE", "LOGTYPE_VERBOSE", "LOGTYPE_DEBUG", "LOGTYPE_INFO",
        "LOGTYPE_WARN", "LOGTYPE_ERROR", "LOGTYPE_CRITICAL"};
    for (int32_t i = 0; i < 7; ++i)
        defines.Define(rgszLogTypes[i], i);

    static const struct
    {
        const char* m_szName;
        uint32_t m_uValue;
    } rgColours[] = {
        {"COLOUR_TRANSPARENT", 0x00000000u}, {"COLOUR_WHITE", 0xFFFFFFFFu}, {"COLOUR_BLACK", 0xFF000000u},
        {"COLOUR_RED", 0xFFFF0000u}, {"COLOUR_LIME", 0xFF00FF00u}, {"COLOUR_BLUE", 0xFF0000FFu},
        {"COLOUR_YELLOW", 0xFFFFFF00u}, {"COLOUR_AQUA", 0xFF00FFFFu}, {"COLOUR_FUCHSIA", 0xFFFF00FFu},
        {"COLOUR_SKYBLUE", 0xFF66CCFFu}, {"COLOUR_SILVER", 0xFFC3C3C3u}, {"COLOUR_GREEN", 0xFF007F00u},
        {"COLOUR_ORANGE", 0xFFFF7F00u},
    };
    for (const auto& colour : rgColours)
        defines.Define(colour.m_szName, colour.m_uValue);
}

} // namespace Corvane3D
