// Matrix helpers shared by the script Matrix4x4 class and the game elements: row-major
// storage, single precision.
#pragma once

#include "Engine/Argument.h"

namespace Corvane3D {

// RotateX(x) · RotateY(y) · RotateZ(z), angles in radians: what Matrix4x4.setRotate builds.
tMatrix4x4 RotationMatrix(const tVector3D& angles);

} // namespace Corvane3D
