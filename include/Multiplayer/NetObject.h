// The base of every replicated element: network id, type mask, name, parent and children,
// dimension, syncer, stream distances, replication flags, one state byte per machine and a map
// of script data. It announces changes of these common fields to the clients that have the
// element and writes the common part of its create payload. Main thread only; the element
// manager holds one reference to every registered element.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/ArgumentMap.h"
#include "Engine/Object.h"
#include "Multiplayer/NetMachine.h"

namespace Corvane3D {

class CNetObjectMgr;
class CResource;
class Packet;
class Stream;

constexpr int32_t INVALID_NETWORK_ID = -1;

// The element's replication flags; scripts see each bit as a property of NetObjectFlags.
enum eNetObjectFlag : uint16_t
{
    NETOBJECT_REGISTERED = 1 << 0,
    NETOBJECT_DELETING = 1 << 1,
    NETOBJECT_ON_ALL_DIMENSIONS = 1 << 2,
    NETOBJECT_FORCED_SYNCER = 1 << 3,
    NETOBJECT_FIND_SYNCER = 1 << 4,
    NETOBJECT_SEND_SYNC = 1 << 5,
    NETOBJECT_DISTANCE_STREAMING = 1 << 6,
    NETOBJECT_ALWAYS_EXIST_FOR_SYNCER = 1 << 7,
    NETOBJECT_DEFAULT_EXISTANCE = 1 << 8,
    NETOBJECT_TRANSIENT = 1 << 9,
    NETOBJECT_ONLY_SYNC_IF_DETACHED = 1 << 10,
    NETOBJECT_NETWORKED = 1 << 11,
    NETOBJECT_DEFAULT_FLAGS =
        NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC | NETOBJECT_DEFAULT_EXISTANCE | NETOBJECT_NETWORKED,
};

// What the element is on one machine.
enum eMachineState : uint8_t
{
    MACHINE_CREATED = 1 << 0,
    MACHINE_SYNC_PENDING = 1 << 1,
    MACHINE_EXISTS_FOR = 1 << 2,
    MACHINE_PINNED = 1 << 3,
    MACHINE_STATE_DEFAULT = MACHINE_EXISTS_FOR,
};

class CNetObject : public CBaseObject
{
public:
    static constexpr int32_t MAX_CHILDREN = 8;
    static constexpr int32_t NO_SLOT = -1;

    CNetObject(CNetObjectMgr* pManager, int32_t type);
    ~CNetObject() override;

    // An element value (kind 6) that travels as the element's id.
    CArgument* CreateArgument() override;

    // ---- the operations a game element may refine ----
    // Moves the element under pParent (null detaches); false when unchanged or the parent is full.
    virtual bool SetParent(CNetObject* pParent);
    // Called by the manager while destroying: children destroyed, parent detached, name unindexed.
    virtual void Remove();
    // The common create payload as a client announced it.
    virtual bool ReadCreatePacket(Stream* pStream);
    // Called with a stream limited to one sync record; must not read past it.
    virtual bool ReadSyncPacket(Stream* pStream);
    virtual bool WriteCreatePacket(Stream* pStream);
    virtual bool WriteSyncPacket(Stream* pStream);
    virtual bool CanBeDeleted() { return true; }
    virtual bool CanSendSync();
    // pMachine must not be null.
    virtual bool CanSendSync(CNetMachine* pMachine);
    virtual bool CanBeSyncer(CNetMachine* pMachine) { return HasFlag(NETOBJECT_NETWORKED); }
    virtual bool CanExistForMachine(CNetMachine* pMachine);
    virtual bool SetPosition(const tVector3D& position) { return false; }
    virtual bool GetPosition(tVector3D& position) { return false; }
    virtual bool SetRotation(const tVector3D& rotation) { return false; }
    virtual bool GetRotation(tVector3D& rotation) { return false; }
    // Registration hooks: called once when the element is registered.
    virtual void CreateNetBlender() {}
    virtual void CreateNetSyncData() {}
    virtual void OnCreated() {}

    // ---- identity ----
    bool WriteIdentifier(Stream* pStream) const;
    int32_t GetId() const { return m_iId; }
    // Re-indexes the element under the new id (-1 removes it from the id index).
    void SetId(int32_t iId);
    bool IsLocal() const { return m_iId == INVALID_NETWORK_ID; }
    int32_t GetType() const { return m_iType; }
    bool IsType(int32_t mask) const { return (m_iType & mask) == mask; }
    CNetObjectMgr* GetManager() const { return m_pManager; }
    int32_t GetSlot() const { return m_iSlot; }
    void SetSlot(int32_t iSlot) { m_iSlot = iSlot; }

    // ---- flags and per-machine state ----
    uint16_t GetFlags() const { return m_usFlags; }
    bool HasFlag(uint16_t flag) const { return (m_usFlags & flag) != 0; }
    void SetFlag(uint16_t flag, bool bOn) { m_usFlags = bOn ? (m_usFlags | flag) : (m_usFlags & ~flag); }
    uint8_t GetMachineState(int32_t index) const { return InRange(index) ? m_rgucMachineState[index] : 0; }
    bool HasMachineState(int32_t index, uint8_t bits) const { return (GetMachineState(index) & bits) == bits; }
    void SetMachineState(int32_t index, uint8_t bits, bool bOn);
    bool IsCreatedFor(const CNetMachine* pMachine) const
    {
        return pMachine && HasMachineState(pMachine->m_iIndex, MACHINE_CREATED);
    }
    // Sets bits on every machine but one (-1: on all).
    void SetMachineStateExcept(int32_t exceptIndex, uint8_t bits);
    void ResetMachineState(int32_t index);
    void ResetAllMachineStates();
    // How many machines have the element created, and how many have it pinned.
    int32_t GetCreatedCount() const { return m_iCreatedCount; }
    int32_t GetPinnedCount() const { return m_iPinnedCount; }

    // ---- syncer ----
    CNetMachine* GetSyncer() const { return m_pSyncer.Get(); }
    int32_t GetSyncerIndex() const { return m_pSyncer ? m_pSyncer->m_iIndex : -1; }
    // Explicit assignment; a forced syncer refuses the automatic one.
    void SetSyncer(CNetMachine* pMachine, bool bForced);
    // Automatic assignment: nothing while the syncer is forced.
    void SetSyncer(CNetMachine* pMachine);
    void SetSyncerId(int32_t index);
    bool IsSyncer() const;
    bool IsOwner() const;

    // ---- hierarchy, dimension, name ----
    CNetObject* GetParent() const { return m_pParent; }
    CNetObject* GetChild(int32_t slot) const { return slot >= 0 && slot < MAX_CHILDREN ? m_rgpChildren[slot] : nullptr; }
    int32_t GetChildCount() const;
    int32_t GetParentId() const { return m_iParentId; }
    void SetParentId(int32_t iParentId) { m_iParentId = iParentId; }
    int32_t GetDimension() const { return m_iDimension; }
    // The parent's dimension when attached: children follow their parent.
    int32_t GetEffectiveDimension() const { return m_pParent ? m_pParent->m_iDimension : m_iDimension; }
    void SetDimension(int32_t iDimension);
    const std::string& GetName() const { return m_Name; }
    // Null or empty clears the name.
    void SetName(const char* szName);

    // ---- streaming ----
    float m_fStreamInDistance = 0.0f;
    float m_fStreamOutDistance;
    // False when the machine has no player or either position is unknown.
    bool GetDistanceToMachine(CNetMachine* pMachine, float& fDistance);
    // The same from a player position already looked up; false when the element has none.
    bool GetDistanceTo(const tVector3D& player, float& fDistance);
    // The passes read thousands of elements from cold memory and ask for them ahead: the
    // fields they read, and the place where the element keeps its position (an offset learnt
    // from GetPositionAt earlier, so that asking needs no read of the element).
    void Prefetch(uint16_t positionAt) const
    {
        __builtin_prefetch(this);
        __builtin_prefetch(&m_fStreamInDistance);
        __builtin_prefetch(&m_pSyncer);
        if (positionAt)
            __builtin_prefetch(reinterpret_cast<const char*>(this) + positionAt);
    }
    uint16_t GetPositionAt() const { return m_usPositionAt; }
    void PrefetchMachineState(int32_t index) const
    {
        if (InRange(index))
            __builtin_prefetch(&m_rgucMachineState[index]);
    }

    // ---- script data ----
    bool SetData(const char* szKey, const CArgument* pValue, bool bSync);
    bool RemoveData(const char* szKey);
    void ClearData();
    const CArgumentMap& GetData() const { return m_Data; }

    CResource* GetResource() const;
    void SetResource(CResource* pResource);
    uint64_t GetLastSyncTime() const { return m_LastSyncTime; }

    // The change packets go to every joined machine that has the element; only with an id.
    bool SendObjectRelatedPacket(Packet* pPacket);

private:
    friend class CNetObjectMgr;

protected:
    // Where the element keeps its own position, for Prefetch (a hint only).
    void SetPositionHint(const void* pPosition)
    {
        m_usPositionAt = static_cast<uint16_t>(static_cast<const char*>(pPosition) - reinterpret_cast<const char*>(this));
    }

private:

    static bool InRange(int32_t index) { return index >= 0 && index < CNetMachines::SLOT_COUNT; }
    // Every change of a state byte passes here, so the counts and the manager's index follow.
    void WriteMachineState(int32_t index, uint8_t state);
    void DetachFromParent();
    void StampSyncTime();

    // What the element passes read of every element sits together, beside the stream distances,
    // so that a pass over thousands of elements touches few cache lines of each: first what the
    // refresh of the grid reads (up to the syncer), then what the other passes read.
    int32_t m_iType;
    int32_t m_iId = INVALID_NETWORK_ID;
    uint16_t m_usFlags = NETOBJECT_DEFAULT_FLAGS;
    uint16_t m_usPositionAt = 0;
    int32_t m_iPinnedCount = 0;
    Weak<CNetMachine> m_pSyncer;
    int32_t m_iCreatedCount = 0;
    int32_t m_iDimension = 0;
    CNetObject* m_pParent = nullptr;
    int32_t m_iParentId = INVALID_NETWORK_ID;
    int32_t m_iSlot = NO_SLOT;
    CNetObjectMgr* m_pManager;
    Weak<CBaseObject> m_pResource;
    CNetObject* m_rgpChildren[MAX_CHILDREN] = {};
    std::string m_Name;
    uint64_t m_LastSyncTime = 0;
    uint8_t m_rgucMachineState[CNetMachines::SLOT_COUNT];
    CArgumentMap m_Data;
};

} // namespace Corvane3D
