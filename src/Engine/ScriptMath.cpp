// Vec2, Vec3 and Matrix4x4 for scripts.
#include "ScriptMath.h"

#include "Engine/ScriptLibraryParts.h"
#include "Engine/Scripting.h"

namespace Corvane3D {

void RegisterMathClasses(CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    RegisterMatrixClass(global.NewClass("Matrix4x4"));
    RegisterVector2DClass(global.NewClass("Vec2"));
    RegisterVector3DClass(global.NewClass("Vec3"));
}

} // namespace Corvane3D
