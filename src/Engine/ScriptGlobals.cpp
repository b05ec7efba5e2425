// Global helpers, the platform namespaces and the library's constants.
#include <cmath>

#include "Engine/ArgumentKinds.h"
#include "Engine/DefineHandlers.h"
#include "Engine/NativeBinder.h"
#include "Engine/OS.h"
#include "Engine/ScriptLibraryParts.h"
#include "Engine/Scripting.h"

namespace Corvane3D {

namespace {

constexpr const char* PLATFORM_NAME = "Linux";
// Bounds the work one call can ask for; scripts describe shapes, not meshes.
constexpr int32_t MAX_POLYGON_VERTICES = 128;

// Masking is the modulo 256 that also maps negative components into 0..255.
int32_t ToColour(int32_t iRed, int32_t iGreen, int32_t iBlue, Optional<int32_t, 255, true> iAlpha)
{
    uint32_t uColour = (uint32_t(iAlpha) & 0xFF) << 24 | (uint32_t(iRed) & 0xFF) << 16 | (uint32_t(iGreen) & 0xFF) << 8 |
        (uint32_t(iBlue) & 0xFF);
    return static_cast<int32_t>(uColour);
}

// Counts the polygon edges crossed by a ray going up from the point; an odd count means inside.
// Vertical edges get a huge slope instead of a division by zero.
bool IsPointInPolygon(const tVector2D& point, const tVector2D* pVertices, int32_t iCount)
{
    bool bInside = false;
    for (int32_t i = 0; i < iCount; ++i)
    {
        const tVector2D& from = pVertices[i];
        const tVector2D& to = pVertices[(i + 1) % iCount];
        float fMinX = std::fmin(from.x, to.x);
        float fMaxX = std::fmax(from.x, to.x);
        if (!(point.x > fMinX && point.x <= fMaxX))
            continue;
        if (!(point.y < from.y || point.y <= to.y))
            continue;
        float fDeltaX = to.x - from.x;
        float fSlope = std::fabs(fDeltaX) < 0.000001f ? 4294967296.0f : (to.y - from.y) / fDeltaX;
        if (point.y <= from.y + (point.x - from.x) * fSlope)
            bInside = !bInside;
    }
    return bInside;
}

bool InPoly(CNativeState& state, tVector2D point, CNativeArguments vertices)
{
    int32_t iVertexCount = vertices.GetCount();
    if (iVertexCount > MAX_POLYGON_VERTICES)
        return state.Error("A polygon has at most %d vertices, got %d", MAX_POLYGON_VERTICES, iVertexCount);
    tVector2D rgVertices[MAX_POLYGON_VERTICES];
    for (int32_t i = 0; i < iVertexCount; ++i)
    {
        if (!ArgumentCheck::Vector2D(vertices.Get(i), rgVertices[i]))
            return state.ExpectedError("Vector2D", vertices.GetFirstIndex() + i);
    }
    return iVertexCount > 0 && IsPointInPolygon(point, rgVertices, iVertexCount);
}

const char* PlatformName()
{
    return PLATFORM_NAME;
}

// The 32-bit tick count; values past 2^31 stay positive as 64-bit integers, so differences
// keep working in engines whose integers are wider than 32 bits.
void Ticks(CNativeState& state)
{
    uint32_t uTicks = OS::GetTicks();
    if (uTicks > uint32_t(INT32_MAX))
        state.m_RVal.AddNumber(static_cast<int64_t>(uTicks));
    else
        state.m_RVal.AddNumber(static_cast<int32_t>(uTicks));
}

// No keyboard on a dedicated server: no modifier is ever held.
int32_t ModState()
{
    return 0;
}

} // namespace

void RegisterGlobalFunctions(CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    global.Bind<&ToColour>("toColour", "iii|i", pScripting);
    global.Bind<&CScripting::CollectGarbage>("collectAllGarbage", "", pScripting);
    global.Bind<&InPoly>("inPoly", "z*", pScripting);

    ReflectedNamespace* pSdl = global.AddNamespace("sdl");
    pSdl->BindProperty<&PlatformName>(pScripting, "platform", ARGUMENT_STRING);
    pSdl->BindProperty<&Ticks>(pScripting, "ticks", ARGUMENT_INTEGER);
    pSdl->Bind<&ModState>("getModState", "", pScripting);

    ReflectedNamespace* pPlatform = global.AddNamespace("platform");
    pPlatform->BindProperty<&PlatformName>(pScripting, "name", ARGUMENT_STRING);
    pPlatform->BindProperty<&ModState>(pScripting, "modState", ARGUMENT_INTEGER);
    pPlatform->BindProperty<&Ticks>(pScripting, "ticks", ARGUMENT_INTEGER);
}

void RegisterPlatformProperty(CScripting* pScripting)
{
    pScripting->m_Global.BindProperty<&PlatformName>(pScripting, "platform", ARGUMENT_STRING);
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
