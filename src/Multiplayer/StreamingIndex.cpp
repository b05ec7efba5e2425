#include "Multiplayer/StreamingIndex.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Multiplayer/NetObject.h"

namespace Corvane3D {

namespace {

bool IsGridCoordinate(float value, float limit)
{
    return std::isfinite(value) && std::fabs(value) <= limit;
}

} // namespace

CStreamingIndex::CStreamingIndex()
    : m_Created(static_cast<size_t>(MACHINE_COUNT) * WORDS_PER_MACHINE, 0),
      m_Pending(static_cast<size_t>(MACHINE_COUNT) * WORDS_PER_MACHINE, 0), m_Anywhere(WORDS_PER_MACHINE, 0),
      m_Filed(SLOT_COUNT), m_PositionAt(SLOT_COUNT, 0), m_BoundToSyncer(MACHINE_COUNT)
{
}

void CStreamingIndex::SetBit(std::vector<uint64_t>& words, size_t word, int32_t slot, bool bOn)
{
    uint64_t bit = uint64_t{1} << (slot % 64);
    words[word] = bOn ? (words[word] | bit) : (words[word] & ~bit);
}

void CStreamingIndex::SetCreated(int32_t slot, int32_t machine, bool bCreated)
{
    if (slot < 0 || slot >= SLOT_COUNT || machine < 0 || machine >= MACHINE_COUNT)
        return;
    SetBit(m_Created, static_cast<size_t>(machine) * WORDS_PER_MACHINE + slot / 64, slot, bCreated);
}

void CStreamingIndex::SetSyncPending(int32_t slot, int32_t machine, bool bPending)
{
    if (slot < 0 || slot >= SLOT_COUNT || machine < 0 || machine >= MACHINE_COUNT)
        return;
    SetBit(m_Pending, static_cast<size_t>(machine) * WORDS_PER_MACHINE + slot / 64, slot, bPending);
}

void CStreamingIndex::SetCreatedAnywhere(int32_t slot, bool bCreated)
{
    if (slot < 0 || slot >= SLOT_COUNT)
        return;
    SetBit(m_Anywhere, static_cast<size_t>(slot / 64), slot, bCreated);
}

void CStreamingIndex::ClearSlot(int32_t slot)
{
    for (int32_t machine = 0; machine < MACHINE_COUNT; ++machine)
    {
        SetCreated(slot, machine, false);
        SetSyncPending(slot, machine, false);
    }
    SetCreatedAnywhere(slot, false);
}

int64_t CStreamingIndex::CellOf(float coordinate) const
{
    return static_cast<int64_t>(std::floor(coordinate / m_fCellSize));
}

void CStreamingIndex::File(int32_t slot)
{
    tFiled& filed = m_Filed[static_cast<size_t>(slot)];
    filed.m_Key = CellKeyOf(filed.m_fX, filed.m_fY);
    m_Cells[filed.m_Key].push_back(slot);
}

void CStreamingIndex::Unfile(int32_t slot)
{
    tFiled& filed = m_Filed[static_cast<size_t>(slot)];
    if (!filed.m_bFiled)
        return;
    std::vector<int32_t>& cell = m_Cells[filed.m_Key];
    auto it = std::find(cell.begin(), cell.end(), slot);
    if (it != cell.end())
    {
        *it = cell.back();
        cell.pop_back();
    }
    filed.m_bFiled = false;
}

void CStreamingIndex::RefileAll()
{
    m_Cells.clear();
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        if (m_Filed[static_cast<size_t>(slot)].m_bFiled)
            File(slot);
    }
}

// Elements that can never stream in by distance (no position, no stream-in distance) are left
// out; those whose distance rule may be skipped, or that reach far, go to the short list; the
// rest are filed in the cell of their x/y position. Only elements that changed cell are moved.
// One walk over the table: an element that reaches farther than the cells are wide makes them
// wider afterwards, and everything is filed anew (rare); so does a map that collected too many
// empty cells.
void CStreamingIndex::Refresh(CNetObject* const* rgpObjects)
{
    m_Unplaced.clear();
    for (std::vector<int32_t>& bound : m_BoundToSyncer)
        bound.clear();
    float fReach = 0.0f;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        Prefetch(rgpObjects, slot);
        tFiled desired;
        CNetObject* pObject = rgpObjects[slot];
        m_PositionAt[static_cast<size_t>(slot)] = pObject ? pObject->GetPositionAt() : 0;
        if (pObject && !pObject->IsLocal() && pObject->HasFlag(NETOBJECT_NETWORKED))
        {
            if (!pObject->HasFlag(NETOBJECT_DISTANCE_STREAMING) || pObject->GetPinnedCount() > 0)
                m_Unplaced.push_back(slot);
            else
                Place(slot, pObject, desired, fReach);
        }
        tFiled& filed = m_Filed[static_cast<size_t>(slot)];
        if (desired.m_bFiled && filed.m_bFiled && CellKeyOf(desired.m_fX, desired.m_fY) == filed.m_Key)
        {
            desired.m_Key = filed.m_Key;
            filed = desired;
            continue;
        }
        Unfile(slot);
        if (!desired.m_bFiled)
            continue;
        filed = desired;
        File(slot);
    }
    if (fReach > m_fCellSize || m_Cells.size() > static_cast<size_t>(SLOT_COUNT) * 4)
    {
        m_fCellSize = std::max(fReach, m_fCellSize);
        RefileAll();
    }
    m_bFresh = true;
}

// The walk waits on memory, not on work: the element a few slots ahead is asked for early,
// its position where the slot's element kept it at the last refresh.
void CStreamingIndex::Prefetch(CNetObject* const* rgpObjects, int32_t slot) const
{
    constexpr int32_t AHEAD = 12;
    if (slot + AHEAD < SLOT_COUNT && rgpObjects[slot + AHEAD])
        rgpObjects[slot + AHEAD]->Prefetch(m_PositionAt[static_cast<size_t>(slot + AHEAD)]);
}

// An element that streams in by distance: bound to its syncer if it must exist for it, and
// filed by its position unless it reaches too far or lies off the grid.
void CStreamingIndex::Place(int32_t slot, CNetObject* pObject, tFiled& desired, float& fReach)
{
    // For its syncer the distance does not count; for everyone else it does.
    int32_t syncer = pObject->GetSyncerIndex();
    if (pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && syncer >= 0 && syncer < MACHINE_COUNT)
        m_BoundToSyncer[static_cast<size_t>(syncer)].push_back(slot);
    float fIn = pObject->m_fStreamInDistance;
    tVector3D position;
    if (!(fIn > 0.0f) || !pObject->GetPosition(position))
        return;
    if (!(fIn <= MAX_GRID_DISTANCE) || !IsGridCoordinate(position.x, MAX_GRID_COORDINATE)
        || !IsGridCoordinate(position.y, MAX_GRID_COORDINATE))
    {
        m_Unplaced.push_back(slot);
        return;
    }
    fReach = std::max(fReach, fIn);
    desired = {true, 0, position.x, position.y, fIn, pObject->GetType()};
}

// A square of cells around the player covers every filed element closer than its own stream-in
// distance, since none reaches farther than a cell and the x/y distance never exceeds the
// distance in space. An element is left out only when its x/y distance is beyond its reach by
// a margin far above the rounding of the exact test that follows.
void CStreamingIndex::GatherCandidates(int32_t machine, const tVector3D* pPlayer, int32_t typeMask, bool bSkipCreated,
    std::vector<int32_t>& slots) const
{
    auto wanted = [&](int32_t slot) { return !bSkipCreated || !IsCreated(slot, machine); };
    slots.clear();
    std::copy_if(m_Unplaced.begin(), m_Unplaced.end(), std::back_inserter(slots), wanted);
    if (machine >= 0 && machine < MACHINE_COUNT)
    {
        const std::vector<int32_t>& bound = m_BoundToSyncer[static_cast<size_t>(machine)];
        std::copy_if(bound.begin(), bound.end(), std::back_inserter(slots), wanted);
    }
    float fLimit = MAX_GRID_COORDINATE + 2 * MAX_GRID_DISTANCE;
    if (pPlayer && IsGridCoordinate(pPlayer->x, fLimit) && IsGridCoordinate(pPlayer->y, fLimit))
    {
        int64_t x0 = CellOf(pPlayer->x - m_fCellSize);
        int64_t x1 = CellOf(pPlayer->x + m_fCellSize);
        int64_t y0 = CellOf(pPlayer->y - m_fCellSize);
        int64_t y1 = CellOf(pPlayer->y + m_fCellSize);
        for (int64_t x = x0; x <= x1; ++x)
        {
            for (int64_t y = y0; y <= y1; ++y)
            {
                auto it = m_Cells.find(CellKey(x, y));
                if (it == m_Cells.end())
                    continue;
                for (int32_t slot : it->second)
                {
                    const tFiled& filed = m_Filed[static_cast<size_t>(slot)];
                    double dx = static_cast<double>(pPlayer->x) - filed.m_fX;
                    double dy = static_cast<double>(pPlayer->y) - filed.m_fY;
                    double reach = static_cast<double>(filed.m_fIn) * (1.0 + 1e-4) + 1e-3;
                    if ((filed.m_iType & typeMask) == typeMask && dx * dx + dy * dy <= reach * reach && wanted(slot))
                        slots.push_back(slot);
                }
            }
        }
    }
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
}

} // namespace Corvane3D
