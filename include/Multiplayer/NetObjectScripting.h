// The script interface of the element manager: the classes Client, Element and NetObjectFlags
// and the global functions on clients and elements. Registered once, before the engines define
// their classes; every native is bound through the typed binder with the manager as its data.
#pragma once

#include "Engine/NativeBinder.h"

namespace Corvane3D {

class CNetObjectMgr;
class CScripting;

void RegisterClientFunctions(CNetObjectMgr* pManager, CScripting* pScripting);
void RegisterElementFunctions(CNetObjectMgr* pManager, CScripting* pScripting);

// The data members that elements and clients share: getData, setData, removeData and
// removeAllData of a class whose instances are T.
template <typename T>
class CDataMembers
{
public:
    static void Bind(ReflectedClass* pClass, void* pData)
    {
        pClass->Bind<&Get>("getData", "ts", pData);
        pClass->Bind<&Set>("setData", "ts.|b", pData);
        pClass->Bind<&Remove>("removeData", "ts", pData);
        pClass->Bind<&RemoveAll>("removeAllData", "t", pData);
    }

    // A copy of the stored value, or undefined when the key is absent.
    static CArgument* Get(This<T> pThis, const char* szKey)
    {
        const CArgument* pValue = pThis->GetData().Get(szKey);
        CArgument* pCopy = pValue ? pValue->Clone() : nullptr;
        return pCopy ? pCopy : new CArgument(ARGUMENT_UNDEFINED);
    }

    static void Set(CNativeState& state, This<T> pThis, const char* szKey, CArgument* pValue, Optional<bool, true> bSync)
    {
        if (!pThis->SetData(szKey, pValue, bSync))
            state.Error("data is not storable");
    }

    static bool Remove(This<T> pThis, const char* szKey) { return pThis->RemoveData(szKey); }
    static void RemoveAll(This<T> pThis) { pThis->ClearData(); }
};

} // namespace Corvane3D
