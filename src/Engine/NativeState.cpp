#include "Engine/NativeState.h"

#include <cstdarg>
#include <cstdio>

#include "Engine/ArgumentChecks.h"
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

namespace ArgumentCheck {

bool Boolean(const CArgument* pArgument, bool& bValue)
{
    if (!pArgument || !pArgument->IsBoolean())
        return false;
    bValue = pArgument->ToBoolean();
    return true;
}

const char* String(const CArgument* pArgument, size_t* pLength)
{
    if (!pArgument || !pArgument->IsString())
        return nullptr;
    return pArgument->ToString(pLength);
}

bool Number(const CArgument* pArgument, uint8_t& uValue)
{
    uint32_t uWide = 0;
    if (!Number(pArgument, uWide))
        return false;
    uValue = static_cast<uint8_t>(uWide);
    return true;
}

CFunction* Function(const CArgument* pArgument)
{
    return pArgument && pArgument->IsFunction() ? pArgument->ToFunction() : nullptr;
}

CBaseObject* Referenceable(const CArgument* pArgument)
{
    return pArgument && pArgument->IsObject() ? pArgument->ToObject() : nullptr;
}

CBaseObject* Instance(const CArgument* pArgument, ReflectedClass* pClass)
{
    return pArgument && pArgument->IsObject() ? pArgument->ToObject(pClass) : nullptr;
}

namespace {

// Reads exactly `count` numbers from an array value into pOut.
bool NumbersFromArray(const CArgument* pArgument, float* pOut, size_t count)
{
    if (!pArgument->IsArray())
        return false;
    const CArgumentArray* pArray = static_cast<const CArgumentArray*>(pArgument);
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

bool Vector2D(const CArgument* pArgument, tVector2D& vecValue)
{
    if (pArgument && pArgument->IsVector2D())
    {
        vecValue = pArgument->ToVector2D();
        return true;
    }
    float rgValues[2];
    if (!pArgument || !NumbersFromArray(pArgument, rgValues, 2))
        return false;
    vecValue = {rgValues[0], rgValues[1]};
    return true;
}

bool Vector3D(const CArgument* pArgument, tVector3D& vecValue)
{
    if (pArgument && pArgument->IsVector3D())
    {
        vecValue = pArgument->ToVector3D();
        return true;
    }
    float rgValues[3];
    if (!pArgument || !NumbersFromArray(pArgument, rgValues, 3))
        return false;
    vecValue = {rgValues[0], rgValues[1], rgValues[2]};
    return true;
}

bool Matrix4x4(const CArgument* pArgument, tMatrix4x4& matValue)
{
    if (!pArgument || !pArgument->IsMatrix4x4())
        return false;
    matValue = pArgument->ToMatrix4x4();
    return true;
}

CBaseObject* StreamObject(const CArgument* pArgument, CScripting* pScripting)
{
    ReflectedClass* pStreamClass = pScripting ? pScripting->m_Global.m_pStreamClass : nullptr;
    GASSERT(pStreamClass);
    return pStreamClass ? Instance(pArgument, pStreamClass) : nullptr;
}

bool Expected(const char* szWhat, int32_t iIndex)
{
    return SetError("Expected %s for argument %d", szWhat, iIndex + 1);
}

} // namespace ArgumentCheck

bool CNativeState::CheckBoolean(int32_t iIndex, bool& bValue)
{
    return ArgumentCheck::Boolean(GetArgument(iIndex), bValue) || ExpectedError("boolean", iIndex);
}

const char* CNativeState::CheckString(int32_t iIndex, size_t* pLength)
{
    const char* szText = ArgumentCheck::String(GetArgument(iIndex), pLength);
    if (!szText)
        ExpectedError("string", iIndex);
    return szText;
}

namespace {

template <typename T>
bool CheckNumberAs(CNativeState& state, int32_t iIndex, T& value, const char* szWhat)
{
    if (!ArgumentCheck::Number(state.GetArgument(iIndex), value))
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
bool CNativeState::CheckNumber(int32_t iIndex, uint8_t& uValue) { return CheckNumberAs(*this, iIndex, uValue, "integer"); }

CFunction* CNativeState::CheckFunction(int32_t iIndex)
{
    CFunction* pFunction = ArgumentCheck::Function(GetArgument(iIndex));
    if (!pFunction)
        ExpectedError("Function", iIndex);
    return pFunction;
}

CBaseObject* CNativeState::CheckReferenceable(int32_t iIndex)
{
    CBaseObject* pObject = ArgumentCheck::Referenceable(GetArgument(iIndex));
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
    CBaseObject* pObject = ArgumentCheck::Instance(pArgument, pClass);
    if (!pObject)
        return ExpectedError(szClass, iIndex);
    *ppObject = pObject;
    return true;
}

bool CNativeState::CheckVector2D(int32_t iIndex, tVector2D& vecValue)
{
    return ArgumentCheck::Vector2D(GetArgument(iIndex), vecValue) || ExpectedError("Vector2D", iIndex);
}

bool CNativeState::CheckVector3D(int32_t iIndex, tVector3D& vecValue)
{
    return ArgumentCheck::Vector3D(GetArgument(iIndex), vecValue) || ExpectedError("Vector3D", iIndex);
}

bool CNativeState::CheckMatrix4x4(int32_t iIndex, tMatrix4x4& matValue)
{
    return ArgumentCheck::Matrix4x4(GetArgument(iIndex), matValue) || ExpectedError("Matrix4x4", iIndex);
}

Stream* CNativeState::CheckStream(int32_t iIndex)
{
    CBaseObject* pObject = ArgumentCheck::StreamObject(GetArgument(iIndex), m_pScripting);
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
