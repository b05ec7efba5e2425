// What the element passes look at instead of the whole table: per client, the slots of the
// elements created on it and of those with a sync pending for it (bit sets, so slot order comes
// free), and the slots created anywhere; and, refreshed once per pass,
// a uniform grid over x/y of the elements that stream in by distance plus the short list of
// elements that may stream in without it. The passes still decide every element with the same
// rules and in slot order, so they send exactly what the plain walk over the table sends.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Engine/Argument.h"

namespace Corvane3D {

class CNetObject;

class CStreamingIndex
{
public:
    static constexpr int32_t SLOT_COUNT = 16384;
    static constexpr int32_t MACHINE_COUNT = 256;
    // Elements that stream in from farther than this are kept in the short list instead.
    static constexpr float MAX_GRID_DISTANCE = 1000.0f;
    // Positions beyond this are kept in the short list (and cells stay within 32 bits).
    static constexpr float MAX_GRID_COORDINATE = 1.0e7f;
    static constexpr int32_t WORDS_PER_MACHINE = SLOT_COUNT / 64;

    CStreamingIndex();

    // ---- created and pending bits, kept up to date by the elements ----
    void SetCreated(int32_t slot, int32_t machine, bool bCreated);
    bool IsCreated(int32_t slot, int32_t machine) const
    {
        if (slot < 0 || slot >= SLOT_COUNT || machine < 0 || machine >= MACHINE_COUNT)
            return false;
        return (m_Created[static_cast<size_t>(machine) * WORDS_PER_MACHINE + slot / 64] >> (slot % 64)) & 1;
    }
    void SetSyncPending(int32_t slot, int32_t machine, bool bPending);
    // Whether the slot's element is created on any machine (its count of machines is above 0).
    void SetCreatedAnywhere(int32_t slot, bool bCreated);
    void ClearSlot(int32_t slot);
    // Calls visit (slot) for every slot created on the machine, in slot order; a slot created
    // or cleared during the walk is seen or skipped as a walk over the table would.
    template <typename Visit>
    void ForEachCreated(int32_t machine, Visit visit) const
    {
        ForEachSet(machine, visit, [](uint64_t created, uint64_t) { return created; });
    }
    // The slots created on the machine now, in slot order.
    void CollectCreated(int32_t machine, std::vector<int32_t>& slots) const
    {
        slots.clear();
        ForEachCreated(machine, [&slots](int32_t slot) { slots.push_back(slot); });
    }
    // Where the slot's element kept its position at the last refresh, for prefetching.
    uint16_t GetPositionAt(int32_t slot) const { return m_PositionAt[static_cast<size_t>(slot)]; }
    // The same for the slots both created on the machine and with a sync pending for it.
    template <typename Visit>
    void ForEachSyncPending(int32_t machine, Visit visit) const
    {
        ForEachSet(machine, visit, [](uint64_t created, uint64_t pending) { return created & pending; });
    }

    // ---- the per-pass grid ----
    // Files every element of the table anew; valid until Invalidate.
    void Refresh(CNetObject* const* rgpObjects);
    void Invalidate() { m_bFresh = false; }
    bool IsFresh() const { return m_bFresh; }
    // The slots that may stream in for the machine with its player at the position (null: no
    // player position), in slot order: those near enough by the grid, those the machine syncs
    // that must exist for their syncer, and the short list.
    // Elements of other types, and filed ones plainly out of reach, are left out already; with
    // bSkipCreated, so are those created on the machine.
    void GatherCandidates(int32_t machine, const tVector3D* pPlayer, int32_t typeMask, bool bSkipCreated,
        std::vector<int32_t>& slots) const;
    // Calls visit (slot) for every slot created on at least one machine, in slot order; visit
    // must not change what is created.
    template <typename Visit>
    void ForEachCreatedAnywhere(Visit visit) const;

private:
    static uint64_t CellKey(int64_t x, int64_t y)
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
    }
    int64_t CellOf(float coordinate) const;
    uint64_t CellKeyOf(float x, float y) const { return CellKey(CellOf(x), CellOf(y)); }
    static void SetBit(std::vector<uint64_t>& words, size_t word, int32_t slot, bool bOn);
    template <typename Visit, typename Combine>
    void ForEachSet(int32_t machine, Visit visit, Combine combine) const;
    // Where each slot's element was filed at the last refresh, with what the query looks at.
    struct tFiled
    {
        bool m_bFiled = false;
        uint64_t m_Key = 0;
        float m_fX = 0.0f;
        float m_fY = 0.0f;
        float m_fIn = 0.0f;
        int32_t m_iType = 0;
    };

    void Prefetch(CNetObject* const* rgpObjects, int32_t slot) const;
    void Place(int32_t slot, CNetObject* pObject, tFiled& desired, float& fReach);
    void File(int32_t slot);
    void Unfile(int32_t slot);
    void RefileAll();

    std::vector<uint64_t> m_Created;  // MACHINE_COUNT * WORDS_PER_MACHINE
    std::vector<uint64_t> m_Pending;  // MACHINE_COUNT * WORDS_PER_MACHINE
    std::vector<uint64_t> m_Anywhere; // WORDS_PER_MACHINE
    std::unordered_map<uint64_t, std::vector<int32_t>> m_Cells;
    std::vector<tFiled> m_Filed; // SLOT_COUNT
    std::vector<uint16_t> m_PositionAt; // SLOT_COUNT, from the last refresh
    std::vector<int32_t> m_Unplaced;
    // Elements that must exist for their syncer, by the syncer's index at the refresh.
    std::vector<std::vector<int32_t>> m_BoundToSyncer;
    // Never below any filed element's stream-in distance, so it is also the query's reach.
    float m_fCellSize = 16.0f;
    bool m_bFresh = false;
};

template <typename Visit, typename Combine>
void CStreamingIndex::ForEachSet(int32_t machine, Visit visit, Combine combine) const
{
    if (machine < 0 || machine >= MACHINE_COUNT)
        return;
    const uint64_t* pCreated = &m_Created[static_cast<size_t>(machine) * WORDS_PER_MACHINE];
    const uint64_t* pPending = &m_Pending[static_cast<size_t>(machine) * WORDS_PER_MACHINE];
    for (int32_t w = 0; w < WORDS_PER_MACHINE; ++w)
    {
        uint64_t done = 0;
        for (;;)
        {
            uint64_t word = combine(pCreated[w], pPending[w]) & ~done;
            if (!word)
                break;
            uint64_t lowest = word & (~word + 1);
            // Every bit up to this one is done; later bits are read again after the visit.
            done |= lowest | (lowest - 1);
            visit(w * 64 + __builtin_ctzll(word));
        }
    }
}

template <typename Visit>
void CStreamingIndex::ForEachCreatedAnywhere(Visit visit) const
{
    for (int32_t w = 0; w < WORDS_PER_MACHINE; ++w)
    {
        for (uint64_t word = m_Anywhere[static_cast<size_t>(w)]; word; word &= word - 1)
            visit(w * 64 + __builtin_ctzll(word));
    }
}

} // namespace Corvane3D
