#include "Engine/NativeState.h"

#include <cstdarg>
#include <cstdio>

#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/ScriptLibrary.h"
#include "Engine/Scripting.h"

namespace Corvane3D {

CNativeState::CNativeState(CScripting* pScripting, CArgumentArray* pArguments, CResource* pResource)
    : m_pScripting(pScripting), m_pResource(pResource), m_pArguments(pArguments)
{
    ClearLastError();
}

CArgument* CNativeState::GetArgument(int32_t iIndex) const
{
    if (!m_pArguments || iIndex < 0)
        return nullptr;
    return m_pArguments->Get(static_cast<size_t>(iIndex));
}

int32_t CNativeState::GetArgumentCount() const
{
    return m_pArguments ? static_cast<int32_t>(m_pArguments->GetCount()) : 0;
}

bool CNativeState::ExpectedError(const char* szWhat, int32_t iIndex)
{
    return Error("Expected %s for argument %d", szWhat, iIndex + 1);
}

bool CNativeState::Error(const char* szFormat, ...)
{
    char szBuffer[4096];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    SetError("%s", szBuffer);
    m_bHasError = true;
    return false;
}

// ---- argument checks ----

bool CNativeState::CheckBoolean(int32_t iIndex, bool& bValue)
{
    CArgument* pArgument = GetArgument(iIndex);
    if (!pArgument || !pArgument->IsBoolean())
        return ExpectedError("boolean", iIndex);
    bValue = pArgument->ToBoolean();
    return true;
}

const char* CNativeState::CheckString(int32_t iIndex, size_t* pLength)
{
    CArgument* pArgument = GetArgument(iIndex);
    if (!pArgument || !pArgument->IsString())
    {
        ExpectedError("string", iIndex);
        return nullptr;
    }
    return pArgument->ToString(pLength);
}

namespace {

template <typename T>
bool CheckNumberAs(CNativeState& state, int32_t iIndex, T& value, const char* szWhat)
{
    CArgument* pArgument = state.GetArgument(iIndex);
    if (!pArgument || !pArgument->IsNumber() || !pArgument->ToNumber(value))
        return state.Error("Expected %s for argument %d", szWhat, iIndex + 1);
    return true;
}

} // namespace

bool CNativeState::CheckNumber(int32_t iIndex, double& dValue) { return CheckNumberAs(*this, iIndex, dValue, "number"); }
bool CNativeState::CheckNumber(int32_t iIndex, float& fValue) { return CheckNumberAs(*this, iIndex, fValue, "number"); }
bool CNativeState::CheckNumber(int32_t iIndex, int32_t& iValue) { return CheckNumberAs(*this, iIndex, iValue, "integer"); }
bool CNativeState::CheckNumber(int32_t iIndex, uint32_t& uValue) { return CheckNumberAs(*this, iIndex, uValue, "integer"); }
bool CNativeState::CheckNumber(int32_t iIndex, int64_t& iValue) { return CheckNumberAs(*this, iIndex, iValue, "integer"); }
bool CNativeState::CheckNumber(int32_t iIndex, uint64_t& uValue) { return CheckNumberAs(*this, iIndex, uValue, "integer"); }

bool CNativeState::CheckNumber(int32_t iIndex, uint8_t& uValue)
{
    uint32_t uWide = 0;
    if (!CheckNumberAs(*this, iIndex, uWide, "integer"))
        return false;
    uValue = static_cast<uint8_t>(uWide);
    return true;
}

CFunction* CNativeState::CheckFunction(int32_t iIndex)
{
    CArgument* pArgument = GetArgument(iIndex);
    CFunction* pFunction = pArgument && pArgument->IsFunction() ? pArgument->ToFunction() : nullptr;
    if (!pFunction)
        ExpectedError("Function", iIndex);
    return pFunction;
}

CBaseObject* CNativeState::CheckReferenceable(int32_t iIndex)
{
    CArgument* pArgument = GetArgument(iIndex);
    CBaseObject* pObject = pArgument && pArgument->IsObject() ? pArgument->ToObject() : nullptr;
    if (!pObject)
        ExpectedError("Instance", iIndex);
    return pObject;
}

bool CNativeState::CheckClass(ReflectedClass* pClass, int32_t iIndex, bool bAllowNull, CBaseObject** ppObject)
{
    CArgument* pArgument = GetArgument(iIndex);
    const char* szClass = pClass ? pClass->GetName() : "Instance";
    if (bAllowNull && pArgument && pArgument->IsNull())
    {
        *ppObject = nullptr;
        return true;
    }
    CBaseObject* pObject = pArgument && pArgument->IsObject() ? pArgument->ToObject(pClass) : nullptr;
    if (!pObject)
        return ExpectedError(szClass, iIndex);
    *ppObject = pObject;
    return true;
}

namespace {

// Reads exactly `count` numbers from an array value into pOut.
bool NumbersFromArray(CArgument* pArgument, float* pOut, size_t count)
{
    if (!pArgument->IsArray())
        return false;
    CArgumentArray* pArray = static_cast<CArgumentArray*>(pArgument);
    if (pArray->GetCount() != count)
        return false;
    for (size_t i = 0; i < count; ++i)
    {
        CArgument* pElement = pArray->Get(i);
        if (!pElement || !pElement->IsNumber() || !pElement->ToNumber(pOut[i]))
            return false;
    }
    return true;
}

} // namespace

bool CNativeState::CheckVector2D(int32_t iIndex, tVector2D& vecValue)
{
    CArgument* pArgument = GetArgument(iIndex);
    if (pArgument && pArgument->IsVector2D())
    {
        vecValue = pArgument->ToVector2D();
        return true;
    }
    float rgValues[2];
    if (!pArgument || !NumbersFromArray(pArgument, rgValues, 2))
        return ExpectedError("Vector2D", iIndex);
    vecValue = {rgValues[0], rgValues[1]};
    return true;
}

bool CNativeState::CheckVector3D(int32_t iIndex, tVector3D& vecValue)
{
    CArgument* pArgument = GetArgument(iIndex);
    if (pArgument && pArgument->IsVector3D())
    {
        vecValue = pArgument->ToVector3D();
        return true;
    }
    float rgValues[3];
    if (!pArgument || !NumbersFromArray(pArgument, rgValues, 3))
        return ExpectedError("Vector3D", iIndex);
    vecValue = {rgValues[0], rgValues[1], rgValues[2]};
    return true;
}

bool CNativeState::CheckMatrix4x4(int32_t iIndex, tMatrix4x4& matValue)
{
    CArgument* pArgument = GetArgument(iIndex);
    if (!pArgument || !pArgument->IsMatrix4x4())
        return ExpectedError("Matrix4x4", iIndex);
    matValue = pArgument->ToMatrix4x4();
    return true;
}

Stream* CNativeState::CheckStream(int32_t iIndex)
{
    ReflectedClass* pStreamClass = m_pScripting ? m_pScripting->m_Global.m_pStreamClass : nullptr;
    GASSERT(pStreamClass);
    CArgument* pArgument = GetArgument(iIndex);
    CBaseObject* pObject =
        pStreamClass && pArgument && pArgument->IsObject() ? pArgument->ToObject(pStreamClass) : nullptr;
    if (!pObject)
    {
        ExpectedError("Stream", iIndex);
        return nullptr;
    }
    Stream* pStream = static_cast<CScriptStream*>(pObject)->GetStream();
    if (!pStream)
        Error("Stream closed");
    return pStream;
}

bool CNativeState::GetThis(ReflectedClass* pClass, CBaseObject** ppThis)
{
    CBaseObject* pThis = m_pThis.Get();
    if (!pThis)
        return Error("'this' is null");
    if (pClass)
    {
        ReflectedClass* pInstanceClass = pThis->GetReflectedClass();
        GASSERT(pInstanceClass);
        if (!pInstanceClass || !pInstanceClass->IsA(pClass))
            return Error("%s expected for 'this'", pClass->GetName());
    }
    *ppThis = pThis;
    return true;
}

void CNativeState::ReturnStream(Stream* pStream)
{
    ReflectedClass* pStreamClass = m_pScripting ? m_pScripting->m_Global.m_pStreamClass : nullptr;
    Strong<CScriptStream> pScriptStream = Strong<CScriptStream>::Adopt(new CScriptStream(pStreamClass, pStream));
    m_RVal.AddObject(pScriptStream.Get());
}

} // namespace Corvane3D
