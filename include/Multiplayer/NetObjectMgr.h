// The element manager: owns every registered element in a fixed table of 16,384 slots, hands
// out network ids, keeps the id and name indexes, decides per client which elements it has
// (dimension, existence, distance, with their script events), sends create, delete and
// synchronisation packets and destroys elements in an orderly way. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <string>
#include <vector>

#include "Engine/Argument.h"
#include "Engine/Object.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/StreamingIndex.h"
#include "Network/NetSystem.h"

namespace Corvane3D {

class CDefineHandlers;
class CEventHandlers;
class CEventType;
class CNetMachine;
class CNetMachines;
class CScripting;
class ReflectedClass;

class CNetObjectMgr : public INetObjectResolver
{
public:
    static constexpr int32_t MAX_OBJECTS = 16384;

    // pNetwork gives the transport (it may come and go); pMachines is the machine table. Both
    // may be null for a manager that only keeps elements. Registers the three element events.
    CNetObjectMgr(bool bServerSide, CEventHandlers* pEvents, CNetCompatibilityShim* pNetwork, CNetMachines* pMachines);
    // Runs Shutdown if the owner did not.
    ~CNetObjectMgr() override;
    CNetObjectMgr(const CNetObjectMgr&) = delete;
    CNetObjectMgr& operator=(const CNetObjectMgr&) = delete;

    // The classes and functions scripts see (Client, Element, NetObjectFlags and the element
    // functions); called once, before the engines define their classes.
    void RegisterScriptInterface(CScripting* pScripting);

    // Makes an element of the type; null here, game managers override it.
    virtual CNetObject* Create(int32_t type) { return nullptr; }

    // ---- the table and its indexes ----
    // True when the element is (now or already) registered; false when the table is full.
    bool RegisterNetObject(CNetObject* pObject);
    bool DoesIdExist(int32_t iId) const { return iId >= 0 && m_ById.count(iId) != 0; }
    // Null for a negative or unknown id, or unless every bit of the mask is in the type.
    CNetObject* FromId(int32_t iId, int32_t typeMask = 0) const;
    CNetObject* FromName(const char* szName) const;
    CNetObject* GetObjectInSlot(int32_t slot) const
    {
        return slot >= 0 && slot < MAX_OBJECTS ? m_rgpObjects[slot] : nullptr;
    }
    int32_t GetObjectCount() const { return m_iObjectCount; }
    // Registered elements of each class they were registered as (null: an element without
    // one), kept up as elements come and go; a class stays listed once it has had one.
    struct tClassCount
    {
        const ReflectedClass* m_pClass;
        int32_t m_iCount;
    };
    const std::vector<tClassCount>& GetClassCounts() const { return m_ClassCounts; }

    // ---- destruction ----
    // False when already being destroyed or refused; see the class comment in the source.
    bool DestroyObject(CNetObject* pObject, bool bSendDelete, bool bForce);
    // Destroys a transient element that no machine has any more.
    bool PossiblyDeleteObject(CNetObject* pObject);
    // Destroys every element with delete packets and empties the table; safe to call twice.
    void Shutdown();

    // ---- streaming and synchronisation, per joined machine, once per pass ----
    // Between these the passes find their candidates through the grid refreshed at the start
    // and look each machine's player up once (again after any script ran); outside them (or
    // with the plain walk on) creation walks the whole table. The plain walk takes none of the
    // shortcuts: it is the reference the others are checked against.
    void BeginPass();
    void EndPass();
    // The walk over every slot, kept as the reference the index is checked against.
    void SetPlainWalk(bool bPlainWalk) { m_bPlainWalk = bPlainWalk; }
    // Elements the passes have looked at since the last reset.
    uint64_t TakeCheckCount()
    {
        uint64_t checks = m_uiChecks;
        m_uiChecks = 0;
        return checks;
    }
    bool OnStreamObjectInForClient(CNetObject* pObject, CNetMachine* pMachine);
    void CreateObjectsAsNeeded(CNetMachine* pMachine, int32_t typeMask);
    void SendCreatePacket(CNetMachine* pMachine, CNetObject* pObject);
    void DeleteFarAwayStuff(CNetMachine* pMachine);
    void SendSync(CNetMachine* pMachine, ePacketPriority priority, uint32_t flags);
    // Between these, SendSync for many machines writes each element's sync entry once and
    // copies it; nothing may change an element in between.
    void BeginSyncRound();
    void EndSyncRound();
    // Every element that looks for a syncer and has none gets the first machine that has it.
    void FindSyncers();
    // Whether an element still stays on a machine it was created on.
    bool StaysOnMachine(CNetObject* pObject, CNetMachine* pMachine);

    // ---- sending ----
    bool SendEveryonePacket(Packet* pPacket);
    bool SendObjectRelatedPacket(Packet* pPacket, CNetObject* pObject);
    bool SendPacketExcluding(Packet* pPacket, CNetMachine* pExcluded, uint8_t channel);

    // ---- INetObjectResolver ----
    CBaseObject* ResolveNetObject(int32_t iId) override { return FromId(iId); }
    bool GetNetObjectId(CBaseObject* pObject, int32_t& iId) override;

    // Scripts disconnect clients through the server, which closes the connection its own way;
    // without a handler the transport is told directly.
    void SetDisconnectHandler(std::function<void(CNetMachine*, uint32_t)> handler) { m_Disconnect = std::move(handler); }
    void DisconnectMachine(CNetMachine* pMachine, uint32_t reason);

    bool IsServerSide() const { return m_bServerSide; }
    CNetMachines* GetMachines() const { return m_pNetMachines; }
    CNetSystem* GetNetSystem() const { return m_pNetwork ? m_pNetwork->GetNetSystem() : nullptr; }
    CNetMachine* GetLocalMachine() const;
    CNetObject* GetLocalPlayer() const { return m_pLocalPlayer.Get(); }
    CEventHandlers* GetEvents() const { return m_pEvents; }

    ReflectedClass* m_pClientClass = nullptr;
    ReflectedClass* m_pElementClass = nullptr;
    ReflectedClass* m_pNetObjectFlagsClass = nullptr;

private:
    friend class CNetObject;

    // The indexes are kept by the element's own setters.
    void OnMachineStateChanged(CNetObject* pObject, int32_t machine, uint8_t changed, uint8_t state);
    void IndexMachineStates(CNetObject* pObject);
    void IndexId(CNetObject* pObject, int32_t iOldId);
    void IndexName(CNetObject* pObject, const std::string& oldName);
    int32_t TakeNextId();
    void ResolveParents(CNetObject* pObject);
    bool TriggerStreamEvent(CEventType* pType, CNetObject* pObject, CNetMachine* pMachine);
    void TriggerDestroyEvent(CNetObject* pObject, bool& bPrevented);
    void ReleaseSlot(CNetObject* pObject);
    void CountClass(const ReflectedClass* pClass, int32_t iChange);
    bool IsEligibleFor(CNetObject* pObject, CNetMachine* pMachine);
    bool IsWithinDistance(CNetObject* pObject, CNetMachine* pMachine, float& fDistance);
    bool WriteEntry(Packet* pPacket, CNetObject* pObject, bool bCreate);
    bool WriteSyncEntry(Packet* pPacket, CNetObject* pObject);
    struct tListPass;
    struct tMachineView
    {
        uint64_t m_uiPass = 0;
        uint64_t m_uiChanges = 0;
        CNetObject* m_pPlayer = nullptr;
        bool m_bPositioned = false;
        tVector3D m_Position;
        int32_t m_iDimension = -1;
    };
    // The machine's player as the passes see it, looked up once; null outside the passes, with
    // the plain walk, or once something may have moved it.
    const tMachineView* ViewOf(CNetMachine* pMachine);
    bool IsSettled() const { return m_uiChanges == m_uiChangesAtPass; }
    // Fills candidates for the machine's create walk, or leaves the list the last walk of the
    // same machine gathered in this pass when it serves.
    void GatherCandidates(CNetMachine* pMachine, int32_t typeMask, std::vector<int32_t>& candidates);
    void ConsiderCreate(tListPass& pass, CNetObject* pObject, CNetMachine* pMachine, int32_t typeMask);
    void ConsiderDelete(tListPass& pass, CNetObject* pObject, CNetMachine* pMachine);
    static bool RunsScripts(CEventType* pType);
    void PrefetchFor(int32_t slot, int32_t machine) const;
    void ConsiderSync(tListPass& pass, CNetObject* pObject, CNetMachine* pMachine);
    // Calls consider (slot) for every slot the pass must look at, in slot order.
    template <typename Consider>
    void ForEachCreatedSlot(CNetMachine* pMachine, Consider consider);

    bool m_bServerSide;
    CEventHandlers* m_pEvents;
    CNetCompatibilityShim* m_pNetwork;
    CNetMachines* m_pNetMachines;
    CNetObject* m_rgpObjects[MAX_OBJECTS] = {}; // one reference each
    int32_t m_iObjectCount = 0;
    // The class each slot's element was counted as, so a class changed meanwhile cannot
    // unbalance the counts.
    const ReflectedClass* m_rgpCountedClass[MAX_OBJECTS] = {};
    std::vector<tClassCount> m_ClassCounts;
    // No free slot lies below it.
    int32_t m_iLowestFreeSlot = 0;
    std::unordered_map<int32_t, CNetObject*> m_ById;
    std::unordered_map<std::string, CNetObject*> m_ByName;
    int32_t m_iNextId = 0;
    std::vector<Weak<CNetObject>> m_WaitingForParent;
    Weak<CNetObject> m_pLocalPlayer;
    CEventType* m_pStreamInEvent = nullptr;
    CEventType* m_pStreamOutEvent = nullptr;
    CEventType* m_pDestroyEvent = nullptr;
    std::function<void(CNetMachine*, uint32_t)> m_Disconnect;
    CStreamingIndex m_Index;
    std::vector<int32_t> m_Candidates;
    std::vector<int32_t> m_Walk;
    // Whose candidates m_Candidates holds (every type), while nothing has changed in the pass.
    CNetMachine* m_pCandidatesFor = nullptr;
    uint64_t m_uiCandidatesPass = 0;
    // Counts what may move players or empty and refill slots in the middle of a pass: scripts
    // run from the stream and destroy events, registrations and destructions.
    uint64_t m_uiChanges = 0;
    uint64_t m_uiChangesAtPass = 0;
    uint64_t m_uiPass = 0;
    bool m_bInPass = false;
    std::vector<tMachineView> m_Views;
    // The sync round's entries: per slot, the bytes it wrote in m_SyncBytes in which round.
    struct tSyncEntry
    {
        uint64_t m_uiRound = 0;
        bool m_bWritten = false;
        size_t m_At = 0;
        size_t m_Length = 0;
    };
    bool m_bSyncRound = false;
    uint64_t m_uiSyncRound = 0;
    std::vector<tSyncEntry> m_SyncEntries;
    std::vector<uint8_t> m_SyncBytes;
    Packet m_SyncPacket; // SendSync's, reused for every machine
    bool m_bPlainWalk = false;
    uint64_t m_uiChecks = 0;
    bool m_bShutDown = false;
};

} // namespace Corvane3D
