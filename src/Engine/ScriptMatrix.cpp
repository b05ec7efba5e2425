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

using ScriptMath::GetThisValue;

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

bool MatrixConstruct(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    ScriptMath::ReturnObject(pState, static_cast<ReflectedClass*>(pData), Identity());
    return true;
}

template <int I>
bool MatrixGetElement(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tMatrix4x4* pThis = nullptr;
    if (!GetThisValue(pState, pData, &pThis))
        return false;
    pState->m_RVal.AddNumber(pThis->m[I]);
    return true;
}

template <int I>
bool MatrixSetElement(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tMatrix4x4* pThis = nullptr;
    float fValue = 0.0f;
    if (!GetThisValue(pState, pData, &pThis) || !pState->CheckNumber(0, fValue))
        return false;
    pThis->m[I] = fValue;
    return true;
}

template <int... I>
void AddElementProperties(ReflectedClass* pClass, std::integer_sequence<int, I...>)
{
    static const char* const rgszNames[16] = {"m11", "m12", "m13", "m14", "m21", "m22", "m23", "m24", "m31", "m32",
        "m33", "m34", "m41", "m42", "m43", "m44"};
    (pClass->AddProperty(pClass, rgszNames[I], ARGUMENT_FLOAT, MatrixGetElement<I>, MatrixSetElement<I>), ...);
}

// An index argument in 0..iLimit - 1; anything else is "invalid index".
bool CheckIndex(CNativeState* pState, int32_t iArgument, int32_t iLimit, int32_t& iIndex)
{
    if (!pState->CheckNumber(iArgument, iIndex))
        return false;
    if (iIndex < 0 || iIndex >= iLimit)
        return pState->Error("invalid index");
    return true;
}

bool MatrixGetElementAt(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tMatrix4x4* pThis = nullptr;
    int32_t iIndex = 0;
    if (!GetThisValue(pState, pData, &pThis) || !CheckIndex(pState, 0, 16, iIndex))
        return false;
    pState->m_RVal.AddNumber(pThis->m[iIndex]);
    return true;
}

bool MatrixSetElementAt(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tMatrix4x4* pThis = nullptr;
    int32_t iIndex = 0;
    float fValue = 0.0f;
    if (!GetThisValue(pState, pData, &pThis) || !CheckIndex(pState, 0, 16, iIndex) ||
        !pState->CheckNumber(1, fValue))
        return false;
    pThis->m[iIndex] = fValue;
    return true;
}

// New vectors go out as objects of the global Vec3 class, registered after this one.
ReflectedClass* GetVector3DClass(CNativeState* pState)
{
    return pState->m_pScripting ? pState->m_pScripting->m_Global.m_pVector3DClass : nullptr;
}

bool MatrixGetVector3(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tMatrix4x4* pThis = nullptr;
    int32_t iRow = 0;
    if (!GetThisValue(pState, pData, &pThis) || !CheckIndex(pState, 0, 4, iRow))
        return false;
    tVector3D row = {At(*pThis, iRow, 0), At(*pThis, iRow, 1), At(*pThis, iRow, 2)};
    ScriptMath::ReturnObject(pState, GetVector3DClass(pState), row);
    return true;
}

// ---- setters from a vector or an angle ----

bool MatrixSetIdentity(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tMatrix4x4* pThis = nullptr;
    if (!GetThisValue(pState, pData, &pThis))
        return false;
    *pThis = Identity();
    return true;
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
bool MatrixSetFromVector(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tMatrix4x4* pThis = nullptr;
    tVector3D v;
    if (!GetThisValue(pState, pData, &pThis) || !pState->CheckVector3D(0, v))
        return false;
    *pThis = Build(v);
    return true;
}

template <tMatrix4x4 (*Build)(float)>
bool MatrixSetFromAngle(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tMatrix4x4* pThis = nullptr;
    float fAngle = 0.0f;
    if (!GetThisValue(pState, pData, &pThis) || !pState->CheckNumber(0, fAngle))
        return false;
    *pThis = Build(fAngle);
    return true;
}

// ---- products, inverse, transformation ----

// result · m for every matrix argument from iFirst on. The product is built apart and only
// stored when every argument was a matrix, so a bad argument leaves 'this' as it was.
bool MultiplyArguments(CNativeState* pState, int32_t iArgumentCount, int32_t iFirst, tMatrix4x4& result)
{
    for (int32_t i = iFirst; i < iArgumentCount; ++i)
    {
        tMatrix4x4 m;
        if (!pState->CheckMatrix4x4(i, m))
            return false;
        result = Multiply(result, m);
    }
    return true;
}

bool MatrixSetMultiply(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tMatrix4x4* pThis = nullptr;
    tMatrix4x4 result;
    tMatrix4x4 second;
    if (!GetThisValue(pState, pData, &pThis) || !pState->CheckMatrix4x4(0, result) ||
        !pState->CheckMatrix4x4(1, second))
        return false;
    result = Multiply(result, second);
    if (!MultiplyArguments(pState, iArgumentCount, 2, result))
        return false;
    *pThis = result;
    return true;
}

bool MatrixMultiply(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tMatrix4x4* pThis = nullptr;
    if (!GetThisValue(pState, pData, &pThis))
        return false;
    tMatrix4x4 result = *pThis;
    if (!MultiplyArguments(pState, iArgumentCount, 0, result))
        return false;
    *pThis = result;
    return true;
}

// A singular matrix gives null and leaves 'this' unchanged.
bool MatrixSetInverse(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tMatrix4x4* pThis = nullptr;
    tMatrix4x4 source;
    if (!GetThisValue(pState, pData, &pThis) || !pState->CheckMatrix4x4(0, source))
        return false;
    float fDeterminant = Invert(source, *pThis);
    if (fDeterminant == 0.0f)
        pState->m_RVal.AddNull();
    else
        pState->m_RVal.AddNumber(fDeterminant);
    return true;
}

bool MatrixTransformCoordinate(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    tMatrix4x4* pThis = nullptr;
    tVector3D v;
    if (!GetThisValue(pState, pData, &pThis) || !pState->CheckVector3D(0, v))
        return false;
    const tMatrix4x4& m = *pThis;
    tVector3D result;
    result.x = v.x * At(m, 0, 0) + v.y * At(m, 1, 0) + v.z * At(m, 2, 0) + At(m, 3, 0);
    result.y = v.x * At(m, 0, 1) + v.y * At(m, 1, 1) + v.z * At(m, 2, 1) + At(m, 3, 1);
    result.z = v.x * At(m, 0, 2) + v.y * At(m, 1, 2) + v.z * At(m, 2, 2) + At(m, 3, 2);
    ScriptMath::ReturnObject(pState, GetVector3DClass(pState), result);
    return true;
}

} // namespace

tMatrix4x4 RotationMatrix(const tVector3D& angles)
{
    return Rotation(angles);
}

void RegisterMatrixClass(ReflectedClass* pClass)
{
    pClass->RegisterConstructor("t", MatrixConstruct, pClass);
    // Not every script engine copies objects on its own; a copy is what a script expects.
    pClass->RegisterClone(ScriptMath::Clone<tMatrix4x4>, pClass);
    AddElementProperties(pClass, std::make_integer_sequence<int, 16>());
    pClass->RegisterFunction("setIdentity", "t", MatrixSetIdentity, pClass);
    pClass->RegisterFunction("setTranslate", "tv", MatrixSetFromVector<Translation>, pClass);
    pClass->RegisterFunction("setScale", "tv", MatrixSetFromVector<Scale>, pClass);
    pClass->RegisterFunction("setRotateX", "tf", MatrixSetFromAngle<RotateX>, pClass);
    pClass->RegisterFunction("setRotateY", "tf", MatrixSetFromAngle<RotateY>, pClass);
    pClass->RegisterFunction("setRotateZ", "tf", MatrixSetFromAngle<RotateZ>, pClass);
    pClass->RegisterFunction("setRotate", "tv", MatrixSetFromVector<Rotation>, pClass);
    pClass->RegisterFunction("setMultiply", "txx*", MatrixSetMultiply, pClass);
    pClass->RegisterFunction("multiply", "tx*", MatrixMultiply, pClass);
    pClass->RegisterFunction("setInverse", "tx", MatrixSetInverse, pClass);
    pClass->RegisterFunction("transformCoordinate", "tv", MatrixTransformCoordinate, pClass);
    pClass->RegisterFunction("getElement", "ti", MatrixGetElementAt, pClass);
    pClass->RegisterFunction("setElement", "tif", MatrixSetElementAt, pClass);
    pClass->RegisterFunction("getVector3", "ti", MatrixGetVector3, pClass);
}

} // namespace Corvane3D
