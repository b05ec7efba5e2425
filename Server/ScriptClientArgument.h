// A client passed to a native: the binder reads any instance ('x'), and the native checks here
// that it is a client of the kind it needs, in the binder's own words.
#pragma once

#include <cstdint>

#include "Engine/NativeState.h"
#include "Engine/Object.h"

template <typename T>
T* CheckClientArgument(Corvane3D::CNativeState& state, Corvane3D::CBaseObject* pObject, int32_t iIndex)
{
    T* pClient = dynamic_cast<T*>(pObject);
    if (!pClient)
        state.Error("Expected %s for argument %d", "Client", iIndex + 1);
    return pClient;
}
