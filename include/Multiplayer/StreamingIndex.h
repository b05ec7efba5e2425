// What the element passes look at instead of the whole table: per client, the slots of the
// elements created on it (a bit set, so slot order comes free); and, refreshed once per pass,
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

    CStreamingIndex();

    // ---- created bits, kept up to date by the elements ----
    void SetCreated(int32_t slot, int32_t machine, bool bCreated);
    bool IsCreated(int32_t slot, int32_t machine) const;
    void ClearSlot(int32_t slot);
    // Calls visit (slot) for every slot created on the machine, in slot order; a slot created
    // or cleared during the walk is seen or skipped as a walk over the table would.
    template <typename Visit>
    void ForEachCreated(int32_t machine, Visit visit) const;

    // ---- the per-pass grid ----
    // Files every element of the table anew; valid until Invalidate.
    void Refresh(CNetObject* const* rgpObjects);
    void Invalidate() { m_bFresh = false; }
    bool IsFresh() const { return m_bFresh; }
    // The slots that may stream in for the machine with its player at the position (null: no
    // player position), in slot order: those near enough by the grid, those the machine syncs
    // that must exist for their syncer, and the short list.
    // Elements of other types, and filed ones plainly out of reach, are left out already.
    void GatherCandidates(int32_t machine, const tVector3D* pPlayer, int32_t typeMask, std::vector<int32_t>& slots) const;
    // Calls visit (slot) for every slot created on at least one machine, in slot order.
    template <typename Visit>
    void ForEachCreatedAnywhere(Visit visit) const;

private:
    static constexpr int32_t WORDS_PER_MACHINE = SLOT_COUNT / 64;
    static uint64_t CellKey(int64_t x, int64_t y)
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
    }
    int64_t CellOf(float coordinate) const;
    uint64_t CellKeyOf(float x, float y) const { return CellKey(CellOf(x), CellOf(y)); }
    void File(int32_t slot);
    void Unfile(int32_t slot);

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

    std::vector<uint64_t> m_Created; // MACHINE_COUNT * WORDS_PER_MACHINE
    std::unordered_map<uint64_t, std::vector<int32_t>> m_Cells;
    std::vector<tFiled> m_Filed;   // SLOT_COUNT
    std::vector<tFiled> m_Desired; // SLOT_COUNT, scratch of the refresh
    std::vector<int32_t> m_Unplaced;
    // Elements that must exist for their syncer, by the syncer's index at the refresh.
    std::vector<std::vector<int32_t>> m_BoundToSyncer;
    // Never below any filed element's stream-in distance, so it is also the query's reach.
    float m_fCellSize = 16.0f;
    bool m_bFresh = false;
};

template <typename Visit>
void CStreamingIndex::ForEachCreated(int32_t machine, Visit visit) const
{
    if (machine < 0 || machine >= MACHINE_COUNT)
        return;
    const uint64_t* pWords = &m_Created[static_cast<size_t>(machine) * WORDS_PER_MACHINE];
    for (int32_t w = 0; w < WORDS_PER_MACHINE; ++w)
    {
        uint64_t done = 0;
        for (;;)
        {
            uint64_t word = pWords[w] & ~done;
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
        uint64_t word = 0;
        for (int32_t machine = 0; machine < MACHINE_COUNT; ++machine)
            word |= m_Created[static_cast<size_t>(machine) * WORDS_PER_MACHINE + w];
        for (; word; word &= word - 1)
            visit(w * 64 + __builtin_ctzll(word));
    }
}

} // namespace Corvane3D
