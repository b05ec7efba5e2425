// The Matrix4x4 script class: row-major storage, row vectors (a point is the row (x, y, z, 1)
// times the matrix, translation in row 4), products apply the left matrix first. All
// arithmetic is single precision.
#include <cmath>
#include <utility>

#include "Engine/ArgumentKinds.h"
#include "Engine/MatrixMath.h"
#include "ScriptMath.h"
#include "Engine/Scripting.h"

namespace Corvane3D {

namespace {

// ---- matrix arithmetic ----

float& At(tMatrix4x4& m, int r, int c) { return m.m[r * 4 + c]; }
float At(const tMatrix4x4& m, int r, int c) { return m.m[r * 4 + c]; }

tMatrix4x4 Identity()
{
    tMatrix4x4 m;
    for (int i = 0; i < 4; ++i)
        At(m, i, i) = 1.0f;
    return m;
}

tMatrix4x4 Multiply(const tMatrix4x4& a, const tMatrix4x4& b)
{
    tMatrix4x4 result;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            float fSum = 0.0f;
            for (int k = 0; k < 4; ++k)
                fSum += At(a, r, k) * At(b, k, c);
            At(result, r, c) = fSum;
        }
    }
    return result;
}

tMatrix4x4 FromRows(const float (&rgRows)[16])
{
    tMatrix4x4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = rgRows[i];
    return m;
}

tMatrix4x4 RotateX(float a)
{
    float c = std::cos(a), s = std::sin(a);
    return FromRows({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1});
}

tMatrix4x4 RotateY(float a)
{
    float c = std::cos(a), s = std::sin(a);
    return FromRows({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1});
}

tMatrix4x4 RotateZ(float a)
{
    float c = std::cos(a), s = std::sin(a);
    return FromRows({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

// The determinant of the 3x3 minor left when row r and column c are struck out.
float Minor(const tMatrix4x4& m, int r, int c)
{
    float rgMinor[9];
    int n = 0;
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            if (i != r && j != c)
                rgMinor[n++] = At(m, i, j);
        }
    }
    return rgMinor[0] * (rgMinor[4] * rgMinor[8] - rgMinor[5] * rgMinor[7]) -
        rgMinor[1] * (rgMinor[3] * rgMinor[8] - rgMinor[5] * rgMinor[6]) +
        rgMinor[2] * (rgMinor[3] * rgMinor[7] - rgMinor[4] * rgMinor[6]);
}

// The inverse as the transposed cofactor matrix over the determinant. Returns the
// determinant; when it is 0 the inverse does not exist and `inverse` is not written.
float Invert(const tMatrix4x4& m, tMatrix4x4& inverse)
{
    tMatrix4x4 cofactors;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            At(cofactors, r, c) = ((r + c) % 2 ? -1.0f : 1.0f) * Minor(m, r, c);
    }
    float fDeterminant = 0.0f;
    for (int c = 0; c < 4; ++c)
        fDeterminant += At(m, 0, c) * At(cofactors, 0, c);
    if (fDeterminant == 0.0f)
        return 0.0f;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            At(inverse, r, c) = At(cofactors, c, r) / fDeterminant;
    }
    return fDeterminant;
}

// ---- construction, elements ----

using ScriptMath::NewObject;
using ScriptMath::OwnClass;
using ThisMatrix = ScriptMath::ThisValue<tMatrix4x4>;

CArgument* MatrixConstruct(OwnClass pClass)
{
    return NewObject<tMatrix4x4>(pClass, Identity());
}

template <int I>
float MatrixGetElement(ThisMatrix pThis)
{
    return pThis->m_Value.m[I];
}

template <int I>
void MatrixSetElement(ThisMatrix pThis, float fValue)
{
    pThis->m_Value.m[I] = fValue;
}

template <int... I>
void AddElementProperties(ReflectedClass* pClass, std::integer_sequence<int, I...>)
{
    static const char* const rgszNames[16] = {"m11", "m12", "m13", "m14", "m21", "m22", "m23", "m24", "m31", "m32",
        "m33", "m34", "m41", "m42", "m43", "m44"};
    (pClass->BindProperty<&MatrixGetElement<I>, &MatrixSetElement<I>>(pClass, rgszNames[I], ARGUMENT_FLOAT), ...);
}

// An index in 0..iLimit - 1; anything else is "invalid index".
bool CheckIndex(CNativeState& state, int32_t iIndex, int32_t iLimit)
{
    return (iIndex >= 0 && iIndex < iLimit) || state.Error("invalid index");
}

float MatrixGetElementAt(CNativeState& state, ThisMatrix pThis, int32_t iIndex)
{
    return CheckIndex(state, iIndex, 16) ? pThis->m_Value.m[iIndex] : 0.0f;
}

// The index is checked before the value is read, as the arguments come.
void MatrixSetElementAt(CNativeState& state, ThisMatrix pThis, int32_t iIndex, CArgument* pValue)
{
    float fValue = 0.0f;
    if (!CheckIndex(state, iIndex, 16))
        return;
    if (!ArgumentCheck::Number(pValue, fValue))
    {
        state.ExpectedError("number", 1);
        return;
    }
    pThis->m_Value.m[iIndex] = fValue;
}

// New vectors go out as objects of the global Vec3 class, registered after this one.
ReflectedClass* GetVector3DClass(CNativeState& state)
{
    return state.m_pScripting ? state.m_pScripting->m_Global.m_pVector3DClass : nullptr;
}

CArgument* MatrixGetVector3(CNativeState& state, ThisMatrix pThis, int32_t iRow)
{
    if (!CheckIndex(state, iRow, 4))
        return nullptr;
    const tMatrix4x4& m = pThis->m_Value;
    return NewObject<tVector3D>(GetVector3DClass(state), tVector3D{At(m, iRow, 0), At(m, iRow, 1), At(m, iRow, 2)});
}

// ---- setters from a vector or an angle ----

void MatrixSetIdentity(ThisMatrix pThis)
{
    pThis->m_Value = Identity();
}

tMatrix4x4 Translation(const tVector3D& v)
{
    tMatrix4x4 m = Identity();
    At(m, 3, 0) = v.x;
    At(m, 3, 1) = v.y;
    At(m, 3, 2) = v.z;
    return m;
}

tMatrix4x4 Scale(const tVector3D& v)
{
    tMatrix4x4 m = Identity();
    At(m, 0, 0) = v.x;
    At(m, 1, 1) = v.y;
    At(m, 2, 2) = v.z;
    return m;
}

tMatrix4x4 Rotation(const tVector3D& v) { return Multiply(Multiply(RotateX(v.x), RotateY(v.y)), RotateZ(v.z)); }

template <tMatrix4x4 (*Build)(const tVector3D&)>
void MatrixSetFromVector(ThisMatrix pThis, tVector3D v)
{
    pThis->m_Value = Build(v);
}

template <tMatrix4x4 (*Build)(float)>
void MatrixSetFromAngle(ThisMatrix pThis, float fAngle)
{
    pThis->m_Value = Build(fAngle);
}

// ---- products, inverse, transformation ----

// result · m for every further matrix. The product is built apart and only stored when every
// argument was a matrix, so a bad argument leaves 'this' as it was.
bool MultiplyArguments(CNativeState& state, CNativeArguments matrices, tMatrix4x4& result)
{
    for (int32_t i = 0; i < matrices.GetCount(); ++i)
    {
        tMatrix4x4 m;
        if (!ArgumentCheck::Matrix4x4(matrices.Get(i), m))
            return state.ExpectedError("Matrix4x4", matrices.GetFirstIndex() + i);
        result = Multiply(result, m);
    }
    return true;
}

void MatrixSetMultiply(CNativeState& state, ThisMatrix pThis, tMatrix4x4 first, tMatrix4x4 second,
    CNativeArguments rest)
{
    tMatrix4x4 result = Multiply(first, second);
    if (MultiplyArguments(state, rest, result))
        pThis->m_Value = result;
}

void MatrixMultiply(CNativeState& state, ThisMatrix pThis, CNativeArguments matrices)
{
    tMatrix4x4 result = pThis->m_Value;
    if (MultiplyArguments(state, matrices, result))
        pThis->m_Value = result;
}

// A singular matrix gives null and leaves 'this' unchanged.
CArgument* MatrixSetInverse(ThisMatrix pThis, tMatrix4x4 source)
{
    float fDeterminant = Invert(source, pThis->m_Value);
    if (fDeterminant == 0.0f)
        return new CArgument(ARGUMENT_NIL);
    return new CArgumentFloat(fDeterminant);
}

CArgument* MatrixTransformCoordinate(CNativeState& state, ThisMatrix pThis, tVector3D v)
{
    const tMatrix4x4& m = pThis->m_Value;
    tVector3D result;
    result.x = v.x * At(m, 0, 0) + v.y * At(m, 1, 0) + v.z * At(m, 2, 0) + At(m, 3, 0);
    result.y = v.x * At(m, 0, 1) + v.y * At(m, 1, 1) + v.z * At(m, 2, 1) + At(m, 3, 1);
    result.z = v.x * At(m, 0, 2) + v.y * At(m, 1, 2) + v.z * At(m, 2, 2) + At(m, 3, 2);
    return NewObject<tVector3D>(GetVector3DClass(state), result);
}

} // namespace

tMatrix4x4 RotationMatrix(const tVector3D& angles)
{
    return Rotation(angles);
}

void RegisterMatrixClass(ReflectedClass* pClass)
{
    pClass->BindConstructor<&MatrixConstruct>("t", pClass);
    // Not every script engine copies objects on its own; a copy is what a script expects.
    pClass->BindClone<&ScriptMath::Clone<tMatrix4x4>>(pClass);
    AddElementProperties(pClass, std::make_integer_sequence<int, 16>());
    pClass->Bind<&MatrixSetIdentity>("setIdentity", "t", pClass);
    pClass->Bind<&MatrixSetFromVector<Translation>>("setTranslate", "tv", pClass);
    pClass->Bind<&MatrixSetFromVector<Scale>>("setScale", "tv", pClass);
    pClass->Bind<&MatrixSetFromAngle<RotateX>>("setRotateX", "tf", pClass);
    pClass->Bind<&MatrixSetFromAngle<RotateY>>("setRotateY", "tf", pClass);
    pClass->Bind<&MatrixSetFromAngle<RotateZ>>("setRotateZ", "tf", pClass);
    pClass->Bind<&MatrixSetFromVector<Rotation>>("setRotate", "tv", pClass);
    pClass->Bind<&MatrixSetMultiply>("setMultiply", "txx*", pClass);
    pClass->Bind<&MatrixMultiply>("multiply", "tx*", pClass);
    pClass->Bind<&MatrixSetInverse>("setInverse", "tx", pClass);
    pClass->Bind<&MatrixTransformCoordinate>("transformCoordinate", "tv", pClass);
    pClass->Bind<&MatrixGetElementAt>("getElement", "ti", pClass);
    pClass->Bind<&MatrixSetElementAt>("setElement", "tif", pClass);
    pClass->Bind<&MatrixGetVector3>("getVector3", "ti", pClass);
}

} // namespace Corvane3D
