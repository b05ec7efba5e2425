// The Vec2 and Vec3 script classes. All arithmetic is single precision.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "Engine/ArgumentKinds.h"
#include "ScriptMath.h"

namespace Corvane3D {

namespace {

using ScriptMath::GetThisValue;
using ScriptMath::ReturnObject;

// ---- vector arithmetic ----

tVector2D operator+(const tVector2D& a, const tVector2D& b) { return {a.x + b.x, a.y + b.y}; }
tVector2D operator-(const tVector2D& a, const tVector2D& b) { return {a.x - b.x, a.y - b.y}; }
tVector2D operator*(const tVector2D& a, float f) { return {a.x * f, a.y * f}; }
float Dot(const tVector2D& a, const tVector2D& b) { return a.x * b.x + a.y * b.y; }

tVector3D operator+(const tVector3D& a, const tVector3D& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
tVector3D operator-(const tVector3D& a, const tVector3D& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
tVector3D operator*(const tVector3D& a, float f) { return {a.x * f, a.y * f, a.z * f}; }
float Dot(const tVector3D& a, const tVector3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

template <typename T>
float Length(const T& v)
{
    return std::sqrt(Dot(v, v));
}

float& Component(tVector2D& v, int i) { return i == 0 ? v.x : v.y; }
float& Component(tVector3D& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

bool CheckVector(CNativeState* pState, int32_t iIndex, tVector2D& v) { return pState->CheckVector2D(iIndex, v); }
bool CheckVector(CNativeState* pState, int32_t iIndex, tVector3D& v) { return pState->CheckVector3D(iIndex, v); }

// The rotation from a toward b: a turned by acos(a · b) · t in the plane of a and b, toward
// r, the part of b at right angles to a (b - a·d, normalised). The cosine is clamped so
// vectors that are not unit length give a number, not NaN.
template <typename T>
T SphericalInterpolate(const T& a, const T& b, float t)
{
    float fDot = Dot(a, b);
    float fAngle = std::acos(std::clamp(fDot, -1.0f, 1.0f)) * t;
    T r = b - a * fDot;
    float fLength = Length(r);
    if (fLength > 0.0f)
        r = r * (1.0f / fLength);
    return a * std::cos(fAngle) + r * std::sin(fAngle);
}

// ---- shared by Vec2 and Vec3 ----

// 0 to N number arguments; missing components are 0.
template <typename T, int N>
bool VectorConstruct(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    T value;
    for (int32_t i = 0; i < std::min<int32_t>(iArgumentCount, N); ++i)
    {
        if (!pState->CheckNumber(i, Component(value, i)))
            return false;
    }
    ReturnObject(pState, static_cast<ReflectedClass*>(pData), value);
    return true;
}

template <typename T, int I>
bool VectorGetComponent(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    T* pThis = nullptr;
    if (!GetThisValue(pState, pData, &pThis))
        return false;
    pState->m_RVal.AddNumber(Component(*pThis, I));
    return true;
}

template <typename T, int I>
bool VectorSetComponent(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    T* pThis = nullptr;
    float fValue = 0.0f;
    if (!GetThisValue(pState, pData, &pThis) || !pState->CheckNumber(0, fValue))
        return false;
    Component(*pThis, I) = fValue;
    return true;
}

enum class EBlend
{
    LINEAR_CLAMPED,
    LINEAR,
    SPHERICAL_CLAMPED,
    SPHERICAL,
};

// (v, t): this + (v - this) · t, or the spherical form; the interpolating forms clamp t to
// -1..1 (not 0..1), the extrapolating ones take it as it is.
template <typename T, EBlend Blend>
bool VectorBlend(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    T* pThis = nullptr;
    T target;
    float t = 0.0f;
    if (!GetThisValue(pState, pData, &pThis) || !CheckVector(pState, 0, target) || !pState->CheckNumber(1, t))
        return false;
    if (Blend == EBlend::LINEAR_CLAMPED || Blend == EBlend::SPHERICAL_CLAMPED)
        t = std::clamp(t, -1.0f, 1.0f);
    T result = Blend == EBlend::LINEAR || Blend == EBlend::LINEAR_CLAMPED ? *pThis + (target - *pThis) * t
                                                                          : SphericalInterpolate(*pThis, target, t);
    ReturnObject(pState, static_cast<ReflectedClass*>(pData), result);
    return true;
}

template <typename T>
bool VectorAddPolar(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    T* pThis = nullptr;
    float fDistance = 0.0f, fAngle = 0.0f;
    if (!GetThisValue(pState, pData, &pThis) || !pState->CheckNumber(0, fDistance) ||
        !pState->CheckNumber(1, fAngle))
        return false;
    T result = *pThis;
    result.x += fDistance * std::cos(fAngle);
    result.y += fDistance * std::sin(fAngle);
    ReturnObject(pState, static_cast<ReflectedClass*>(pData), result);
    return true;
}

// (√(x² + y²), atan2(y, x)), keeping z for Vec3.
template <typename T>
bool VectorCartesianToPolar(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    T* pThis = nullptr;
    if (!GetThisValue(pState, pData, &pThis))
        return false;
    T result = *pThis;
    result.x = std::sqrt(pThis->x * pThis->x + pThis->y * pThis->y);
    result.y = std::atan2(pThis->y, pThis->x);
    ReturnObject(pState, static_cast<ReflectedClass*>(pData), result);
    return true;
}

template <typename T>
void RegisterBlends(ReflectedClass* pClass)
{
    const char* szMask = std::is_same_v<T, tVector2D> ? "tzf" : "tvf";
    pClass->RegisterFunction("interpolate", szMask, VectorBlend<T, EBlend::LINEAR_CLAMPED>, pClass);
    pClass->RegisterFunction("extrapolate", szMask, VectorBlend<T, EBlend::LINEAR>, pClass);
    pClass->RegisterFunction("sphericalInterpolate", szMask, VectorBlend<T, EBlend::SPHERICAL_CLAMPED>, pClass);
    pClass->RegisterFunction("sphericalExtrapolate", szMask, VectorBlend<T, EBlend::SPHERICAL>, pClass);
}

// ---- Vec2 ----

bool Vector2DToString(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tVector2D* pThis = nullptr;
    if (!GetThisValue(pState, pData, &pThis))
        return false;
    return ScriptMath::ReturnText(pState, "X: %.3f Y: %.3f", pThis->x, pThis->y);
}

// ---- Vec3 ----

bool Vector3DToString(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tVector3D* pThis = nullptr;
    if (!GetThisValue(pState, pData, &pThis))
        return false;
    return ScriptMath::ReturnText(pState, "X: %.3f Y: %.3f Z: %.3f", pThis->x, pThis->y, pThis->z);
}

bool Vector3DGetLength(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tVector3D* pThis = nullptr;
    if (!GetThisValue(pState, pData, &pThis))
        return false;
    pState->m_RVal.AddNumber(Length(*pThis));
    return true;
}

bool Vector3DGetSquaredLength(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tVector3D* pThis = nullptr;
    if (!GetThisValue(pState, pData, &pThis))
        return false;
    pState->m_RVal.AddNumber(Dot(*pThis, *pThis));
    return true;
}

// The methods that take one vector and give one number.
float Distance(const tVector3D& a, const tVector3D& b) { return Length(a - b); }
float SquaredDistance(const tVector3D& a, const tVector3D& b) { return Dot(a - b, a - b); }
float AbsDot(const tVector3D& a, const tVector3D& b)
{
    return std::fabs(a.x * b.x) + std::fabs(a.y * b.y) + std::fabs(a.z * b.z);
}

template <float (*Measure)(const tVector3D&, const tVector3D&)>
bool Vector3DMeasure(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tVector3D* pThis = nullptr;
    tVector3D other;
    if (!GetThisValue(pState, pData, &pThis) || !pState->CheckVector3D(0, other))
        return false;
    pState->m_RVal.AddNumber(Measure(*pThis, other));
    return true;
}

// The methods that take one vector and give a new one.
tVector3D Cross(const tVector3D& a, const tVector3D& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
tVector3D MidPoint(const tVector3D& a, const tVector3D& b) { return (a + b) * 0.5f; }

template <tVector3D (*Combine)(const tVector3D&, const tVector3D&)>
bool Vector3DCombine(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tVector3D* pThis = nullptr;
    tVector3D other;
    if (!GetThisValue(pState, pData, &pThis) || !pState->CheckVector3D(0, other))
        return false;
    ReturnObject(pState, static_cast<ReflectedClass*>(pData), Combine(*pThis, other));
    return true;
}

bool Vector3DNormalise(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tVector3D* pThis = nullptr;
    if (!GetThisValue(pState, pData, &pThis))
        return false;
    float fLength = Length(*pThis);
    if (fLength > 0.0f)
        *pThis = {pThis->x / fLength, pThis->y / fLength, pThis->z / fLength};
    pState->m_RVal.AddNumber(fLength);
    return true;
}

bool Vector3DAddSpherical(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tVector3D* pThis = nullptr;
    float r = 0.0f, fTheta = 0.0f, fPhi = 0.0f;
    if (!GetThisValue(pState, pData, &pThis) || !pState->CheckNumber(0, r) || !pState->CheckNumber(1, fTheta) ||
        !pState->CheckNumber(2, fPhi))
        return false;
    tVector3D offset = {r * std::sin(fTheta) * std::cos(fPhi), r * std::sin(fTheta) * std::sin(fPhi),
        r * std::cos(fTheta)};
    ReturnObject(pState, static_cast<ReflectedClass*>(pData), *pThis + offset);
    return true;
}

// (r, acos(z / r), atan2(y, x)); the zero vector has no direction and gives theta 0, not NaN.
bool Vector3DCartesianToSpherical(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tVector3D* pThis = nullptr;
    if (!GetThisValue(pState, pData, &pThis))
        return false;
    float r = Length(*pThis);
    float fTheta = r > 0.0f ? std::acos(std::clamp(pThis->z / r, -1.0f, 1.0f)) : 0.0f;
    ReturnObject(pState, static_cast<ReflectedClass*>(pData), tVector3D{r, fTheta, std::atan2(pThis->y, pThis->x)});
    return true;
}

} // namespace

void RegisterVector2DClass(ReflectedClass* pClass)
{
    pClass->RegisterConstructor("t", VectorConstruct<tVector2D, 2>, pClass);
    pClass->RegisterClone(ScriptMath::Clone<tVector2D>, pClass);
    pClass->RegisterToString(Vector2DToString, pClass);
    pClass->AddProperty(pClass, "x", ARGUMENT_FLOAT, VectorGetComponent<tVector2D, 0>,
        VectorSetComponent<tVector2D, 0>);
    pClass->AddProperty(pClass, "y", ARGUMENT_FLOAT, VectorGetComponent<tVector2D, 1>,
        VectorSetComponent<tVector2D, 1>);
    pClass->RegisterFunction("addPolar", "tff", VectorAddPolar<tVector2D>, pClass);
    RegisterBlends<tVector2D>(pClass);
    pClass->RegisterFunction("cartesianToPolar", "t", VectorCartesianToPolar<tVector2D>, pClass);
}

void RegisterVector3DClass(ReflectedClass* pClass)
{
    pClass->RegisterConstructor("t", VectorConstruct<tVector3D, 3>, pClass);
    pClass->RegisterClone(ScriptMath::Clone<tVector3D>, pClass);
    pClass->RegisterToString(Vector3DToString, pClass);
    pClass->AddProperty(pClass, "x", ARGUMENT_FLOAT, VectorGetComponent<tVector3D, 0>,
        VectorSetComponent<tVector3D, 0>);
    pClass->AddProperty(pClass, "y", ARGUMENT_FLOAT, VectorGetComponent<tVector3D, 1>,
        VectorSetComponent<tVector3D, 1>);
    pClass->AddProperty(pClass, "z", ARGUMENT_FLOAT, VectorGetComponent<tVector3D, 2>,
        VectorSetComponent<tVector3D, 2>);
    pClass->AddProperty(pClass, "length", ARGUMENT_FLOAT, Vector3DGetLength, nullptr);
    pClass->AddProperty(pClass, "squaredLength", ARGUMENT_FLOAT, Vector3DGetSquaredLength, nullptr);

    pClass->RegisterFunction("distance", "tv", Vector3DMeasure<Distance>, pClass);
    pClass->RegisterFunction("squaredDistance", "tv", Vector3DMeasure<SquaredDistance>, pClass);
    pClass->RegisterFunction("dotProduct", "tv", Vector3DMeasure<Dot>, pClass);
    pClass->RegisterFunction("absDotProduct", "tv", Vector3DMeasure<AbsDot>, pClass);
    pClass->RegisterFunction("normalise", "t", Vector3DNormalise, pClass);
    pClass->RegisterFunction("crossProduct", "tv", Vector3DCombine<Cross>, pClass);
    pClass->RegisterFunction("midPoint", "tv", Vector3DCombine<MidPoint>, pClass);
    pClass->RegisterFunction("addPolar", "tff", VectorAddPolar<tVector3D>, pClass);
    pClass->RegisterFunction("addSpherical", "tfff", Vector3DAddSpherical, pClass);
    RegisterBlends<tVector3D>(pClass);
    pClass->RegisterFunction("cartesianToPolar", "t", VectorCartesianToPolar<tVector3D>, pClass);
    pClass->RegisterFunction("cartesianToSpherical", "t", Vector3DCartesianToSpherical, pClass);
}

} // namespace Corvane3D
