// Shared pieces of the Vec2, Vec3 and Matrix4x4 script classes.
#pragma once

#include <cstdio>

#include "Engine/ArgumentKinds.h"
#include "Engine/NativeBinder.h"
#include "Engine/NativeState.h"

namespace Corvane3D {

class CScripting;

void RegisterMatrixClass(ReflectedClass* pClass);
void RegisterVector2DClass(ReflectedClass* pClass);
void RegisterVector3DClass(ReflectedClass* pClass);

namespace ScriptMath {

// 'this' of a math method: the boxed value, checked against the class the method is bound on.
template <typename T>
using ThisValue = This<CObjectValue<T>>;
// Every math method is registered with its own class as data: results are made of it.
using OwnClass = Data<ReflectedClass>;

inline CArgument* NewValue(const tVector2D& value) { return new CArgumentVector2D(value); }
inline CArgument* NewValue(const tVector3D& value) { return new CArgumentVector3D(value); }
inline CArgument* NewValue(const tMatrix4x4& value) { return new CArgumentMatrix4x4(value); }

// Results are new objects of the class, built directly rather than through the class's
// constructor (what Reflection::Box would do): the value is known, no script arguments are
// involved. Without the class the plain value goes back and the bridge boxes it.
template <typename T>
CArgument* NewObject(ReflectedClass* pClass, const T& value)
{
    if (!pClass)
        return NewValue(value);
    Strong<CObjectValue<T>> pObject = Strong<CObjectValue<T>>::Adopt(new CObjectValue<T>(pClass, value));
    return CArgument::Create(pObject.Get());
}

// The clone hook: a copy of 'this' of the same class.
template <typename T>
CArgument* Clone(ThisValue<T> pObject)
{
    return NewObject<T>(pObject->GetReflectedClass(), pObject->m_Value);
}

// Appends the formatted text; texts of 128 bytes or more are refused.
template <typename... TArgs>
bool ReturnText(CNativeState* pState, const char* szFormat, TArgs... args)
{
    char szText[128];
    int iLength = std::snprintf(szText, sizeof(szText), szFormat, args...);
    if (iLength < 0 || static_cast<size_t>(iLength) >= sizeof(szText))
        return pState->Error("Unable to generate the string");
    pState->m_RVal.AddString(szText, static_cast<size_t>(iLength));
    return true;
}

} // namespace ScriptMath

} // namespace Corvane3D
