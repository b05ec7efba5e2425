// The script classes Element and NetObjectFlags and the global element functions.
#include "Multiplayer/NetObjectScripting.h"

#include <string>
#include <vector>

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentChecks.h"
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

using Manager = Data<CNetObjectMgr>;
using Element = This<CNetObject>;
// Nil or undefined: no name.
using NameOrNull = Optional<const char*, nullptr, true>;

int32_t GetId(Element pObject) { return pObject->GetId(); }
int32_t GetType(Element pObject) { return pObject->GetType(); }
bool IsType(Element pObject, int32_t mask) { return pObject->IsType(mask); }
bool IsLocal(Element pObject) { return pObject->IsLocal(); }
bool IsSyncer(Element pObject) { return pObject->IsSyncer(); }
bool IsOwner(Element pObject) { return pObject->IsOwner(); }

Strong<CNetObjectFlagsView> GetNetFlags(Manager pManager, Element pObject)
{
    return Strong<CNetObjectFlagsView>::Adopt(new CNetObjectFlagsView(pObject, pManager->m_pNetObjectFlagsClass));
}

CNetMachine* GetSyncer(Element pObject)
{
    return pObject->GetSyncer();
}

// A number acts as syncerId; a client or null as the automatic assignment.
void SetSyncer(CNativeState& state, Manager pManager, Element pObject, CArgument* pValue)
{
    if (pValue && pValue->IsNumber())
    {
        int32_t index = -1;
        if (ArgumentCheck::Number(pValue, index))
            pObject->SetSyncerId(index);
        else
            state.ExpectedError("integer", 0);
        return;
    }
    if (pValue && pValue->IsNull())
        pObject->SetSyncer(nullptr);
    else if (CBaseObject* pMachine = ArgumentCheck::Instance(pValue, pManager->m_pClientClass))
        pObject->SetSyncer(static_cast<CNetMachine*>(pMachine));
    else
        state.ExpectedError(pManager->m_pClientClass->GetName(), 0);
}

int32_t GetSyncerId(Element pObject) { return pObject->GetSyncerIndex(); }
void SetSyncerId(Element pObject, int32_t index) { pObject->SetSyncerId(index); }

void SetSyncerMethod(Element pObject, Nullable<CNetMachine> pMachine, Optional<bool, false> bForced)
{
    pObject->SetSyncer(pMachine, bForced);
}

int32_t GetDimension(Element pObject) { return pObject->GetDimension(); }
void SetDimension(Element pObject, int32_t iDimension) { pObject->SetDimension(iDimension); }

CNetObject* GetParent(Element pObject) { return pObject->GetParent(); }
bool SetParent(Element pObject, Nullable<CNetObject> pParent) { return pObject->SetParent(pParent); }

std::vector<CNetObject*> GetChildren(Element pObject)
{
    std::vector<CNetObject*> children;
    for (int32_t i = 0; i < CNetObject::MAX_CHILDREN; ++i)
    {
        if (CNetObject* pChild = pObject->GetChild(i))
            children.push_back(pChild);
    }
    return children;
}

const std::string& GetName(Element pObject) { return pObject->GetName(); }
void SetName(Element pObject, NameOrNull szName) { pObject->SetName(szName); }

CResource* GetResource(Element pObject) { return pObject->GetResource(); }

// Any object may come; only a resource is one.
void SetResource(CNativeState& state, Element pObject, CArgument* pValue)
{
    if (pValue && pValue->IsNull())
    {
        pObject->SetResource(nullptr);
        return;
    }
    CResource* pResource = dynamic_cast<CResource*>(ArgumentCheck::Referenceable(pValue));
    if (!pResource)
    {
        state.Error("Expected %s for argument %d", "Resource", 1);
        return;
    }
    pObject->SetResource(pResource);
}

template <float CNetObject::*Distance>
float GetDistance(Element pObject)
{
    return pObject->*Distance;
}

template <float CNetObject::*Distance>
void SetDistance(Element pObject, float fDistance)
{
    pObject->*Distance = fDistance;
}

template <uint8_t Bit>
bool HasMachineState(Element pObject, CNetMachine* pMachine)
{
    return pObject->HasMachineState(pMachine->m_iIndex, Bit);
}

void SetExistsFor(Element pObject, CNetMachine* pMachine, bool bExists)
{
    pObject->SetMachineState(pMachine->m_iIndex, MACHINE_EXISTS_FOR, bExists);
}

void ClearExistsFor(Element pObject)
{
    pObject->SetMachineStateExcept(-1, MACHINE_EXISTS_FOR);
}

tVector3D GetPosition(CNativeState& state, Element pObject)
{
    tVector3D position;
    if (!pObject->GetPosition(position))
        state.Error("Unable to get position");
    return position;
}

void SetPosition(CNativeState& state, Element pObject, tVector3D position)
{
    if (!pObject->SetPosition(position))
        state.Error("Unable to set position");
}

tVector3D GetRotation(CNativeState& state, Element pObject)
{
    tVector3D rotation;
    if (!pObject->GetRotation(rotation))
        state.Error("Unable to get rotation");
    return rotation;
}

void SetRotation(CNativeState& state, Element pObject, tVector3D rotation)
{
    if (!pObject->SetRotation(rotation))
        state.Error("Unable to set the rotation");
}

// ---- NetObjectFlags ----

CNetObject* GetFlagsElement(CNativeState& state, This<CNetObjectFlagsView> pView)
{
    CNetObject* pObject = pView->GetObject();
    if (!pObject)
        state.Error("The element no longer exists");
    return pObject;
}

template <uint16_t Flag>
bool GetFlag(CNativeState& state, This<CNetObjectFlagsView> pView)
{
    CNetObject* pObject = GetFlagsElement(state, pView);
    return pObject && pObject->HasFlag(Flag);
}

template <uint16_t Flag>
void SetFlag(CNativeState& state, This<CNetObjectFlagsView> pView, bool bOn)
{
    if (CNetObject* pObject = GetFlagsElement(state, pView))
        pObject->SetFlag(Flag, bOn);
}

template <uint16_t Flag>
void AddFlag(ReflectedClass* pClass, CNetObjectMgr* pManager, const char* szName)
{
    pClass->BindProperty<&GetFlag<Flag>, &SetFlag<Flag>>(pManager, szName, ARGUMENT_BOOLEAN);
}

template <uint16_t Flag>
void AddReadOnlyFlag(ReflectedClass* pClass, CNetObjectMgr* pManager, const char* szName)
{
    pClass->BindProperty<&GetFlag<Flag>>(pManager, szName, ARGUMENT_BOOLEAN);
}

void RegisterFlagsClass(CNetObjectMgr* pManager, CScripting* pScripting)
{
    ReflectedClass* pClass = pScripting->m_Global.NewClass("NetObjectFlags");
    pManager->m_pNetObjectFlagsClass = pClass;
    pScripting->SetNativeClass<CNetObjectFlagsView>(pClass);
    AddReadOnlyFlag<NETOBJECT_REGISTERED>(pClass, pManager, "registered");
    AddReadOnlyFlag<NETOBJECT_DELETING>(pClass, pManager, "deleting");
    AddFlag<NETOBJECT_ON_ALL_DIMENSIONS>(pClass, pManager, "onAllDimensions");
    AddFlag<NETOBJECT_FORCED_SYNCER>(pClass, pManager, "forcedSyncer");
    AddFlag<NETOBJECT_FIND_SYNCER>(pClass, pManager, "findSyncer");
    AddFlag<NETOBJECT_SEND_SYNC>(pClass, pManager, "sendSync");
    AddFlag<NETOBJECT_DISTANCE_STREAMING>(pClass, pManager, "distanceStreaming");
    AddFlag<NETOBJECT_ALWAYS_EXIST_FOR_SYNCER>(pClass, pManager, "alwaysExistForSyncer");
    AddFlag<NETOBJECT_DEFAULT_EXISTANCE>(pClass, pManager, "defaultExistance");
    AddFlag<NETOBJECT_TRANSIENT>(pClass, pManager, "transient");
    AddFlag<NETOBJECT_ONLY_SYNC_IF_DETACHED>(pClass, pManager, "onlySyncIfDetached");
    AddFlag<NETOBJECT_NETWORKED>(pClass, pManager, "networked");
}

// ---- globals ----

bool DestroyElement(Manager pManager, CNetObject* pObject)
{
    return pManager->DestroyObject(pObject, true, false);
}

std::vector<CNetObject*> GetElementsByType(Manager pManager, int32_t mask)
{
    std::vector<CNetObject*> elements;
    for (int32_t slot = 0; slot < CNetObjectMgr::MAX_OBJECTS; ++slot)
    {
        CNetObject* pObject = pManager->GetObjectInSlot(slot);
        if (pObject && pObject->IsType(mask))
            elements.push_back(pObject);
    }
    return elements;
}

CNetObject* GetElementFromId(Manager pManager, int32_t iId)
{
    return pManager->FromId(iId, 0);
}

CNetObject* GetElementFromName(Manager pManager, const char* szName)
{
    return pManager->FromName(szName);
}

bool RegisterNetObject(Manager pManager, CNetObject* pObject)
{
    return pManager->RegisterNetObject(pObject);
}

void RegisterElementClass(CNetObjectMgr* pManager, CScripting* pScripting)
{
    ReflectedClass* pClass = pScripting->m_Global.NewClass("Element");
    pManager->m_pElementClass = pClass;
    pScripting->SetNativeClass<CNetObject>(pClass);
    pClass->BindProperty<&GetId>(pManager, "id", ARGUMENT_INTEGER);
    pClass->BindProperty<&GetType>(pManager, "type", ARGUMENT_INTEGER);
    pClass->Bind<&IsType>("isType", "ti", pManager);
    pClass->BindProperty<&GetNetFlags>(pManager, "netFlags", ARGUMENT_OBJECT);
    pClass->BindProperty<&IsLocal>(pManager, "isLocal", ARGUMENT_BOOLEAN);
    pClass->BindProperty<&IsSyncer>(pManager, "isSyncer", ARGUMENT_BOOLEAN);
    pClass->BindProperty<&IsOwner>(pManager, "isOwner", ARGUMENT_BOOLEAN);
    pClass->BindProperty<&GetSyncer, &SetSyncer>(pManager, "syncer", ARGUMENT_OBJECT);
    pClass->BindProperty<&GetSyncerId, &SetSyncerId>(pManager, "syncerId", ARGUMENT_INTEGER);
    pClass->Bind<&SetSyncerMethod>("setSyncer", "tx|b", pManager);
    pClass->BindProperty<&GetDimension, &SetDimension>(pManager, "dimension", ARGUMENT_INTEGER);
    pClass->BindProperty<&GetParent, &SetParent>(pManager, "parent", ARGUMENT_NETOBJECT);
    pClass->BindProperty<&GetChildren>(pManager, "children", ARGUMENT_ARRAY);
    pClass->BindProperty<&GetName, &SetName>(pManager, "name", ARGUMENT_STRING);
    pClass->BindProperty<&GetResource, &SetResource>(pManager, "resource", ARGUMENT_OBJECT);
    pClass->BindProperty<&GetDistance<&CNetObject::m_fStreamInDistance>, &SetDistance<&CNetObject::m_fStreamInDistance>>(
        pManager, "streamInDistance", ARGUMENT_FLOAT);
    pClass->BindProperty<&GetDistance<&CNetObject::m_fStreamOutDistance>,
        &SetDistance<&CNetObject::m_fStreamOutDistance>>(pManager, "streamOutDistance", ARGUMENT_FLOAT);
    CDataMembers<CNetObject>::Bind(pClass, pManager);
    pClass->Bind<&HasMachineState<MACHINE_CREATED>>("isCreatedFor", "tx", pManager);
    pClass->Bind<&HasMachineState<MACHINE_EXISTS_FOR>>("existsFor", "tx", pManager);
    pClass->Bind<&SetExistsFor>("setExistsFor", "txb", pManager);
    pClass->Bind<&ClearExistsFor>("clearExistsFor", "t", pManager);
    pClass->BindProperty<&GetPosition, &SetPosition>(pManager, "position", ARGUMENT_VECTOR3D);
    pClass->BindProperty<&GetRotation, &SetRotation>(pManager, "rotation", ARGUMENT_VECTOR3D);
    pClass->Bind<&GetRotation>("getRotation", "t", pManager, true);
    pClass->Bind<&SetRotation>("setRotation", "tv", pManager, true);
}

} // namespace

void RegisterElementFunctions(CNetObjectMgr* pManager, CScripting* pScripting)
{
    RegisterElementClass(pManager, pScripting);
    RegisterFlagsClass(pManager, pScripting);
    ReflectedNamespace& global = pScripting->m_Global;
    global.Bind<&DestroyElement>("destroyElement", "x", pManager);
    global.Bind<&GetElementsByType>("getElementsByType", "i", pManager);
    global.Bind<&GetElementFromId>("getElementFromId", "i", pManager);
    global.Bind<&GetElementFromName>("getElementFromName", "s", pManager);
    global.Bind<&RegisterNetObject>("registerNetObject", "x", pManager);
    global.Bind<&RegisterNetObject>("addToWorld", "x", pManager, true);
}

} // namespace Corvane3D
