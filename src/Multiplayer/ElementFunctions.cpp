// The script classes Element and NetObjectFlags and the global element functions.
#include "Multiplayer/NetObjectScripting.h"

#include "Engine/ArgumentArray.h"
#include "Engine/NativeState.h"
#include "Engine/Scripting.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Scripting/Resource.h"

namespace Corvane3D {

namespace {

// The flags of one element as a script object; it reads and writes through a weak reference,
// so it outlives its element harmlessly.
class CNetObjectFlagsView : public CBaseObject
{
public:
    CNetObjectFlagsView(CNetObject* pObject, ReflectedClass* pClass) : m_pObject(pObject) { SetReflectedClass(pClass); }
    CNetObject* GetObject() const { return m_pObject.Get(); }

private:
    Weak<CNetObject> m_pObject;
};

CNetObjectMgr* Manager(void* pData)
{
    return static_cast<CNetObjectMgr*>(pData);
}

bool GetElement(CNativeState* pState, void* pData, CNetObject** ppObject)
{
    return pState->GetThis(Manager(pData)->m_pElementClass, ppObject);
}

bool CheckElement(CNativeState* pState, void* pData, int32_t iIndex, bool bAllowNull, CNetObject** ppObject)
{
    return pState->CheckClass(Manager(pData)->m_pElementClass, iIndex, bAllowNull, ppObject);
}

bool CheckClient(CNativeState* pState, void* pData, int32_t iIndex, bool bAllowNull, CNetMachine** ppMachine)
{
    return pState->CheckClass(Manager(pData)->m_pClientClass, iIndex, bAllowNull, ppMachine);
}

void ReturnObjectOrNull(CNativeState* pState, CBaseObject* pObject)
{
    if (pObject)
        pState->m_RVal.AddObject(pObject);
    else
        pState->m_RVal.AddNull();
}

// Read-only values of the element, one template per field.
template <typename Read>
bool ReturnFromElement(CNativeState* pState, void* pData, Read read)
{
    CNetObject* pObject = nullptr;
    if (!GetElement(pState, pData, &pObject))
        return false;
    read(pState->m_RVal, pObject);
    return true;
}

bool FunctionElementGetId(CNativeState* pState, int32_t, void* pData)
{
    return ReturnFromElement(pState, pData, [](CReturnValue& r, CNetObject* p) { r.AddNumber(p->GetId()); });
}

bool FunctionElementGetType(CNativeState* pState, int32_t, void* pData)
{
    return ReturnFromElement(pState, pData, [](CReturnValue& r, CNetObject* p) { r.AddNumber(p->GetType()); });
}

bool FunctionElementIsType(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    int32_t mask = 0;
    if (!GetElement(pState, pData, &pObject) || !pState->CheckNumber(0, mask))
        return false;
    pState->m_RVal.AddBoolean(pObject->IsType(mask));
    return true;
}

bool FunctionElementGetNetFlags(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    if (!GetElement(pState, pData, &pObject))
        return false;
    Strong<CNetObjectFlagsView> pView =
        Strong<CNetObjectFlagsView>::Adopt(new CNetObjectFlagsView(pObject, Manager(pData)->m_pNetObjectFlagsClass));
    pState->m_RVal.AddObject(pView.Get());
    return true;
}

bool FunctionElementIsLocal(CNativeState* pState, int32_t, void* pData)
{
    return ReturnFromElement(pState, pData, [](CReturnValue& r, CNetObject* p) { r.AddBoolean(p->IsLocal()); });
}

bool FunctionElementIsSyncer(CNativeState* pState, int32_t, void* pData)
{
    return ReturnFromElement(pState, pData, [](CReturnValue& r, CNetObject* p) { r.AddBoolean(p->IsSyncer()); });
}

bool FunctionElementIsOwner(CNativeState* pState, int32_t, void* pData)
{
    return ReturnFromElement(pState, pData, [](CReturnValue& r, CNetObject* p) { r.AddBoolean(p->IsOwner()); });
}

bool FunctionElementGetSyncer(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    if (!GetElement(pState, pData, &pObject))
        return false;
    ReturnObjectOrNull(pState, pObject->GetSyncer());
    return true;
}

// A number acts as syncerId; a client or null as the automatic assignment.
bool FunctionElementSetSyncer(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    if (!GetElement(pState, pData, &pObject))
        return false;
    CArgument* pValue = pState->GetArgument(0);
    if (pValue && pValue->IsNumber())
    {
        int32_t index = -1;
        if (!pState->CheckNumber(0, index))
            return false;
        pObject->SetSyncerId(index);
        return true;
    }
    CNetMachine* pMachine = nullptr;
    if (!CheckClient(pState, pData, 0, true, &pMachine))
        return false;
    pObject->SetSyncer(pMachine);
    return true;
}

bool FunctionElementGetSyncerId(CNativeState* pState, int32_t, void* pData)
{
    return ReturnFromElement(pState, pData, [](CReturnValue& r, CNetObject* p) { r.AddNumber(p->GetSyncerIndex()); });
}

bool FunctionElementSetSyncerId(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    int32_t index = -1;
    if (!GetElement(pState, pData, &pObject) || !pState->CheckNumber(0, index))
        return false;
    pObject->SetSyncerId(index);
    return true;
}

bool FunctionElementSetSyncerMethod(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CNetObject* pObject = nullptr;
    CNetMachine* pMachine = nullptr;
    bool bForced = false;
    if (!GetElement(pState, pData, &pObject) || !CheckClient(pState, pData, 0, true, &pMachine))
        return false;
    if (iArgumentCount > 1 && !pState->CheckBoolean(1, bForced))
        return false;
    pObject->SetSyncer(pMachine, bForced);
    return true;
}

bool FunctionElementGetDimension(CNativeState* pState, int32_t, void* pData)
{
    return ReturnFromElement(pState, pData, [](CReturnValue& r, CNetObject* p) { r.AddNumber(p->GetDimension()); });
}

bool FunctionElementSetDimension(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    int32_t iDimension = 0;
    if (!GetElement(pState, pData, &pObject) || !pState->CheckNumber(0, iDimension))
        return false;
    pObject->SetDimension(iDimension);
    return true;
}

bool FunctionElementGetParent(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    if (!GetElement(pState, pData, &pObject))
        return false;
    ReturnObjectOrNull(pState, pObject->GetParent());
    return true;
}

bool FunctionElementSetParent(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    CNetObject* pParent = nullptr;
    if (!GetElement(pState, pData, &pObject) || !CheckElement(pState, pData, 0, true, &pParent))
        return false;
    pState->m_RVal.AddBoolean(pObject->SetParent(pParent));
    return true;
}

bool FunctionElementGetChildren(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    if (!GetElement(pState, pData, &pObject))
        return false;
    Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    for (int32_t i = 0; i < CNetObject::MAX_CHILDREN; ++i)
    {
        if (CNetObject* pChild = pObject->GetChild(i))
            pArray->AddObject(pChild);
    }
    pState->m_RVal.Append(pArray.Detach());
    return true;
}

bool FunctionElementGetName(CNativeState* pState, int32_t, void* pData)
{
    return ReturnFromElement(
        pState, pData, [](CReturnValue& r, CNetObject* p) { r.AddString(p->GetName().data(), p->GetName().size()); });
}

bool FunctionElementSetName(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    if (!GetElement(pState, pData, &pObject))
        return false;
    CArgument* pValue = pState->GetArgument(0);
    if (pValue && pValue->IsNull())
    {
        pObject->SetName(nullptr);
        return true;
    }
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    pObject->SetName(szName);
    return true;
}

bool FunctionElementGetResource(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    if (!GetElement(pState, pData, &pObject))
        return false;
    ReturnObjectOrNull(pState, pObject->GetResource());
    return true;
}

bool FunctionElementSetResource(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    if (!GetElement(pState, pData, &pObject))
        return false;
    CArgument* pValue = pState->GetArgument(0);
    if (pValue && pValue->IsNull())
    {
        pObject->SetResource(nullptr);
        return true;
    }
    CResource* pResource = dynamic_cast<CResource*>(pState->CheckReferenceable(0));
    if (!pResource)
        return pState->Error("Expected %s for argument %d", "Resource", 1);
    pObject->SetResource(pResource);
    return true;
}

template <float CNetObject::*Distance>
bool FunctionElementGetDistance(CNativeState* pState, int32_t, void* pData)
{
    return ReturnFromElement(pState, pData, [](CReturnValue& r, CNetObject* p) { r.AddNumber(p->*Distance); });
}

template <float CNetObject::*Distance>
bool FunctionElementSetDistance(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    float fDistance = 0.0f;
    if (!GetElement(pState, pData, &pObject) || !pState->CheckNumber(0, fDistance))
        return false;
    pObject->*Distance = fDistance;
    return true;
}

bool FunctionElementGetData(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    const char* szKey = nullptr;
    if (!GetElement(pState, pData, &pObject) || !(szKey = pState->CheckString(0)))
        return false;
    ReturnDataValue(pState, pObject->GetData().Get(szKey));
    return true;
}

bool FunctionElementSetData(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CNetObject* pObject = nullptr;
    const char* szKey = nullptr;
    bool bSync = true;
    if (!GetElement(pState, pData, &pObject) || !(szKey = pState->CheckString(0)))
        return false;
    if (iArgumentCount > 2 && !pState->CheckBoolean(2, bSync))
        return false;
    if (!pObject->SetData(szKey, pState->GetArgument(1), bSync))
        return pState->Error("data is not storable");
    return true;
}

bool FunctionElementRemoveData(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    const char* szKey = nullptr;
    if (!GetElement(pState, pData, &pObject) || !(szKey = pState->CheckString(0)))
        return false;
    pState->m_RVal.AddBoolean(pObject->RemoveData(szKey));
    return true;
}

bool FunctionElementRemoveAllData(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    if (!GetElement(pState, pData, &pObject))
        return false;
    pObject->ClearData();
    return true;
}

template <uint8_t Bit>
bool FunctionElementHasMachineState(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    CNetMachine* pMachine = nullptr;
    if (!GetElement(pState, pData, &pObject) || !CheckClient(pState, pData, 0, false, &pMachine))
        return false;
    pState->m_RVal.AddBoolean(pObject->HasMachineState(pMachine->m_iIndex, Bit));
    return true;
}

bool FunctionElementSetExistsFor(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    CNetMachine* pMachine = nullptr;
    bool bExists = false;
    if (!GetElement(pState, pData, &pObject) || !CheckClient(pState, pData, 0, false, &pMachine)
        || !pState->CheckBoolean(1, bExists))
        return false;
    pObject->SetMachineState(pMachine->m_iIndex, MACHINE_EXISTS_FOR, bExists);
    return true;
}

bool FunctionElementClearExistsFor(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    if (!GetElement(pState, pData, &pObject))
        return false;
    pObject->SetMachineStateExcept(-1, MACHINE_EXISTS_FOR);
    return true;
}

bool FunctionElementGetPosition(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    tVector3D position;
    if (!GetElement(pState, pData, &pObject))
        return false;
    if (!pObject->GetPosition(position))
        return pState->Error("Unable to get position");
    pState->m_RVal.AddVector3D(position);
    return true;
}

bool FunctionElementSetPosition(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    tVector3D position;
    if (!GetElement(pState, pData, &pObject) || !pState->CheckVector3D(0, position))
        return false;
    if (!pObject->SetPosition(position))
        return pState->Error("Unable to set position");
    return true;
}

bool FunctionElementGetRotation(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    tVector3D rotation;
    if (!GetElement(pState, pData, &pObject))
        return false;
    if (!pObject->GetRotation(rotation))
        return pState->Error("Unable to get rotation");
    pState->m_RVal.AddVector3D(rotation);
    return true;
}

bool FunctionElementSetRotation(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    tVector3D rotation;
    if (!GetElement(pState, pData, &pObject) || !pState->CheckVector3D(0, rotation))
        return false;
    if (!pObject->SetRotation(rotation))
        return pState->Error("Unable to set the rotation");
    return true;
}

// ---- NetObjectFlags ----

bool GetFlagsElement(CNativeState* pState, void* pData, CNetObject** ppObject)
{
    CNetObjectFlagsView* pView = nullptr;
    if (!pState->GetThis(Manager(pData)->m_pNetObjectFlagsClass, &pView))
        return false;
    *ppObject = pView->GetObject();
    return *ppObject || pState->Error("The element no longer exists");
}

template <uint16_t Flag>
bool FunctionFlagGet(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    if (!GetFlagsElement(pState, pData, &pObject))
        return false;
    pState->m_RVal.AddBoolean(pObject->HasFlag(Flag));
    return true;
}

template <uint16_t Flag>
bool FunctionFlagSet(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    bool bOn = false;
    if (!GetFlagsElement(pState, pData, &pObject) || !pState->CheckBoolean(0, bOn))
        return false;
    pObject->SetFlag(Flag, bOn);
    return true;
}

template <uint16_t Flag>
void AddFlag(ReflectedClass* pClass, CNetObjectMgr* pManager, const char* szName, bool bWritable)
{
    pClass->AddProperty(pManager, szName, ARGUMENT_BOOLEAN, FunctionFlagGet<Flag>, bWritable ? FunctionFlagSet<Flag> : nullptr);
}

void RegisterFlagsClass(CNetObjectMgr* pManager, ReflectedNamespace& global)
{
    ReflectedClass* pClass = global.NewClass("NetObjectFlags");
    pManager->m_pNetObjectFlagsClass = pClass;
    AddFlag<NETOBJECT_REGISTERED>(pClass, pManager, "registered", false);
    AddFlag<NETOBJECT_DELETING>(pClass, pManager, "deleting", false);
    AddFlag<NETOBJECT_ON_ALL_DIMENSIONS>(pClass, pManager, "onAllDimensions", true);
    AddFlag<NETOBJECT_FORCED_SYNCER>(pClass, pManager, "forcedSyncer", true);
    AddFlag<NETOBJECT_FIND_SYNCER>(pClass, pManager, "findSyncer", true);
    AddFlag<NETOBJECT_SEND_SYNC>(pClass, pManager, "sendSync", true);
    AddFlag<NETOBJECT_DISTANCE_STREAMING>(pClass, pManager, "distanceStreaming", true);
    AddFlag<NETOBJECT_ALWAYS_EXIST_FOR_SYNCER>(pClass, pManager, "alwaysExistForSyncer", true);
    AddFlag<NETOBJECT_DEFAULT_EXISTANCE>(pClass, pManager, "defaultExistance", true);
    AddFlag<NETOBJECT_TRANSIENT>(pClass, pManager, "transient", true);
    AddFlag<NETOBJECT_ONLY_SYNC_IF_DETACHED>(pClass, pManager, "onlySyncIfDetached", true);
    AddFlag<NETOBJECT_NETWORKED>(pClass, pManager, "networked", true);
}

// ---- globals ----

bool FunctionDestroyElement(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    if (!CheckElement(pState, pData, 0, false, &pObject))
        return false;
    pState->m_RVal.AddBoolean(Manager(pData)->DestroyObject(pObject, true, false));
    return true;
}

bool FunctionGetElementsByType(CNativeState* pState, int32_t, void* pData)
{
    int32_t mask = 0;
    if (!pState->CheckNumber(0, mask))
        return false;
    CNetObjectMgr* pManager = Manager(pData);
    Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    for (int32_t slot = 0; slot < CNetObjectMgr::MAX_OBJECTS; ++slot)
    {
        CNetObject* pObject = pManager->GetObjectInSlot(slot);
        if (pObject && pObject->IsType(mask))
            pArray->AddObject(pObject);
    }
    pState->m_RVal.Append(pArray.Detach());
    return true;
}

bool FunctionGetElementFromId(CNativeState* pState, int32_t, void* pData)
{
    int32_t iId = 0;
    if (!pState->CheckNumber(0, iId))
        return false;
    ReturnObjectOrNull(pState, Manager(pData)->FromId(iId, 0));
    return true;
}

bool FunctionGetElementFromName(CNativeState* pState, int32_t, void* pData)
{
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    ReturnObjectOrNull(pState, Manager(pData)->FromName(szName));
    return true;
}

bool FunctionRegisterNetObject(CNativeState* pState, int32_t, void* pData)
{
    CNetObject* pObject = nullptr;
    if (!CheckElement(pState, pData, 0, false, &pObject))
        return false;
    pState->m_RVal.AddBoolean(Manager(pData)->RegisterNetObject(pObject));
    return true;
}

void RegisterElementClass(CNetObjectMgr* pManager, ReflectedNamespace& global)
{
    ReflectedClass* pClass = global.NewClass("Element");
    pManager->m_pElementClass = pClass;
    pClass->AddProperty(pManager, "id", ARGUMENT_INTEGER, FunctionElementGetId, nullptr);
    pClass->AddProperty(pManager, "type", ARGUMENT_INTEGER, FunctionElementGetType, nullptr);
    pClass->RegisterFunction("isType", "ti", FunctionElementIsType, pManager);
    pClass->AddProperty(pManager, "netFlags", ARGUMENT_OBJECT, FunctionElementGetNetFlags, nullptr);
    pClass->AddProperty(pManager, "isLocal", ARGUMENT_BOOLEAN, FunctionElementIsLocal, nullptr);
    pClass->AddProperty(pManager, "isSyncer", ARGUMENT_BOOLEAN, FunctionElementIsSyncer, nullptr);
    pClass->AddProperty(pManager, "isOwner", ARGUMENT_BOOLEAN, FunctionElementIsOwner, nullptr);
    pClass->AddProperty(pManager, "syncer", ARGUMENT_OBJECT, FunctionElementGetSyncer, FunctionElementSetSyncer);
    pClass->AddProperty(pManager, "syncerId", ARGUMENT_INTEGER, FunctionElementGetSyncerId, FunctionElementSetSyncerId);
    pClass->RegisterFunction("setSyncer", "tx|b", FunctionElementSetSyncerMethod, pManager);
    pClass->AddProperty(pManager, "dimension", ARGUMENT_INTEGER, FunctionElementGetDimension, FunctionElementSetDimension);
    pClass->AddProperty(pManager, "parent", ARGUMENT_NETOBJECT, FunctionElementGetParent, FunctionElementSetParent);
    pClass->AddProperty(pManager, "children", ARGUMENT_ARRAY, FunctionElementGetChildren, nullptr);
    pClass->AddProperty(pManager, "name", ARGUMENT_STRING, FunctionElementGetName, FunctionElementSetName);
    pClass->AddProperty(pManager, "resource", ARGUMENT_OBJECT, FunctionElementGetResource, FunctionElementSetResource);
    pClass->AddProperty(pManager, "streamInDistance", ARGUMENT_FLOAT,
        FunctionElementGetDistance<&CNetObject::m_fStreamInDistance>,
        FunctionElementSetDistance<&CNetObject::m_fStreamInDistance>);
    pClass->AddProperty(pManager, "streamOutDistance", ARGUMENT_FLOAT,
        FunctionElementGetDistance<&CNetObject::m_fStreamOutDistance>,
        FunctionElementSetDistance<&CNetObject::m_fStreamOutDistance>);
    pClass->RegisterFunction("getData", "ts", FunctionElementGetData, pManager);
    pClass->RegisterFunction("setData", "ts.|b", FunctionElementSetData, pManager);
    pClass->RegisterFunction("removeData", "ts", FunctionElementRemoveData, pManager);
    pClass->RegisterFunction("removeAllData", "t", FunctionElementRemoveAllData, pManager);
    pClass->RegisterFunction("isCreatedFor", "tx", FunctionElementHasMachineState<MACHINE_CREATED>, pManager);
    pClass->RegisterFunction("existsFor", "tx", FunctionElementHasMachineState<MACHINE_EXISTS_FOR>, pManager);
    pClass->RegisterFunction("setExistsFor", "txb", FunctionElementSetExistsFor, pManager);
    pClass->RegisterFunction("clearExistsFor", "t", FunctionElementClearExistsFor, pManager);
    pClass->AddProperty(pManager, "position", ARGUMENT_VECTOR3D, FunctionElementGetPosition, FunctionElementSetPosition);
    pClass->AddProperty(pManager, "rotation", ARGUMENT_VECTOR3D, FunctionElementGetRotation, FunctionElementSetRotation);
    pClass->RegisterFunction("getRotation", "t", FunctionElementGetRotation, pManager, true);
    pClass->RegisterFunction("setRotation", "tv", FunctionElementSetRotation, pManager, true);
}

} // namespace

void RegisterElementFunctions(CNetObjectMgr* pManager, CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    RegisterElementClass(pManager, global);
    RegisterFlagsClass(pManager, global);
    global.RegisterFunction("destroyElement", "x", FunctionDestroyElement, pManager);
    global.RegisterFunction("getElementsByType", "i", FunctionGetElementsByType, pManager);
    global.RegisterFunction("getElementFromId", "i", FunctionGetElementFromId, pManager);
    global.RegisterFunction("getElementFromName", "s", FunctionGetElementFromName, pManager);
    global.RegisterFunction("registerNetObject", "x", FunctionRegisterNetObject, pManager);
    global.RegisterFunction("addToWorld", "x", FunctionRegisterNetObject, pManager, true);
}

} // namespace Corvane3D
