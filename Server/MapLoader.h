// Map files: the vehicles and pickups a resource's map places in the world. Only the root's
// direct children count, by name without case; anything else in the file is skipped, so maps
// made for other tools still load. Main thread only.
#pragma once

#include <cstdint>

#include "Engine/Argument.h"

class CGTAServerManager;

namespace Corvane3D {
class CElementChunk;
class CResource;
}

enum class eMapElementKind
{
    IGNORED,
    VEHICLE,
    PICKUP,
};

// What one child of a map's root places.
struct tMapElement
{
    eMapElementKind m_Kind = eMapElementKind::IGNORED;
    Corvane3D::tVector3D m_Position;
    // Radians, from "angle" or else "rotZ" in degrees.
    float m_fHeading = 0.0f;
    bool m_bHasModel = false;
    int32_t m_iModel = 0;
};

// The element's kind by its name and its attributes; a coordinate, angle or model whose text is
// not a number reads as 0, an absent one stays 0.
tMapElement ReadMapElement(const Corvane3D::CElementChunk& element);

// Makes and registers each vehicle (always a plain vehicle, whatever its model) and pickup of the
// map, in document order, owned by the resource. A bad number or an unknown element never fails
// the map: the result is always true. Elements the full element table refuses are dropped, and
// counted in one warning.
bool LoadMapElements(CGTAServerManager& manager, const Corvane3D::CElementChunk& root, Corvane3D::CResource* pResource);
