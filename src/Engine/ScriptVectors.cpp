// The Vec2 and Vec3 script classes. All arithmetic is single precision.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "Engine/ArgumentKinds.h"
#include "ScriptMath.h"

namespace Corvane3D {

namespace {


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

using ScriptMath::NewObject;
using ScriptMath::OwnClass;
template <typename T>
using ThisValue = ScriptMath::ThisValue<T>;

// 0 to N number arguments; missing components are 0.
template <typename T, int N>
CArgument* VectorConstruct(CNativeState& state, OwnClass pClass, CNativeArguments components)
{
    T value;
    for (int32_t i = 0; i < std::min<int32_t>(components.GetCount(), N); ++i)
    {
        if (!ArgumentCheck::Number(components.Get(i), Component(value, i)))
        {
            state.ExpectedError("number", i);
            return nullptr;
        }
    }
    return NewObject<T>(pClass, value);
}

template <typename T, int I>
float VectorGetComponent(ThisValue<T> pThis)
{
    return Component(pThis->m_Value, I);
}

template <typename T, int I>
void VectorSetComponent(ThisValue<T> pThis, float fValue)
{
    Component(pThis->m_Value, I) = fValue;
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
CArgument* VectorBlend(OwnClass pClass, ThisValue<T> pThis, T target, float t)
{
    const T& self = pThis->m_Value;
    if (Blend == EBlend::LINEAR_CLAMPED || Blend == EBlend::SPHERICAL_CLAMPED)
        t = std::clamp(t, -1.0f, 1.0f);
    T result = Blend == EBlend::LINEAR || Blend == EBlend::LINEAR_CLAMPED ? self + (target - self) * t
                                                                          : SphericalInterpolate(self, target, t);
    return NewObject<T>(pClass, result);
}

template <typename T>
CArgument* VectorAddPolar(OwnClass pClass, ThisValue<T> pThis, float fDistance, float fAngle)
{
    T result = pThis->m_Value;
    result.x += fDistance * std::cos(fAngle);
    result.y += fDistance * std::sin(fAngle);
    return NewObject<T>(pClass, result);
}

// (√(x² + y²), atan2(y, x)), keeping z for Vec3.
template <typename T>
CArgument* VectorCartesianToPolar(OwnClass pClass, ThisValue<T> pThis)
{
    const T& self = pThis->m_Value;
    T result = self;
    result.x = std::sqrt(self.x * self.x + self.y * self.y);
    result.y = std::atan2(self.y, self.x);
    return NewObject<T>(pClass, result);
}

template <typename T>
void RegisterBlends(ReflectedClass* pClass)
{
    const char* szMask = std::is_same_v<T, tVector2D> ? "tzf" : "tvf";
    pClass->Bind<&VectorBlend<T, EBlend::LINEAR_CLAMPED>>("interpolate", szMask, pClass);
    pClass->Bind<&VectorBlend<T, EBlend::LINEAR>>("extrapolate", szMask, pClass);
    pClass->Bind<&VectorBlend<T, EBlend::SPHERICAL_CLAMPED>>("sphericalInterpolate", szMask, pClass);
    pClass->Bind<&VectorBlend<T, EBlend::SPHERICAL>>("sphericalExtrapolate", szMask, pClass);
}

// ---- Vec2 ----

void Vector2DToString(CNativeState& state, ThisValue<tVector2D> pThis)
{
    const tVector2D& self = pThis->m_Value;
    ScriptMath::ReturnText(&state, "X: %.3f Y: %.3f", self.x, self.y);
}

// ---- Vec3 ----

void Vector3DToString(CNativeState& state, ThisValue<tVector3D> pThis)
{
    const tVector3D& self = pThis->m_Value;
    ScriptMath::ReturnText(&state, "X: %.3f Y: %.3f Z: %.3f", self.x, self.y, self.z);
}

float Vector3DGetLength(ThisValue<tVector3D> pThis)
{
    return Length(pThis->m_Value);
}

float Vector3DGetSquaredLength(ThisValue<tVector3D> pThis)
{
    return Dot(pThis->m_Value, pThis->m_Value);
}

// The methods that take one vector and give one number.
float Distance(const tVector3D& a, const tVector3D& b) { return Length(a - b); }
float SquaredDistance(const tVector3D& a, const tVector3D& b) { return Dot(a - b, a - b); }
float AbsDot(const tVector3D& a, const tVector3D& b)
{
    return std::fabs(a.x * b.x) + std::fabs(a.y * b.y) + std::fabs(a.z * b.z);
}

template <float (*Measure)(const tVector3D&, const tVector3D&)>
float Vector3DMeasure(ThisValue<tVector3D> pThis, tVector3D other)
{
    return Measure(pThis->m_Value, other);
}

// The methods that take one vector and give a new one.
tVector3D Cross(const tVector3D& a, const tVector3D& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
tVector3D MidPoint(const tVector3D& a, const tVector3D& b) { return (a + b) * 0.5f; }

template <tVector3D (*Combine)(const tVector3D&, const tVector3D&)>
CArgument* Vector3DCombine(OwnClass pClass, ThisValue<tVector3D> pThis, tVector3D other)
{
    return NewObject<tVector3D>(pClass, Combine(pThis->m_Value, other));
}

float Vector3DNormalise(ThisValue<tVector3D> pThis)
{
    tVector3D& self = pThis->m_Value;
    float fLength = Length(self);
    if (fLength > 0.0f)
        self = {self.x / fLength, self.y / fLength, self.z / fLength};
    return fLength;
}

CArgument* Vector3DAddSpherical(OwnClass pClass, ThisValue<tVector3D> pThis, float r, float fTheta, float fPhi)
{
    tVector3D offset = {r * std::sin(fTheta) * std::cos(fPhi), r * std::sin(fTheta) * std::sin(fPhi),
        r * std::cos(fTheta)};
    return NewObject<tVector3D>(pClass, pThis->m_Value + offset);
}

// (r, acos(z / r), atan2(y, x)); the zero vector has no direction and gives theta 0, not NaN.
CArgument* Vector3DCartesianToSpherical(OwnClass pClass, ThisValue<tVector3D> pThis)
{
    const tVector3D& self = pThis->m_Value;
    float r = Length(self);
    float fTheta = r > 0.0f ? std::acos(std::clamp(self.z / r, -1.0f, 1.0f)) : 0.0f;
    return NewObject<tVector3D>(pClass, tVector3D{r, fTheta, std::atan2(self.y, self.x)});
}

} // namespace

void RegisterVector2DClass(ReflectedClass* pClass)
{
    pClass->BindConstructor<&VectorConstruct<tVector2D, 2>>("t", pClass);
    pClass->BindClone<&ScriptMath::Clone<tVector2D>>(pClass);
    pClass->BindToString<&Vector2DToString>(pClass);
    pClass->BindProperty<&VectorGetComponent<tVector2D, 0>, &VectorSetComponent<tVector2D, 0>>(pClass, "x", ARGUMENT_FLOAT);
    pClass->BindProperty<&VectorGetComponent<tVector2D, 1>, &VectorSetComponent<tVector2D, 1>>(pClass, "y", ARGUMENT_FLOAT);
    pClass->Bind<&VectorAddPolar<tVector2D>>("addPolar", "tff", pClass);
    RegisterBlends<tVector2D>(pClass);
    pClass->Bind<&VectorCartesianToPolar<tVector2D>>("cartesianToPolar", "t", pClass);
}

void RegisterVector3DClass(ReflectedClass* pClass)
{
    pClass->BindConstructor<&VectorConstruct<tVector3D, 3>>("t", pClass);
    pClass->BindClone<&ScriptMath::Clone<tVector3D>>(pClass);
    pClass->BindToString<&Vector3DToString>(pClass);
    pClass->BindProperty<&VectorGetComponent<tVector3D, 0>, &VectorSetComponent<tVector3D, 0>>(pClass, "x", ARGUMENT_FLOAT);
    pClass->BindProperty<&VectorGetComponent<tVector3D, 1>, &VectorSetComponent<tVector3D, 1>>(pClass, "y", ARGUMENT_FLOAT);
    pClass->BindProperty<&VectorGetComponent<tVector3D, 2>, &VectorSetComponent<tVector3D, 2>>(pClass, "z", ARGUMENT_FLOAT);
    pClass->BindProperty<&Vector3DGetLength>(pClass, "length", ARGUMENT_FLOAT);
    pClass->BindProperty<&Vector3DGetSquaredLength>(pClass, "squaredLength", ARGUMENT_FLOAT);

    pClass->Bind<&Vector3DMeasure<Distance>>("distance", "tv", pClass);
    pClass->Bind<&Vector3DMeasure<SquaredDistance>>("squaredDistance", "tv", pClass);
    pClass->Bind<&Vector3DMeasure<Dot>>("dotProduct", "tv", pClass);
    pClass->Bind<&Vector3DMeasure<AbsDot>>("absDotProduct", "tv", pClass);
    pClass->Bind<&Vector3DNormalise>("normalise", "t", pClass);
    pClass->Bind<&Vector3DCombine<Cross>>("crossProduct", "tv", pClass);
    pClass->Bind<&Vector3DCombine<MidPoint>>("midPoint", "tv", pClass);
    pClass->Bind<&VectorAddPolar<tVector3D>>("addPolar", "tff", pClass);
    pClass->Bind<&Vector3DAddSpherical>("addSpherical", "tfff", pClass);
    RegisterBlends<tVector3D>(pClass);
    pClass->Bind<&VectorCartesianToPolar<tVector3D>>("cartesianToPolar", "t", pClass);
    pClass->Bind<&Vector3DCartesianToSpherical>("cartesianToSpherical", "t", pClass);
}

} // namespace Corvane3D
