// The call frame of one native call: the arguments a bridge converted, the checks a native
// uses to read them (each with its fixed error text), 'this', and the return list.
#pragma once

#include <cstdint>

#include "Engine/ArgumentArray.h"
#include "Engine/Object.h"
#include "Engine/Reflection.h"

namespace Corvane3D {

class CFunction;
class CResource;
class CScripting;
class CScriptEnvironment;
class Stream;

// The result list of a call; its first element is the result.
class CReturnValue : public CArgumentArray
{
public:
    CArgument* GetReturnArgument() const { return Get(0); }
};

class CNativeState
{
public:
    // Clears the process-wide last-error text.
    CNativeState(CScripting* pScripting, CArgumentArray* pArguments, CResource* pResource = nullptr);
    CNativeState(const CNativeState&) = delete;
    CNativeState& operator=(const CNativeState&) = delete;

    // ---- argument checks: zero-based index; a missing or wrong argument sets the error ----
    bool CheckBoolean(int32_t iIndex, bool& bValue);
    const char* CheckString(int32_t iIndex, size_t* pLength = nullptr);
    bool CheckNumber(int32_t iIndex, double& dValue);
    bool CheckNumber(int32_t iIndex, float& fValue);
    bool CheckNumber(int32_t iIndex, int32_t& iValue);
    bool CheckNumber(int32_t iIndex, uint32_t& uValue);
    bool CheckNumber(int32_t iIndex, int64_t& iValue);
    bool CheckNumber(int32_t iIndex, uint64_t& uValue);
    bool CheckNumber(int32_t iIndex, uint8_t& uValue);
    CFunction* CheckFunction(int32_t iIndex);
    CBaseObject* CheckReferenceable(int32_t iIndex);
    bool CheckClass(ReflectedClass* pClass, int32_t iIndex, bool bAllowNull, CBaseObject** ppObject);
    template <typename T>
    bool CheckClass(ReflectedClass* pClass, int32_t iIndex, bool bAllowNull, T** ppObject)
    {
        CBaseObject* pObject = nullptr;
        if (!CheckClass(pClass, iIndex, bAllowNull, &pObject))
            return false;
        *ppObject = static_cast<T*>(pObject);
        return true;
    }
    bool CheckVector2D(int32_t iIndex, tVector2D& vecValue);
    bool CheckVector3D(int32_t iIndex, tVector3D& vecValue);
    bool CheckMatrix4x4(int32_t iIndex, tMatrix4x4& matValue);
    // An open script stream's stream; "Stream closed" when it was closed.
    Stream* CheckStream(int32_t iIndex);

    // 'this' checked against pClass (or unchecked when null); no reference added.
    bool GetThis(ReflectedClass* pClass, CBaseObject** ppThis);
    template <typename T>
    bool GetThis(ReflectedClass* pClass, T** ppThis)
    {
        CBaseObject* pThis = nullptr;
        if (!GetThis(pClass, &pThis))
            return false;
        *ppThis = static_cast<T*>(pThis);
        return true;
    }
    void SetThis(CBaseObject* pThis) { m_pThis = pThis; }
    CBaseObject* GetThisObject() const { return m_pThis.Get(); }

    // "Expected %s for argument %d" for a zero-based index; marks the frame failed.
    bool ExpectedError(const char* szWhat, int32_t iIndex);
    // Formats the last-error text, marks the frame failed and returns false.
    bool Error(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    bool HasError() const { return m_bHasError; }

    // Appends a new script stream over pStream (a null stream gives a closed one).
    void ReturnStream(Stream* pStream);

    // The argument at a zero-based index, or null beyond the count.
    CArgument* GetArgument(int32_t iIndex) const;
    int32_t GetArgumentCount() const;
    CReturnValue& GetReturnValue() { return m_RVal; }
    CArgument* GetReturnArgument() const { return m_RVal.GetReturnArgument(); }

    CScripting* m_pScripting;
    // The resource whose script made the call; null outside script environments.
    CResource* m_pResource;
    // The environment whose code made the call; null outside script environments.
    CScriptEnvironment* m_pEnvironment = nullptr;
    CArgumentArray* m_pArguments;
    CReturnValue m_RVal;
    bool m_bHasError = false;

private:
    Strong<CBaseObject> m_pThis;
};

// A native value boxed as a script object of a reflected class (vectors, matrices, streams).
template <typename T>
class CObjectValue : public CBaseObject
{
public:
    explicit CObjectValue(ReflectedClass* pClass, const T& value = T()) : m_Value(value)
    {
        SetReflectedClass(pClass);
    }
    T& GetValue() { return m_Value; }
    const T& GetValue() const { return m_Value; }

    T m_Value;
};

} // namespace Corvane3D
