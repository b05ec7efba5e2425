// What a native accepts for each kind of argument, shared by the call frame's checks and the
// typed binder so that both accept and refuse exactly the same values. Each check takes the
// argument (null when missing) and reports a refusal only by its result.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Engine/ArgumentKinds.h"

namespace Corvane3D {

class CScripting;

namespace ArgumentCheck {

bool Boolean(const CArgument* pArgument, bool& bValue);
// The text, or null when the argument is not a string.
const char* String(const CArgument* pArgument, size_t* pLength);
// Any of the four number kinds, converted as CArgument::ToNumber does. The kinds scripts pass
// most (integers, doubles) are converted here inline: natives read numbers on every call.
template <typename T>
bool Number(const CArgument* pArgument, T& value)
{
    if (!pArgument)
        return false;
    uint8_t type = pArgument->GetType();
    if (type == ARGUMENT_INTEGER)
    {
        value = static_cast<T>(static_cast<const CArgumentInteger*>(pArgument)->GetValue());
        return true;
    }
    if constexpr (std::is_floating_point_v<T>)
    {
        if (type == ARGUMENT_DOUBLE)
        {
            double dValue = static_cast<const CArgumentDouble*>(pArgument)->GetValue();
            if constexpr (std::is_same_v<T, float>)
                value = dValue > FLT_MAX ? INFINITY : dValue < -FLT_MAX ? -INFINITY : static_cast<float>(dValue);
            else
                value = dValue;
            return true;
        }
        if (type == ARGUMENT_FLOAT)
        {
            value = static_cast<T>(static_cast<const CArgumentFloat*>(pArgument)->GetValue());
            return true;
        }
    }
    return pArgument->IsNumber() && pArgument->ToNumber(value);
}
// Through a 32-bit unsigned, keeping the low 8 bits.
bool Number(const CArgument* pArgument, uint8_t& uValue);
CFunction* Function(const CArgument* pArgument);
// Any object (instance or element).
CBaseObject* Referenceable(const CArgument* pArgument);
// An object whose class is pClass or derives from it (any object when pClass is null).
CBaseObject* Instance(const CArgument* pArgument, ReflectedClass* pClass);
// A vector value, or an array of exactly as many numbers.
bool Vector2D(const CArgument* pArgument, tVector2D& vecValue);
bool Vector3D(const CArgument* pArgument, tVector3D& vecValue);
bool Matrix4x4(const CArgument* pArgument, tMatrix4x4& matValue);
// An object of the host's global Stream class (open or closed); null otherwise.
CBaseObject* StreamObject(const CArgument* pArgument, CScripting* pScripting);

// Sets "Expected %s for argument %d" (one-based) as the last-error text; returns false.
bool Expected(const char* szWhat, int32_t iIndex);

} // namespace ArgumentCheck

} // namespace Corvane3D
