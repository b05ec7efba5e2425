#include "Multiplayer/NetObjectMgr.h"

#include <algorithm>
#include <cstdio>

#include "Engine/ArgumentArray.h"
#include "Engine/Assert.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObjectScripting.h"
#include "Network/Packet.h"
#include "Scripting/EventHandlers.h"

namespace Corvane3D {

namespace {

constexpr size_t COUNT_OFFSET = PACKET_HEADER_SIZE;

// Packets that list elements keep a placeholder for their count right after the header.
void BeginCountedPacket(Packet& packet)
{
    packet.WriteUInt16(0);
}

void FinishCountedPacket(Packet& packet, uint16_t count)
{
    int64_t end = packet.Tell();
    packet.Seek(static_cast<int64_t>(COUNT_OFFSET), SEEK_SET);
    packet.WriteUInt16(count);
    packet.Seek(end, SEEK_SET);
}

} // namespace

CNetObjectMgr::CNetObjectMgr(bool bServerSide, CEventHandlers* pEvents, CNetCompatibilityShim* pNetwork,
    CNetMachines* pMachines)
    : m_bServerSide(bServerSide), m_pEvents(pEvents), m_pNetwork(pNetwork), m_pNetMachines(pMachines),
      m_Views(CNetMachines::SLOT_COUNT), m_SyncEntries(MAX_OBJECTS)
{
    if (!pEvents)
        return;
    m_pStreamInEvent = pEvents->CreateEventType("OnElementStreamIn", "Called when an element is streamed in", 2, true);
    m_pStreamOutEvent =
        pEvents->CreateEventType("OnElementStreamOut", "Called when an element is streamed out", 2, true);
    m_pDestroyEvent = pEvents->CreateEventType("OnElementDestroy", "Called when an element is destroyed", 1, true);
}

CNetObjectMgr::~CNetObjectMgr()
{
    Shutdown();
}

void CNetObjectMgr::RegisterScriptInterface(CScripting* pScripting)
{
    RegisterClientFunctions(this, pScripting);
    RegisterElementFunctions(this, pScripting);
}

void CNetObjectMgr::DisconnectMachine(CNetMachine* pMachine, uint32_t reason)
{
    if (m_Disconnect)
    {
        m_Disconnect(pMachine, reason);
        return;
    }
    CNetSystem* pNetSystem = GetNetSystem();
    if (pNetSystem && pMachine->m_Connection.IsValid())
        pNetSystem->Disconnect(pMachine->m_Connection, reason);
}

CNetMachine* CNetObjectMgr::GetLocalMachine() const
{
    return m_pNetMachines ? m_pNetMachines->Get(m_pNetMachines->m_iLocalIndex) : nullptr;
}

// ---- the table and its indexes ----

CNetObject* CNetObjectMgr::FromId(int32_t iId, int32_t typeMask) const
{
    if (iId < 0)
        return nullptr;
    auto it = m_ById.find(iId);
    if (it == m_ById.end())
        return nullptr;
    return it->second->IsType(typeMask) ? it->second : nullptr;
}

CNetObject* CNetObjectMgr::FromName(const char* szName) const
{
    if (!szName)
        return nullptr;
    auto it = m_ByName.find(szName);
    return it == m_ByName.end() ? nullptr : it->second;
}

bool CNetObjectMgr::GetNetObjectId(CBaseObject* pObject, int32_t& iId)
{
    auto* pNetObject = dynamic_cast<CNetObject*>(pObject);
    if (!pNetObject || pNetObject->GetManager() != this || pNetObject->IsLocal())
        return false;
    iId = pNetObject->GetId();
    return true;
}

void CNetObjectMgr::IndexId(CNetObject* pObject, int32_t iOldId)
{
    auto it = m_ById.find(iOldId);
    if (it != m_ById.end() && it->second == pObject)
        m_ById.erase(it);
    if (pObject->m_iId != INVALID_NETWORK_ID)
        m_ById[pObject->m_iId] = pObject;
}

// A later element with the same name takes the entry over.
void CNetObjectMgr::IndexName(CNetObject* pObject, const std::string& oldName)
{
    if (!oldName.empty())
    {
        auto it = m_ByName.find(oldName);
        if (it != m_ByName.end() && it->second == pObject)
            m_ByName.erase(it);
    }
    if (!pObject->m_Name.empty() && pObject->HasFlag(NETOBJECT_REGISTERED))
        m_ByName[pObject->m_Name] = pObject;
}

int32_t CNetObjectMgr::TakeNextId()
{
    for (;;)
    {
        int32_t iId = m_iNextId;
        m_iNextId = iId == INT32_MAX ? 0 : iId + 1;
        if (!DoesIdExist(iId))
            return iId;
    }
}

bool CNetObjectMgr::RegisterNetObject(CNetObject* pObject)
{
    if (!pObject || pObject->GetManager() != this)
        return false;
    if (pObject->HasFlag(NETOBJECT_REGISTERED))
        return true;
    if (m_iObjectCount >= MAX_OBJECTS || pObject->HasFlag(NETOBJECT_DELETING))
        return false;
    int32_t slot = m_iLowestFreeSlot;
    while (m_rgpObjects[slot])
        ++slot;
    m_iLowestFreeSlot = slot + 1;
    m_rgpObjects[slot] = pObject;
    ++m_iObjectCount;
    m_rgpCountedClass[slot] = pObject->GetReflectedClass();
    CountClass(m_rgpCountedClass[slot], 1);
    pObject->SetFlag(NETOBJECT_REGISTERED, true);
    pObject->m_iSlot = slot;
    pObject->AddRef();
    ++m_uiChanges;
    IndexMachineStates(pObject);
    if (!pObject->m_Name.empty())
        m_ByName[pObject->m_Name] = pObject;
    if (m_bServerSide && m_pNetMachines && GetNetSystem() && pObject->IsLocal())
        pObject->SetId(TakeNextId());
    pObject->CreateNetBlender();
    pObject->CreateNetSyncData();
    pObject->OnCreated();
    ResolveParents(pObject);
    return true;
}

// Parents named by id in create payloads may arrive before or after their children: a child
// whose parent is not there yet waits in a short list that each new element checks.
void CNetObjectMgr::ResolveParents(CNetObject* pObject)
{
    if (pObject->IsLocal())
        return;
    if (pObject->m_iParentId != INVALID_NETWORK_ID)
    {
        if (CNetObject* pParent = FromId(pObject->m_iParentId))
            pObject->SetParent(pParent);
        else
            m_WaitingForParent.emplace_back(pObject);
    }
    std::vector<Strong<CNetObject>> children;
    for (auto it = m_WaitingForParent.begin(); it != m_WaitingForParent.end();)
    {
        CNetObject* pChild = it->Get();
        if (pChild && pChild != pObject && pChild->m_iParentId == pObject->m_iId)
            children.emplace_back(pChild);
        bool bDone = !pChild || !pChild->HasFlag(NETOBJECT_REGISTERED) || pChild->m_iParentId == pObject->m_iId;
        it = bDone && pChild != pObject ? m_WaitingForParent.erase(it) : it + 1;
    }
    for (Strong<CNetObject>& pChild : children)
        pChild->SetParent(pObject);
}

// ---- destruction ----

void CNetObjectMgr::TriggerDestroyEvent(CNetObject* pObject, bool& bPrevented)
{
    bPrevented = false;
    if (!m_pDestroyEvent || m_pDestroyEvent->GetHandlerCount() == 0)
        return;
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddObject(pObject);
    m_pDestroyEvent->Trigger(pArguments.Get(), bPrevented);
}

// Destruction in steps: the event, the delete packet, then the element leaves every place
// that knows it (players, handlers, data, hierarchy, indexes, table), the manager's
// reference last. A networked element cannot be kept alive by a handler: its clients have
// already been told.
bool CNetObjectMgr::DestroyObject(CNetObject* pObject, bool bSendDelete, bool bForce)
{
    if (!pObject || pObject->HasFlag(NETOBJECT_DELETING) || !pObject->CanBeDeleted())
        return false;
    Strong<CNetObject> pHold(pObject);
    pObject->SetFlag(NETOBJECT_DELETING, true);
    ++m_uiChanges;
    bool bPrevented = false;
    TriggerDestroyEvent(pObject, bPrevented);
    if (!pObject->IsLocal())
    {
        Packet packet(PACKET_ELEMENTS_GONE);
        packet.WriteUInt16(1);
        packet.WriteInt32(pObject->GetId());
        if (m_bServerSide)
        {
            pObject->SetMachineStateExcept(-1, MACHINE_CREATED);
            SendEveryonePacket(&packet);
        }
        else if (bSendDelete)
        {
            if (CNetSystem* pNetSystem = GetNetSystem())
                pNetSystem->SendHostPacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_STREAMING);
        }
    }
    else if (bPrevented && !bForce)
    {
        pObject->SetFlag(NETOBJECT_DELETING, false);
        return false;
    }
    if (!pObject->HasFlag(NETOBJECT_REGISTERED))
        return true;
    if (m_pNetMachines)
    {
        for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
        {
            CNetMachine* pMachine = m_pNetMachines->Get(i);
            if (pMachine && pMachine->m_iPlayerId != -1 && pMachine->m_iPlayerId == pObject->GetId())
                pMachine->SetPlayer(nullptr);
        }
    }
    if (m_pEvents)
    {
        for (const auto& entry : m_pEvents->GetEventTypes())
            entry.second->RemoveHandlersWithSource(pObject, nullptr);
    }
    pObject->m_Data.Clear();
    pObject->Remove();
    pObject->SetId(INVALID_NETWORK_ID);
    pObject->ResetAllMachineStates();
    if (m_pLocalPlayer.Get() == pObject)
        m_pLocalPlayer = nullptr;
    ReleaseSlot(pObject);
    return true;
}

// A handful of classes: a short list beats a map.
void CNetObjectMgr::CountClass(const ReflectedClass* pClass, int32_t iChange)
{
    for (tClassCount& entry : m_ClassCounts)
    {
        if (entry.m_pClass != pClass)
            continue;
        entry.m_iCount += iChange;
        return;
    }
    m_ClassCounts.push_back(tClassCount{pClass, iChange});
}

void CNetObjectMgr::ReleaseSlot(CNetObject* pObject)
{
    int32_t slot = pObject->m_iSlot;
    if (slot >= 0 && slot < MAX_OBJECTS && m_rgpObjects[slot] == pObject)
    {
        m_rgpObjects[slot] = nullptr;
        --m_iObjectCount;
        CountClass(m_rgpCountedClass[slot], -1);
        m_iLowestFreeSlot = std::min(m_iLowestFreeSlot, slot);
        m_Index.ClearSlot(slot);
    }
    pObject->m_iSlot = CNetObject::NO_SLOT;
    pObject->SetFlag(NETOBJECT_REGISTERED, false);
    pObject->Release();
}

bool CNetObjectMgr::PossiblyDeleteObject(CNetObject* pObject)
{
    if (!pObject || !pObject->HasFlag(NETOBJECT_TRANSIENT) || pObject->GetCreatedCount() != 0)
        return false;
    return DestroyObject(pObject, true, false);
}

void CNetObjectMgr::Shutdown()
{
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    for (CEventType* pType : {m_pStreamInEvent, m_pStreamOutEvent, m_pDestroyEvent})
    {
        if (pType)
            pType->RemoveAllHandlers();
    }
    for (int32_t slot = 0; slot < MAX_OBJECTS; ++slot)
    {
        if (CNetObject* pObject = m_rgpObjects[slot])
        {
            if (!DestroyObject(pObject, true, true) && m_rgpObjects[slot] == pObject)
            {
                // An element that refuses deletion still leaves the table with the manager.
                pObject->Remove();
                pObject->SetId(INVALID_NETWORK_ID);
                ReleaseSlot(pObject);
            }
        }
    }
    m_ById.clear();
    m_ByName.clear();
    m_WaitingForParent.clear();
}

// ---- streaming ----

bool CNetObjectMgr::TriggerStreamEvent(CEventType* pType, CNetObject* pObject, CNetMachine* pMachine)
{
    if (!pType || pType->GetHandlerCount() == 0)
        return false;
    ++m_uiChanges;
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddObject(pObject);
    pArguments->AddObject(pMachine);
    bool bPrevented = false;
    pType->Trigger(pArguments.Get(), bPrevented);
    return bPrevented;
}

const CNetObjectMgr::tMachineView* CNetObjectMgr::ViewOf(CNetMachine* pMachine)
{
    int32_t index = pMachine->m_iIndex;
    if (!m_bInPass || m_bPlainWalk || index < 0 || index >= CNetMachines::SLOT_COUNT)
        return nullptr;
    tMachineView& view = m_Views[static_cast<size_t>(index)];
    if (view.m_uiPass == m_uiPass && view.m_uiChanges == m_uiChanges)
        return &view;
    view.m_uiPass = m_uiPass;
    view.m_uiChanges = m_uiChanges;
    view.m_pPlayer = pMachine->GetPlayer();
    view.m_bPositioned = view.m_pPlayer && view.m_pPlayer->GetPosition(view.m_Position);
    view.m_iDimension = pMachine->GetDimension();
    return &view;
}

bool CNetObjectMgr::IsEligibleFor(CNetObject* pObject, CNetMachine* pMachine)
{
    if (!pObject->HasFlag(NETOBJECT_NETWORKED))
        return false;
    if (!pObject->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS))
    {
        const tMachineView* pView = ViewOf(pMachine);
        bool bSameDimension = pView ? pView->m_iDimension == pObject->GetEffectiveDimension()
                                    : pMachine->IsObjectOnMyDimension(pObject);
        if (!bSameDimension)
            return false;
    }
    return pObject->CanExistForMachine(pMachine);
}

bool CNetObjectMgr::IsWithinDistance(CNetObject* pObject, CNetMachine* pMachine, float& fDistance)
{
    const tMachineView* pView = ViewOf(pMachine);
    if (!pView)
        return pObject->GetDistanceToMachine(pMachine, fDistance);
    return pView->m_bPositioned && pObject->GetDistanceTo(pView->m_Position, fDistance);
}

bool CNetObjectMgr::OnStreamObjectInForClient(CNetObject* pObject, CNetMachine* pMachine)
{
    if (!IsEligibleFor(pObject, pMachine))
        return false;
    bool bDistanceApplies = !pObject->HasMachineState(pMachine->m_iIndex, MACHINE_PINNED)
        && !(pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && pObject->GetSyncer() == pMachine)
        && pObject->HasFlag(NETOBJECT_DISTANCE_STREAMING);
    if (bDistanceApplies)
    {
        float fDistance = 0.0f;
        if (!IsWithinDistance(pObject, pMachine, fDistance) || !(fDistance < pObject->m_fStreamInDistance))
            return false;
    }
    return !TriggerStreamEvent(m_pStreamInEvent, pObject, pMachine);
}

bool CNetObjectMgr::WriteEntry(Packet* pPacket, CNetObject* pObject, bool bCreate)
{
    Packet entry;
    bool bWritten = pObject->WriteIdentifier(&entry)
        && (!bCreate || pObject->WriteCreatePacket(&entry)) && pObject->WriteSyncPacket(&entry);
    if (!bWritten || entry.GetLength() > 0xFFFF)
        return false;
    pPacket->WriteUInt16(static_cast<uint16_t>(entry.GetLength()));
    return entry.WriteTo(pPacket, static_cast<size_t>(entry.GetLength()), 0);
}

// One list packet under construction: create, delete or sync.
struct CNetObjectMgr::tListPass
{
    tListPass(Packet& packet, uint32_t id) : m_Packet(packet)
    {
        m_Packet.Restart(id);
        BeginCountedPacket(m_Packet);
    }
    bool IsFull() const { return m_usCount == 0xFFFF; }

    Packet& m_Packet;
    uint16_t m_usCount = 0;
    bool m_bPlayerCreated = false;
};

void CNetObjectMgr::BeginPass()
{
    ++m_uiPass;
    m_bInPass = true;
    m_uiChangesAtPass = m_uiChanges;
    if (!m_bPlainWalk)
        m_Index.Refresh(m_rgpObjects);
}

void CNetObjectMgr::EndPass()
{
    m_Index.Invalidate();
    m_bInPass = false;
    m_pCandidatesFor = nullptr;
}

void CNetObjectMgr::OnMachineStateChanged(CNetObject* pObject, int32_t machine, uint8_t changed, uint8_t state)
{
    int32_t slot = pObject->m_iSlot;
    if (changed & MACHINE_CREATED)
    {
        m_Index.SetCreated(slot, machine, (state & MACHINE_CREATED) != 0);
        m_Index.SetCreatedAnywhere(slot, pObject->GetCreatedCount() > 0);
    }
    if (changed & MACHINE_SYNC_PENDING)
        m_Index.SetSyncPending(slot, machine, (state & MACHINE_SYNC_PENDING) != 0);
}

// A newly registered element may come with states set before it had a slot.
void CNetObjectMgr::IndexMachineStates(CNetObject* pObject)
{
    int32_t slot = pObject->m_iSlot;
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        m_Index.SetCreated(slot, i, pObject->HasMachineState(i, MACHINE_CREATED));
        m_Index.SetSyncPending(slot, i, pObject->HasMachineState(i, MACHINE_SYNC_PENDING));
    }
    m_Index.SetCreatedAnywhere(slot, pObject->GetCreatedCount() > 0);
}

template <typename Consider>
void CNetObjectMgr::ForEachCreatedSlot(CNetMachine* pMachine, Consider consider)
{
    if (m_bPlainWalk)
    {
        for (int32_t slot = 0; slot < MAX_OBJECTS; ++slot)
            consider(slot);
        return;
    }
    m_Index.ForEachCreated(pMachine->m_iIndex, consider);
}

void CNetObjectMgr::ConsiderCreate(tListPass& pass, CNetObject* pObject, CNetMachine* pMachine, int32_t typeMask)
{
    ++m_uiChecks;
    int32_t index = pMachine->m_iIndex;
    if (!pObject || pass.IsFull() || pObject->IsLocal() || !pObject->IsOwner()
        || pObject->HasMachineState(index, MACHINE_CREATED) || !pObject->IsType(typeMask))
        return;
    Strong<CNetObject> pHold(pObject);
    // The stream-in event may have destroyed it.
    if (!OnStreamObjectInForClient(pObject, pMachine) || !pObject->HasFlag(NETOBJECT_REGISTERED))
        return;
    if (!pObject->GetSyncer())
        pObject->SetSyncer(pMachine);
    if (!WriteEntry(&pass.m_Packet, pObject, true))
        return;
    pObject->SetMachineState(index, MACHINE_CREATED, true);
    pObject->SetMachineState(index, MACHINE_SYNC_PENDING, false);
    ++pass.m_usCount;
    pass.m_bPlayerCreated = pass.m_bPlayerCreated || pObject->GetId() == pMachine->m_iPlayerId;
}

void CNetObjectMgr::CreateObjectsAsNeeded(CNetMachine* pMachine, int32_t typeMask)
{
    if (!pMachine || !pMachine->m_bJoined || !pMachine->m_bAcceptsElements)
        return;
    Packet packet;
    tListPass pass(packet, PACKET_CREATE);
    if (m_bPlainWalk || !m_Index.IsFresh())
    {
        for (int32_t slot = 0; slot < MAX_OBJECTS; ++slot)
            ConsiderCreate(pass, m_rgpObjects[slot], pMachine, typeMask);
    }
    else
    {
        // Out of the member while the walk runs: a stream-in handler may start another walk.
        std::vector<int32_t> candidates;
        candidates.swap(m_Candidates);
        GatherCandidates(pMachine, typeMask, candidates);
        int32_t index = pMachine->m_iIndex;
        for (int32_t slot : candidates)
        {
            // What the machine has already is passed over without looking at the element.
            if (m_Index.IsCreated(slot, index))
                ++m_uiChecks;
            else
                ConsiderCreate(pass, m_rgpObjects[slot], pMachine, typeMask);
        }
        candidates.swap(m_Candidates);
        if (!IsSettled())
            m_pCandidatesFor = nullptr;
    }
    if (pass.m_usCount == 0)
        return;
    FinishCountedPacket(pass.m_Packet, pass.m_usCount);
    pMachine->SendPacket(&pass.m_Packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_STREAMING);
    if (pass.m_bPlayerCreated)
        pMachine->SendPlayer();
}

// The vehicles' walk and the walk over every type look at one list while nothing has changed
// in the pass: the vehicles' list would be the same less elements its walk refuses anyway.
void CNetObjectMgr::GatherCandidates(CNetMachine* pMachine, int32_t typeMask, std::vector<int32_t>& candidates)
{
    bool bShared = IsSettled();
    if (bShared && m_pCandidatesFor == pMachine && m_uiCandidatesPass == m_uiPass)
        return;
    const tMachineView* pView = ViewOf(pMachine);
    CNetObject* pPlayer = pView ? pView->m_pPlayer : pMachine->GetPlayer();
    tVector3D position;
    bool bPositioned = pView ? pView->m_bPositioned : pPlayer && pPlayer->GetPosition(position);
    if (pView)
        position = pView->m_Position;
    // Without stream-in handlers no script runs in the walks, so what the machine has now it
    // still has when the walk comes to it, and would be passed over there.
    bool bSkipCreated = !RunsScripts(m_pStreamInEvent);
    m_Index.GatherCandidates(
        pMachine->m_iIndex, bPositioned ? &position : nullptr, bShared ? 0 : typeMask, bSkipCreated, candidates);
    m_pCandidatesFor = bShared ? pMachine : nullptr;
    m_uiCandidatesPass = m_uiPass;
}

void CNetObjectMgr::SendCreatePacket(CNetMachine* pMachine, CNetObject* pObject)
{
    GASSERT(pObject && !pObject->IsLocal());
    if (!pMachine || !pObject || pObject->IsLocal() || !m_pNetMachines)
        return;
    if (pObject->IsCreatedFor(pMachine) || !OnStreamObjectInForClient(pObject, pMachine))
        return;
    if (!pObject->HasFlag(NETOBJECT_REGISTERED))
        return;
    Packet packet(PACKET_CREATE);
    packet.WriteUInt16(1);
    if (!WriteEntry(&packet, pObject, true))
        return;
    pMachine->SendPacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_STREAMING);
    pObject->SetMachineState(pMachine->m_iIndex, MACHINE_CREATED, true);
    if (!pObject->GetSyncer())
        pObject->SetSyncer(pMachine);
}

bool CNetObjectMgr::StaysOnMachine(CNetObject* pObject, CNetMachine* pMachine)
{
    if (!IsEligibleFor(pObject, pMachine))
        return false;
    if (pObject->HasMachineState(pMachine->m_iIndex, MACHINE_PINNED)
        || (pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && pObject->GetSyncer() == pMachine)
        || !pObject->HasFlag(NETOBJECT_DISTANCE_STREAMING))
        return true;
    float fDistance = 0.0f;
    return !IsWithinDistance(pObject, pMachine, fDistance) || !(fDistance > pObject->m_fStreamOutDistance);
}

void CNetObjectMgr::ConsiderDelete(tListPass& pass, CNetObject* pObject, CNetMachine* pMachine)
{
    ++m_uiChecks;
    int32_t index = pMachine->m_iIndex;
    if (!pObject || pass.IsFull() || !pObject->HasMachineState(index, MACHINE_CREATED)
        || StaysOnMachine(pObject, pMachine))
        return;
    Strong<CNetObject> pHold(pObject);
    if (TriggerStreamEvent(m_pStreamOutEvent, pObject, pMachine) || !pObject->HasFlag(NETOBJECT_REGISTERED))
        return;
    pObject->SetMachineState(index, MACHINE_CREATED, false);
    if (pObject->GetSyncer() == pMachine)
        pObject->SetSyncer(nullptr, false);
    int32_t iId = pObject->GetId();
    // A transient element's destruction tells every client itself.
    if (PossiblyDeleteObject(pObject))
        return;
    pass.m_Packet.WriteInt32(iId);
    ++pass.m_usCount;
}

bool CNetObjectMgr::RunsScripts(CEventType* pType)
{
    return pType && pType->GetHandlerCount() > 0;
}

void CNetObjectMgr::PrefetchFor(int32_t slot, int32_t machine) const
{
    if (CNetObject* pObject = m_rgpObjects[slot])
    {
        pObject->Prefetch(m_Index.GetPositionAt(slot));
        pObject->PrefetchMachineState(machine);
    }
}

void CNetObjectMgr::DeleteFarAwayStuff(CNetMachine* pMachine)
{
    if (!m_bServerSide || !pMachine || !pMachine->m_bJoined)
        return;
    Packet packet;
    tListPass pass(packet, PACKET_ELEMENTS_GONE);
    auto consider = [&](int32_t slot) { ConsiderDelete(pass, m_rgpObjects[slot], pMachine); };
    if (m_bPlainWalk || RunsScripts(m_pStreamOutEvent) || RunsScripts(m_pDestroyEvent))
        ForEachCreatedSlot(pMachine, consider);
    else
    {
        // No script runs in this walk, so nothing becomes created on the machine meanwhile: the
        // slots taken first are all it visits, and the elements ahead can be asked for early.
        constexpr size_t AHEAD = 8;
        int32_t index = pMachine->m_iIndex;
        std::vector<int32_t> slots;
        slots.swap(m_Walk);
        m_Index.CollectCreated(index, slots);
        for (size_t i = 0; i < slots.size(); ++i)
        {
            if (i + AHEAD < slots.size())
                PrefetchFor(slots[i + AHEAD], index);
            consider(slots[i]);
        }
        slots.swap(m_Walk);
    }
    if (pass.m_usCount == 0)
        return;
    FinishCountedPacket(pass.m_Packet, pass.m_usCount);
    pMachine->SendPacket(&pass.m_Packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_STREAMING);
}

// ---- synchronisation ----

void CNetObjectMgr::ConsiderSync(tListPass& pass, CNetObject* pObject, CNetMachine* pMachine)
{
    ++m_uiChecks;
    int32_t index = pMachine->m_iIndex;
    if (!pObject || pass.IsFull() || !pObject->HasFlag(NETOBJECT_SEND_SYNC) || pObject->IsLocal()
        || !pObject->HasMachineState(index, MACHINE_SYNC_PENDING | MACHINE_CREATED) || !pObject->CanSendSync(pMachine)
        || !(m_bServerSide || pObject->IsSyncer()))
        return;
    if (!WriteSyncEntry(&pass.m_Packet, pObject))
        return;
    pObject->SetMachineState(index, MACHINE_SYNC_PENDING, false);
    ++pass.m_usCount;
}

// In a sync round an element's entry is written once and copied for every machine.
bool CNetObjectMgr::WriteSyncEntry(Packet* pPacket, CNetObject* pObject)
{
    if (!m_bSyncRound)
        return WriteEntry(pPacket, pObject, false);
    tSyncEntry& entry = m_SyncEntries[static_cast<size_t>(pObject->m_iSlot)];
    if (entry.m_uiRound != m_uiSyncRound)
    {
        Packet bytes;
        entry.m_uiRound = m_uiSyncRound;
        entry.m_bWritten = WriteEntry(&bytes, pObject, false);
        entry.m_At = m_SyncBytes.size();
        if (entry.m_bWritten)
            m_SyncBytes.insert(m_SyncBytes.end(), bytes.GetData(), bytes.GetData() + bytes.GetLength());
        entry.m_Length = m_SyncBytes.size() - entry.m_At;
    }
    return entry.m_bWritten && pPacket->Write(m_SyncBytes.data() + entry.m_At, entry.m_Length) == entry.m_Length;
}

void CNetObjectMgr::BeginSyncRound()
{
    m_bSyncRound = !m_bPlainWalk;
    ++m_uiSyncRound;
    m_SyncBytes.clear();
}

void CNetObjectMgr::EndSyncRound()
{
    m_bSyncRound = false;
}

void CNetObjectMgr::SendSync(CNetMachine* pMachine, ePacketPriority priority, uint32_t flags)
{
    if (!pMachine)
        return;
    // One packet per machine per pass: built in the kept buffer, which the send copies.
    tListPass pass(m_SyncPacket, PACKET_SYNC);
    auto consider = [&](int32_t slot) { ConsiderSync(pass, m_rgpObjects[slot], pMachine); };
    if (m_bPlainWalk)
    {
        for (int32_t slot = 0; slot < MAX_OBJECTS; ++slot)
            consider(slot);
    }
    else
        m_Index.ForEachSyncPending(pMachine->m_iIndex, consider);
    if (pass.m_usCount == 0 && m_bServerSide)
        return;
    FinishCountedPacket(pass.m_Packet, pass.m_usCount);
    pMachine->SendPacket(&pass.m_Packet, priority, flags, CHANNEL_SYNC);
}

// Only elements some machine has can find a syncer; the created lists name them in slot order.
void CNetObjectMgr::FindSyncers()
{
    if (!m_pNetMachines)
        return;
    auto consider = [this](int32_t slot) {
        CNetObject* pObject = m_rgpObjects[slot];
        if (!pObject || !pObject->HasFlag(NETOBJECT_FIND_SYNCER) || pObject->GetSyncer()
            || pObject->HasFlag(NETOBJECT_FORCED_SYNCER) || pObject->GetCreatedCount() == 0)
            return;
        for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
        {
            CNetMachine* pMachine = m_pNetMachines->Get(i);
            if (pMachine && pObject->HasMachineState(i, MACHINE_CREATED))
            {
                pObject->SetSyncer(pMachine);
                return;
            }
        }
    };
    if (m_bPlainWalk)
    {
        for (int32_t slot = 0; slot < MAX_OBJECTS; ++slot)
            consider(slot);
        return;
    }
    m_Index.ForEachCreatedAnywhere(consider);
}

// ---- sending ----

bool CNetObjectMgr::SendEveryonePacket(Packet* pPacket)
{
    CNetSystem* pNetSystem = GetNetSystem();
    if (!m_bServerSide || !pNetSystem)
        return false;
    return pNetSystem->SendEveryonePacket(pPacket, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_EVERYONE);
}

bool CNetObjectMgr::SendObjectRelatedPacket(Packet* pPacket, CNetObject* pObject)
{
    GASSERT(m_pNetMachines != nullptr);
    if (!m_bServerSide || !m_pNetMachines || pObject->IsLocal())
        return false;
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = m_pNetMachines->Get(i);
        if (pMachine && pMachine->m_bJoined && pObject->HasMachineState(i, MACHINE_CREATED))
            pMachine->SendPacket(pPacket, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_ELEMENT_CHANGES);
    }
    return true;
}

bool CNetObjectMgr::SendPacketExcluding(Packet* pPacket, CNetMachine* pExcluded, uint8_t channel)
{
    GASSERT(m_pNetMachines != nullptr);
    if (!m_bServerSide || !m_pNetMachines)
        return false;
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = m_pNetMachines->Get(i);
        if (pMachine && pMachine != pExcluded)
            pMachine->SendPacket(pPacket, PRIORITY_LOW, PACKET_RELIABLE, channel);
    }
    return true;
}

} // namespace Corvane3D
