#include "MapLoader.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <strings.h>

#include "Elements/GTAServerManager.h"
#include "Elements/ServerPickup.h"
#include "Elements/ServerVehicle.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Scripting/Resource.h"

using namespace Corvane3D;

namespace {

constexpr double PI = 3.14159265358979323846;

// The C library's reading of a decimal number: text that is not one reads as 0. "nan", "inf"
// and values beyond a float are not places in the world either, so they read as 0 too.
float ParseCoordinate(const char* szText)
{
    float fValue = static_cast<float>(std::strtod(szText, nullptr));
    return std::isfinite(fValue) ? fValue : 0.0f;
}

// The first of the two attributes that is present, or null.
const char* FirstAttribute(const CElementChunk& element, const char* szName, const char* szFallback)
{
    const char* szText = element.Attribute(szName);
    return szText ? szText : element.Attribute(szFallback);
}

Corvane3D::tVector3D ReadPosition(const CElementChunk& element)
{
    Corvane3D::tVector3D position;
    if (const char* szX = FirstAttribute(element, "posX", "x"))
        position.x = ParseCoordinate(szX);
    if (const char* szY = FirstAttribute(element, "posY", "y"))
        position.y = ParseCoordinate(szY);
    if (const char* szZ = FirstAttribute(element, "posZ", "z"))
        position.z = ParseCoordinate(szZ);
    return position;
}

// Degrees to radians in double precision; only the result is narrowed.
float ReadHeading(const CElementChunk& element)
{
    const char* szDegrees = FirstAttribute(element, "angle", "rotZ");
    if (!szDegrees)
        return 0.0f;
    float fRadians = static_cast<float>(std::strtod(szDegrees, nullptr) / 180.0 * PI);
    return std::isfinite(fRadians) ? fRadians : 0.0f;
}

// A decimal integer; values beyond 32 bits are held at the nearest end rather than wrapped.
int32_t ParseModel(const char* szText)
{
    long long value = std::strtoll(szText, nullptr, 10);
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

eMapElementKind KindOf(const CElementChunk& element)
{
    if (strcasecmp(element.GetName(), "vehicle") == 0)
        return eMapElementKind::VEHICLE;
    if (strcasecmp(element.GetName(), "pickup") == 0)
        return eMapElementKind::PICKUP;
    return eMapElementKind::IGNORED;
}

// The model goes in after the matrix, so a vehicle's colours are chosen for it before anyone
// sees the vehicle.
bool PlaceVehicle(CGTAServerManager& manager, const tMapElement& placed, CResource* pResource)
{
    Strong<CServerVehicle> pVehicle =
        Strong<CServerVehicle>::Adopt(static_cast<CServerVehicle*>(manager.Create(ELEMENT_VEHICLE)));
    if (!pVehicle)
        return false;
    pVehicle->SetResource(pResource);
    pVehicle->SetHeading(placed.m_fHeading);
    pVehicle->SetPosition(placed.m_Position);
    if (placed.m_bHasModel)
        pVehicle->SetModelIndex(placed.m_iModel);
    return manager.RegisterNetObject(pVehicle.Get());
}

bool PlacePickup(CGTAServerManager& manager, const tMapElement& placed, CResource* pResource)
{
    Strong<CServerPickup> pPickup =
        Strong<CServerPickup>::Adopt(static_cast<CServerPickup*>(manager.Create(ELEMENT_PICKUP)));
    if (!pPickup)
        return false;
    pPickup->SetResource(pResource);
    pPickup->SetPosition(placed.m_Position);
    if (placed.m_bHasModel)
        pPickup->m_iModel = placed.m_iModel;
    return manager.RegisterNetObject(pPickup.Get());
}

} // namespace

tMapElement ReadMapElement(const CElementChunk& element)
{
    tMapElement placed;
    placed.m_Kind = KindOf(element);
    if (placed.m_Kind == eMapElementKind::IGNORED)
        return placed;
    placed.m_Position = ReadPosition(element);
    if (placed.m_Kind == eMapElementKind::VEHICLE)
        placed.m_fHeading = ReadHeading(element);
    if (const char* szModel = element.Attribute("model"))
    {
        placed.m_bHasModel = true;
        placed.m_iModel = ParseModel(szModel);
    }
    return placed;
}

bool LoadMapElements(CGTAServerManager& manager, const CElementChunk& root, CResource* pResource)
{
    int iRefused = 0;
    for (const CElementChunk* pChild = root.FindElement(0); pChild; pChild = pChild->NextElement())
    {
        tMapElement placed = ReadMapElement(*pChild);
        bool bPlaced = true;
        if (placed.m_Kind == eMapElementKind::VEHICLE)
            bPlaced = PlaceVehicle(manager, placed, pResource);
        else if (placed.m_Kind == eMapElementKind::PICKUP)
            bPlaced = PlacePickup(manager, placed, pResource);
        if (!bPlaced)
            ++iRefused;
    }
    // A map larger than the element table would otherwise log once per element.
    if (iRefused > 0)
        Context::Get()->LogWarn("%d elements of a map of resource %s could not be created: the element table is full",
            iRefused, pResource ? pResource->GetName() : "");
    return true;
}
