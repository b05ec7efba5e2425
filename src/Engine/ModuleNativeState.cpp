// A native call frame as a module sees it (INativeState), and the call of a module callback.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Engine/ArgumentArray.h"
#include "Engine/ModuleInterface.h"
#include "Engine/NativeState.h"
#include "Engine/Scripting.h"
#include "Engine/Stream.h"
#include "ModuleWrappers.h"

namespace Corvane3D {

namespace {

CNativeState* StateOf(INativeState* p)
{
    return static_cast<CNativeStateImpl*>(p)->m_pState;
}

// Indices beyond what a frame can hold read as missing arguments.
int32_t IndexOf(uint64_t index)
{
    return index > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(index);
}

template <typename T>
bool CheckNumber(INativeState* p, uint64_t index, T* pOut)
{
    T value = 0;
    if (!StateOf(p)->CheckNumber(IndexOf(index), value))
        return false;
    if (pOut)
        *pOut = value;
    return true;
}

// A call has one result: a second Return is refused and the first stays.
template <typename Add>
Result ReturnWith(INativeState* p, Add add)
{
    CNativeState* pState = StateOf(p);
    if (pState->m_RVal.GetCount() > 0)
        return MODULE_RETURN_SET;
    add(pState->m_RVal);
    return MODULE_OK;
}

template <typename Out>
bool GiveChecked(Out** ppOut, Out* pInterface)
{
    if (ppOut)
        *ppOut = pInterface;
    else if (pInterface)
        pInterface->lpVtbl->Release(pInterface);
    return true;
}

bool CheckObjectOfClass(INativeState* p, IReflectedClass* pClass, uint64_t index, bool bAllowNull, IBaseObject** ppOut)
{
    if (ppOut)
        *ppOut = nullptr;
    ReflectedClass* pReflected = Unwrap(pClass);
    CBaseObject* pObject = nullptr;
    if (!pReflected)
        return StateOf(p)->Error("Expected %s for argument %d", "Instance", IndexOf(index) + 1);
    if (!StateOf(p)->CheckClass(pReflected, IndexOf(index), bAllowNull, &pObject))
        return false;
    return GiveChecked(ppOut, WrapObject(pObject));
}

Result StateSetError(INativeState* p, const char* szFormat, ...)
{
    if (!szFormat)
        return MODULE_NULL_POINTER;
    char szBuffer[4096];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    StateOf(p)->Error("%s", szBuffer);
    return MODULE_OK;
}

// 'this' when it is an instance of pClass (any instance without a class); null otherwise.
CBaseObject* ThisOfClass(INativeState* p, IReflectedClass* pClass)
{
    CBaseObject* pThis = StateOf(p)->GetThisObject();
    if (!pThis || !pClass)
        return pThis;
    ReflectedClass* pReflected = Unwrap(pClass);
    ReflectedClass* pOwn = pThis->GetReflectedClass();
    return pReflected && pOwn && pOwn->IsA(pReflected) ? pThis : nullptr;
}

const INativeStateVtbl g_NativeStateVtbl = {
    [](INativeState* p, const tModuleGUID* pId, void** ppOut) -> Result {
        if (!pId)
            return MODULE_NULL_POINTER;
        if (!ModuleGUIDEquals(pId, &IID_INativeState))
            return GiveInterface(ppOut, nullptr);
        ++static_cast<CNativeStateImpl*>(p)->m_iRefs;
        return GiveInterface(ppOut, p);
    },
    // The frame lives on the caller's stack: counting is kept only for the module's symmetry.
    [](INativeState* p) -> int32_t { return ++static_cast<CNativeStateImpl*>(p)->m_iRefs; },
    [](INativeState* p) -> int32_t {
        auto* pImpl = static_cast<CNativeStateImpl*>(p);
        return pImpl->m_iRefs > 1 ? --pImpl->m_iRefs : pImpl->m_iRefs;
    },
    StateSetError,
    [](INativeState* p, uint64_t index, IArgument** ppOut) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = nullptr;
        CNativeState* pState = StateOf(p);
        if (index >= static_cast<uint64_t>(pState->GetArgumentCount()))
            return MODULE_OUT_OF_RANGE;
        *ppOut = WrapArgument(pState->GetArgument(IndexOf(index)));
        return *ppOut ? MODULE_OK : MODULE_NOT_FOUND;
    },
    [](INativeState* p, uint64_t index, bool* pOut) {
        bool value = false;
        if (!StateOf(p)->CheckBoolean(IndexOf(index), value))
            return false;
        if (pOut)
            *pOut = value;
        return true;
    },
    [](INativeState* p, uint64_t index, int32_t* pOut) { return CheckNumber(p, index, pOut); },
    [](INativeState* p, uint64_t index, uint32_t* pOut) { return CheckNumber(p, index, pOut); },
    [](INativeState* p, uint64_t index, int64_t* pOut) { return CheckNumber(p, index, pOut); },
    [](INativeState* p, uint64_t index, uint64_t* pOut) { return CheckNumber(p, index, pOut); },
    [](INativeState* p, uint64_t index, float* pOut) { return CheckNumber(p, index, pOut); },
    [](INativeState* p, uint64_t index, double* pOut) { return CheckNumber(p, index, pOut); },
    [](INativeState* p, uint64_t index, uint64_t* pLength) -> const char* {
        size_t length = 0;
        const char* szText = StateOf(p)->CheckString(IndexOf(index), &length);
        if (szText && pLength)
            *pLength = length;
        return szText;
    },
    [](INativeState* p, uint64_t index, tModuleVector2D* pOut) {
        tVector2D value;
        if (!StateOf(p)->CheckVector2D(IndexOf(index), value))
            return false;
        if (pOut)
            *pOut = {value.x, value.y};
        return true;
    },
    [](INativeState* p, uint64_t index, tModuleVector3D* pOut) {
        tVector3D value;
        if (!StateOf(p)->CheckVector3D(IndexOf(index), value))
            return false;
        if (pOut)
            *pOut = {value.x, value.y, value.z};
        return true;
    },
    // Scripts have no four-component vectors, so no argument can be one.
    [](INativeState* p, uint64_t index, tModuleVector4D* pOut) {
        return StateOf(p)->Error("Expected %s for argument %d", "Vector4D", IndexOf(index) + 1);
    },
    [](INativeState* p, uint64_t index, tModuleMatrix4x4* pOut) {
        tMatrix4x4 value;
        if (!StateOf(p)->CheckMatrix4x4(IndexOf(index), value))
            return false;
        if (pOut)
            std::memcpy(pOut->m, value.m, sizeof(pOut->m));
        return true;
    },
    CheckObjectOfClass,
    [](INativeState* p, uint64_t index, IBaseObject** ppOut) {
        if (ppOut)
            *ppOut = nullptr;
        CBaseObject* pObject = StateOf(p)->CheckReferenceable(IndexOf(index));
        return pObject && GiveChecked(ppOut, WrapObject(pObject));
    },
    [](INativeState* p, uint64_t index, IFunction** ppOut) {
        if (ppOut)
            *ppOut = nullptr;
        CFunction* pFunction = StateOf(p)->CheckFunction(IndexOf(index));
        return pFunction && GiveChecked(ppOut, WrapFunction(pFunction));
    },
    [](INativeState* p, uint64_t index, IStream** ppOut) {
        if (ppOut)
            *ppOut = nullptr;
        Stream* pStream = StateOf(p)->CheckStream(IndexOf(index));
        return pStream && GiveChecked(ppOut, WrapStream(pStream));
    },
    [](INativeState* p, IBaseObject** ppOut, IReflectedClass* pClass) {
        if (ppOut)
            *ppOut = nullptr;
        if (pClass && !Unwrap(pClass))
            return StateOf(p)->Error("'this' is null");
        CBaseObject* pThis = nullptr;
        if (!StateOf(p)->GetThis(Unwrap(pClass), &pThis))
            return false;
        return GiveChecked(ppOut, WrapObject(pThis));
    },
    [](INativeState* p, IBaseObject** ppOut, IReflectedClass* pClass) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = WrapObject(ThisOfClass(p, pClass));
        return *ppOut ? MODULE_OK : MODULE_NOT_FOUND;
    },
    [](INativeState* p, IArgument* pValue) -> Result {
        CArgument* pArgument = Unwrap(pValue);
        if (!pArgument)
            return MODULE_NULL_POINTER;
        return ReturnWith(p, [&](CReturnValue& r) { r.Add(pArgument); });
    },
    [](INativeState* p) { return ReturnWith(p, [](CReturnValue& r) { r.AddNull(); }); },
    [](INativeState* p) { return ReturnWith(p, [](CReturnValue& r) { r.AddUndefined(); }); },
    [](INativeState* p, bool value) { return ReturnWith(p, [&](CReturnValue& r) { r.AddBoolean(value); }); },
    [](INativeState* p, const char* szText, uint64_t length) -> Result {
        if (!szText && length)
            return MODULE_NULL_POINTER;
        return ReturnWith(p, [&](CReturnValue& r) { r.AddString(szText ? szText : "", static_cast<size_t>(length)); });
    },
    [](INativeState* p, const char* szText) -> Result {
        if (!szText)
            return MODULE_NULL_POINTER;
        return ReturnWith(p, [&](CReturnValue& r) { r.AddString(szText); });
    },
    [](INativeState* p, int32_t value) { return ReturnWith(p, [&](CReturnValue& r) { r.AddNumber(value); }); },
    [](INativeState* p, uint32_t value) {
        return ReturnWith(p, [&](CReturnValue& r) {
            if (value <= static_cast<uint32_t>(INT32_MAX))
                r.AddNumber(static_cast<int32_t>(value));
            else
                r.AddNumber(static_cast<int64_t>(value));
        });
    },
    [](INativeState* p, int64_t value) { return ReturnWith(p, [&](CReturnValue& r) { r.AddNumber(value); }); },
    [](INativeState* p, uint64_t value) {
        return ReturnWith(p, [&](CReturnValue& r) {
            if (value <= static_cast<uint64_t>(INT64_MAX))
                r.AddNumber(static_cast<int64_t>(value));
            else
                r.AddNumber(static_cast<double>(value));
        });
    },
    [](INativeState* p, float value) { return ReturnWith(p, [&](CReturnValue& r) { r.AddNumber(value); }); },
    [](INativeState* p, double value) { return ReturnWith(p, [&](CReturnValue& r) { r.AddNumber(value); }); },
    [](INativeState* p, const tModuleVector2D* pValue) -> Result {
        if (!pValue)
            return MODULE_NULL_POINTER;
        return ReturnWith(p, [&](CReturnValue& r) { r.AddVector2D({pValue->x, pValue->y}); });
    },
    [](INativeState* p, const tModuleVector3D* pValue) -> Result {
        if (!pValue)
            return MODULE_NULL_POINTER;
        return ReturnWith(p, [&](CReturnValue& r) { r.AddVector3D({pValue->x, pValue->y, pValue->z}); });
    },
    [](INativeState* p, const tModuleVector4D* pValue) -> Result {
        return pValue ? MODULE_NOT_FOUND : MODULE_NULL_POINTER;
    },
    [](INativeState* p, const float* pValues) -> Result {
        if (!pValues)
            return MODULE_NULL_POINTER;
        return ReturnWith(p, [&](CReturnValue& r) {
            tMatrix4x4 value;
            std::memcpy(value.m, pValues, sizeof(value.m));
            r.AddMatrix4x4(value);
        });
    },
    [](INativeState* p, IBaseObject* pObject) -> Result {
        CBaseObject* pEngineObject = Unwrap(pObject);
        if (!pEngineObject)
            return MODULE_NULL_POINTER;
        return ReturnWith(p, [&](CReturnValue& r) { r.AddObject(pEngineObject); });
    },
    [](INativeState* p, IStream* pStream) -> Result {
        Stream* pEngineStream = Unwrap(pStream);
        if (!pEngineStream)
            return MODULE_NULL_POINTER;
        if (StateOf(p)->m_RVal.GetCount() > 0)
            return MODULE_RETURN_SET;
        StateOf(p)->ReturnStream(pEngineStream);
        return MODULE_OK;
    },
};

} // namespace

bool CallModuleFunction(ModuleFunction pFunction, const char* szName, CNativeState* pState, int32_t iArgumentCount,
    void* pData)
{
    CNativeStateImpl frame;
    frame.lpVtbl = &g_NativeStateVtbl;
    frame.m_pState = pState;
    bool bResult = pFunction(&frame, iArgumentCount > 0 ? static_cast<uint64_t>(iArgumentCount) : 0, pData);
    // The frame's error decides: a module that set one and still said true has failed.
    if (pState->HasError())
        return false;
    if (!bResult)
        return pState->Error("Module function %s failed", szName && *szName ? szName : "(unnamed)");
    return true;
}

// The slot order is the contract with compiled modules: the compiler checks every position.
#define SLOT(Vtbl, Name, Position) static_assert(offsetof(Vtbl, Name) == (Position) * sizeof(void*), #Name)
SLOT(INativeStateVtbl, SetError, 3);
SLOT(INativeStateVtbl, GetArgument, 4);
SLOT(INativeStateVtbl, CheckBoolean, 5);
SLOT(INativeStateVtbl, CheckString, 12);
SLOT(INativeStateVtbl, CheckVector2D, 13);
SLOT(INativeStateVtbl, CheckMatrix4x4, 16);
SLOT(INativeStateVtbl, CheckClass, 17);
SLOT(INativeStateVtbl, CheckStream, 20);
SLOT(INativeStateVtbl, CheckThis, 21);
SLOT(INativeStateVtbl, GetThis, 22);
SLOT(INativeStateVtbl, Return, 23);
SLOT(INativeStateVtbl, ReturnStringZ, 28);
SLOT(INativeStateVtbl, ReturnMatrix4x4, 38);
SLOT(INativeStateVtbl, ReturnStream, 40);
#undef SLOT

} // namespace Corvane3D
