// Global helpers, the platform namespaces and the library's constants.
#include <cmath>

#include "Engine/ArgumentKinds.h"
#include "Engine/DefineHandlers.h"
#include "Engine/OS.h"
#include "Engine/ScriptLibraryParts.h"
#include "Engine/Scripting.h"

namespace Corvane3D {

namespace {

constexpr const char* PLATFORM_NAME = "Linux";
// Bounds the work one call can ask for; scripts describe shapes, not meshes.
constexpr int32_t MAX_POLYGON_VERTICES = 128;

bool FunctionToColour(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    int32_t rgComponents[4] = {0, 0, 0, 255};
    for (int32_t i = 0; i < 3; ++i)
    {
        if (!pState->CheckNumber(i, rgComponents[i]))
            return false;
    }
    CArgument* pAlpha = pState->GetArgument(3);
    if (iArgumentCount > 3 && pAlpha && !pAlpha->IsNull() && !pState->CheckNumber(3, rgComponents[3]))
        return false;
    // Masking is the modulo 256 that also maps negative components into 0..255.
    uint32_t uColour = (uint32_t(rgComponents[3]) & 0xFF) << 24 | (uint32_t(rgComponents[0]) & 0xFF) << 16 |
        (uint32_t(rgComponents[1]) & 0xFF) << 8 | (uint32_t(rgComponents[2]) & 0xFF);
    pState->m_RVal.AddNumber(static_cast<int32_t>(uColour));
    return true;
}

bool FunctionCollectAllGarbage(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    if (pState->m_pScripting)
        pState->m_pScripting->CollectGarbage();
    return true;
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

bool FunctionInPoly(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tVector2D point;
    if (!pState->CheckVector2D(0, point))
        return false;
    int32_t iVertexCount = iArgumentCount > 1 ? iArgumentCount - 1 : 0;
    if (iVertexCount > MAX_POLYGON_VERTICES)
        return pState->Error("A polygon has at most %d vertices, got %d", MAX_POLYGON_VERTICES, iVertexCount);
    tVector2D rgVertices[MAX_POLYGON_VERTICES];
    for (int32_t i = 0; i < iVertexCount; ++i)
    {
        if (!pState->CheckVector2D(i + 1, rgVertices[i]))
            return false;
    }
    pState->m_RVal.AddBoolean(iVertexCount > 0 && IsPointInPolygon(point, rgVertices, iVertexCount));
    return true;
}

bool GetPlatformName(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    pState->m_RVal.AddString(PLATFORM_NAME);
    return true;
}

// The 32-bit tick count; values past 2^31 stay positive as 64-bit integers, so differences
// keep working in engines whose integers are wider than 32 bits.
bool GetTicks(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    uint32_t uTicks = OS::GetTicks();
    if (uTicks > uint32_t(INT32_MAX))
        pState->m_RVal.AddNumber(static_cast<int64_t>(uTicks));
    else
        pState->m_RVal.AddNumber(static_cast<int32_t>(uTicks));
    return true;
}

// No keyboard on a dedicated server: no modifier is ever held.
bool GetModState(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    pState->m_RVal.AddNumber(int32_t(0));
    return true;
}

} // namespace

void RegisterGlobalFunctions(CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    global.RegisterFunction("toColour", "iii|i", FunctionToColour, pScripting);
    global.RegisterFunction("collectAllGarbage", "", FunctionCollectAllGarbage, pScripting);
    global.RegisterFunction("inPoly", "z*", FunctionInPoly, pScripting);

    ReflectedNamespace* pSdl = global.AddNamespace("sdl");
    pSdl->AddProperty(pScripting, "platform", ARGUMENT_STRING, GetPlatformName, nullptr);
    pSdl->AddProperty(pScripting, "ticks", ARGUMENT_INTEGER, GetTicks, nullptr);
    pSdl->RegisterFunction("getModState", "", GetModState, pScripting);

    ReflectedNamespace* pPlatform = global.AddNamespace("platform");
    pPlatform->AddProperty(pScripting, "name", ARGUMENT_STRING, GetPlatformName, nullptr);
    pPlatform->AddProperty(pScripting, "modState", ARGUMENT_INTEGER, GetModState, nullptr);
    pPlatform->AddProperty(pScripting, "ticks", ARGUMENT_INTEGER, GetTicks, nullptr);
}

void RegisterPlatformProperty(CScripting* pScripting)
{
    pScripting->m_Global.AddProperty(pScripting, "platform", ARGUMENT_STRING, GetPlatformName, nullptr);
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
