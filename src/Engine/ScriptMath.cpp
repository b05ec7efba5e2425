// Vec2, Vec3 and Matrix4x4 for scripts.
#include "Engine/ScriptLibraryParts.h"
#include "Engine/Scripting.h"

namespace Corvane3D {

namespace {

template <typename T>
bool ConstructValue(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    ReflectedClass* pClass = static_cast<ReflectedClass*>(pData);
    Strong<CObjectValue<T>> pObject = Strong<CObjectValue<T>>::Adopt(new CObjectValue<T>(pClass));
    pState->m_RVal.AddObject(pObject.Get());
    return true;
}

} // namespace

void RegisterMathClasses(CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    ReflectedClass* pMatrix = global.NewClass("Matrix4x4");
    pMatrix->RegisterConstructor("t", ConstructValue<tMatrix4x4>, pMatrix);
    ReflectedClass* pVec2 = global.NewClass("Vec2");
    pVec2->RegisterConstructor("t", ConstructValue<tVector2D>, pVec2);
    ReflectedClass* pVec3 = global.NewClass("Vec3");
    pVec3->RegisterConstructor("t", ConstructValue<tVector3D>, pVec3);
}

} // namespace Corvane3D
