// The script side of the game elements: the members of the `gta` element classes, split by
// kind, and the factories. Every native is bound through the typed binder with the game
// element manager as its data. The templates below declare a plain field property once: its
// class, its field and its type.
#pragma once

#include <cstdint>

#include "Elements/GTAServerManager.h"
#include "Engine/NativeBinder.h"

class CServerEntity;

// The element types natives take and return, each with its script class, so that the binder
// checks arguments against the class and records the class of results.
void BindGameClassTypes(Corvane3D::CScripting* pScripting, const tGameClasses& classes);
void RegisterEntityFunctions(CGTAServerManager* pManager, const tGameClasses& classes);
void RegisterPedFunctions(CGTAServerManager* pManager, const tGameClasses& classes);
void RegisterVehicleFunctions(CGTAServerManager* pManager, const tGameClasses& classes);
void RegisterElementFactories(CGTAServerManager* pManager, Corvane3D::ReflectedNamespace& game,
    Corvane3D::ReflectedNamespace& global);

namespace GameScripting {

using Manager = Corvane3D::Data<CGTAServerManager>;
using ClassSlot = Corvane3D::ReflectedClass* tGameClasses::*;

constexpr bool WRITABLE = true;
constexpr bool READ_ONLY = false;

template <typename T, typename F, F T::*Field>
F GetField(Corvane3D::This<T> pThis)
{
    return pThis->*Field;
}

// Fields scripts may set without the clients being told. An 8-bit field keeps the low 8 bits
// of the number.
template <typename T, typename F, F T::*Field>
void SetField(Corvane3D::This<T> pThis, F value)
{
    pThis->*Field = value;
}

// Registers a plain field as a property of the class in Slot.
template <typename T, typename F, F T::*Field, ClassSlot Slot, bool Writable>
void AddFieldProperty(CGTAServerManager* pManager, const char* szName, uint8_t tag)
{
    Corvane3D::ReflectedClass* pClass = pManager->GetClasses().*Slot;
    if constexpr (Writable)
        pClass->BindProperty<&GetField<T, F, Field>, &SetField<T, F, Field>>(pManager, szName, tag);
    else
        pClass->BindProperty<&GetField<T, F, Field>>(pManager, szName, tag);
}

// Entity.modelIndex, which Ped.skin shares.
int32_t GetModelIndex(Corvane3D::This<CServerEntity> pEntity);
void SetModelIndex(Corvane3D::This<CServerEntity> pEntity, int32_t iModel);

} // namespace GameScripting
