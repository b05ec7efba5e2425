// The script side of the game elements: the members of the `gta` element classes, split by
// kind, and the factories. Each native receives the game element manager as its data. The
// templates below declare a plain field property once: its class, its field and its type.
#pragma once

#include <cstdint>

#include "Elements/GTAServerManager.h"
#include "Engine/NativeState.h"

void RegisterEntityFunctions(CGTAServerManager* pManager, const tGameClasses& classes);
void RegisterPedFunctions(CGTAServerManager* pManager, const tGameClasses& classes);
void RegisterVehicleFunctions(CGTAServerManager* pManager, const tGameClasses& classes);
void RegisterElementFactories(CGTAServerManager* pManager, Corvane3D::ReflectedNamespace& game,
    Corvane3D::ReflectedNamespace& global);

namespace GameScripting {

inline CGTAServerManager* Manager(void* pData)
{
    return static_cast<CGTAServerManager*>(pData);
}

using ClassSlot = Corvane3D::ReflectedClass* tGameClasses::*;

template <typename T>
bool GetThis(Corvane3D::CNativeState* pState, void* pData, ClassSlot slot, T** ppThis)
{
    return pState->GetThis(Manager(pData)->GetClasses().*slot, ppThis);
}

inline void Return(Corvane3D::CReturnValue& r, bool bValue) { r.AddBoolean(bValue); }
inline void Return(Corvane3D::CReturnValue& r, float fValue) { r.AddNumber(fValue); }
inline void Return(Corvane3D::CReturnValue& r, int32_t iValue) { r.AddNumber(iValue); }
inline void Return(Corvane3D::CReturnValue& r, uint8_t ucValue) { r.AddNumber(static_cast<int32_t>(ucValue)); }
inline void Return(Corvane3D::CReturnValue& r, uint16_t usValue) { r.AddNumber(static_cast<int32_t>(usValue)); }
inline void Return(Corvane3D::CReturnValue& r, const Corvane3D::tVector3D& v) { r.AddVector3D(v); }
inline void Return(Corvane3D::CReturnValue& r, const Corvane3D::tMatrix4x4& m) { r.AddMatrix4x4(m); }

inline bool Check(Corvane3D::CNativeState* pState, bool& bValue) { return pState->CheckBoolean(0, bValue); }
inline bool Check(Corvane3D::CNativeState* pState, float& fValue) { return pState->CheckNumber(0, fValue); }
// An 8-bit field keeps the low 8 bits of the number.
inline bool Check(Corvane3D::CNativeState* pState, uint8_t& ucValue) { return pState->CheckNumber(0, ucValue); }
inline bool Check(Corvane3D::CNativeState* pState, uint16_t& usValue)
{
    uint32_t uiValue = 0;
    if (!pState->CheckNumber(0, uiValue))
        return false;
    usValue = static_cast<uint16_t>(uiValue);
    return true;
}
inline bool Check(Corvane3D::CNativeState* pState, int32_t& iValue) { return pState->CheckNumber(0, iValue); }
inline bool Check(Corvane3D::CNativeState* pState, Corvane3D::tVector3D& v) { return pState->CheckVector3D(0, v); }
inline bool Check(Corvane3D::CNativeState* pState, Corvane3D::tMatrix4x4& m) { return pState->CheckMatrix4x4(0, m); }

template <typename T, typename F, F T::*Field, ClassSlot Slot>
bool FunctionGetField(Corvane3D::CNativeState* pState, int32_t, void* pData)
{
    T* pThis = nullptr;
    if (!GetThis(pState, pData, Slot, &pThis))
        return false;
    Return(pState->m_RVal, pThis->*Field);
    return true;
}

// Fields scripts may set without the clients being told.
template <typename T, typename F, F T::*Field, ClassSlot Slot>
bool FunctionSetField(Corvane3D::CNativeState* pState, int32_t, void* pData)
{
    T* pThis = nullptr;
    F value{};
    if (!GetThis(pState, pData, Slot, &pThis) || !Check(pState, value))
        return false;
    pThis->*Field = value;
    return true;
}

// The argument at iIndex when given, else the default.
template <typename V>
bool CheckOptional(Corvane3D::CNativeState* pState, int32_t iIndex, V& value)
{
    return pState->GetArgumentCount() <= iIndex || pState->CheckNumber(iIndex, value);
}

inline bool CheckOptionalVector(Corvane3D::CNativeState* pState, int32_t iIndex, Corvane3D::tVector3D& value)
{
    return pState->GetArgumentCount() <= iIndex || pState->CheckVector3D(iIndex, value);
}

inline bool CheckOptionalBoolean(Corvane3D::CNativeState* pState, int32_t iIndex, bool& bValue)
{
    return pState->GetArgumentCount() <= iIndex || pState->CheckBoolean(iIndex, bValue);
}

// Registers a plain field as a property; read-only unless bWritable.
template <typename T, typename F, F T::*Field, ClassSlot Slot>
void AddFieldProperty(CGTAServerManager* pManager, const char* szName, uint8_t tag, bool bWritable)
{
    Corvane3D::ReflectedClass* pClass = pManager->GetClasses().*Slot;
    pClass->AddProperty(pManager, szName, tag, FunctionGetField<T, F, Field, Slot>,
        bWritable ? FunctionSetField<T, F, Field, Slot> : nullptr);
}

// Entity.modelIndex, which Ped.skin shares.
bool FunctionEntityGetModelIndex(Corvane3D::CNativeState* pState, int32_t, void* pData);
bool FunctionEntitySetModelIndex(Corvane3D::CNativeState* pState, int32_t, void* pData);

} // namespace GameScripting
