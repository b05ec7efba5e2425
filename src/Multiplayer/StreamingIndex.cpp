#include "Multiplayer/StreamingIndex.h"

#include <algorithm>
#include <cmath>

#include "Multiplayer/NetObject.h"

namespace Corvane3D {

namespace {

struct tPlaced
{
    int32_t m_iSlot;
    float m_fX;
    float m_fY;
};

bool IsGridCoordinate(float value, float limit)
{
    return std::isfinite(value) && std::fabs(value) <= limit;
}

} // namespace

CStreamingIndex::CStreamingIndex() : m_Created(static_cast<size_t>(MACHINE_COUNT) * WORDS_PER_MACHINE, 0) {}

void CStreamingIndex::SetCreated(int32_t slot, int32_t machine, bool bCreated)
{
    if (slot < 0 || slot >= SLOT_COUNT || machine < 0 || machine >= MACHINE_COUNT)
        return;
    uint64_t& word = m_Created[static_cast<size_t>(machine) * WORDS_PER_MACHINE + slot / 64];
    uint64_t bit = uint64_t{1} << (slot % 64);
    word = bCreated ? (word | bit) : (word & ~bit);
}

bool CStreamingIndex::IsCreated(int32_t slot, int32_t machine) const
{
    if (slot < 0 || slot >= SLOT_COUNT || machine < 0 || machine >= MACHINE_COUNT)
        return false;
    return (m_Created[static_cast<size_t>(machine) * WORDS_PER_MACHINE + slot / 64] >> (slot % 64)) & 1;
}

void CStreamingIndex::ClearSlot(int32_t slot)
{
    for (int32_t machine = 0; machine < MACHINE_COUNT; ++machine)
        SetCreated(slot, machine, false);
}

int64_t CStreamingIndex::CellOf(float coordinate) const
{
    return static_cast<int64_t>(std::floor(coordinate / m_fCellSize));
}

// Elements that can never stream in by distance (no position, no stream-in distance) are left
// out; those whose distance rule may be skipped, or that reach far, go to the short list.
void CStreamingIndex::Refresh(CNetObject* const* rgpObjects)
{
    for (auto& cell : m_Cells)
        cell.second.clear();
    if (m_Cells.size() > static_cast<size_t>(SLOT_COUNT) * 2)
        m_Cells.clear();
    m_Unplaced.clear();
    std::vector<tPlaced> placed;
    placed.reserve(SLOT_COUNT);
    float fReach = 0.0f;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        CNetObject* pObject = rgpObjects[slot];
        if (!pObject || pObject->IsLocal() || !pObject->HasFlag(NETOBJECT_NETWORKED))
            continue;
        if (!pObject->HasFlag(NETOBJECT_DISTANCE_STREAMING) || pObject->GetPinnedCount() > 0
            || pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER))
        {
            m_Unplaced.push_back(slot);
            continue;
        }
        float fIn = pObject->m_fStreamInDistance;
        tVector3D position;
        if (!(fIn > 0.0f) || !pObject->GetPosition(position))
            continue;
        if (!(fIn <= MAX_GRID_DISTANCE) || !IsGridCoordinate(position.x, MAX_GRID_COORDINATE)
            || !IsGridCoordinate(position.y, MAX_GRID_COORDINATE))
        {
            m_Unplaced.push_back(slot);
            continue;
        }
        fReach = std::max(fReach, fIn);
        placed.push_back({slot, position.x, position.y});
    }
    m_fReach = fReach;
    m_fCellSize = std::max(fReach, 16.0f);
    for (const tPlaced& element : placed)
        m_Cells[CellKey(CellOf(element.m_fX), CellOf(element.m_fY))].push_back(element.m_iSlot);
    m_bFresh = true;
}

// A square of cells around the player covers every filed element closer than its own stream-in
// distance, since none reaches farther than m_fReach and the x/y distance never exceeds the
// distance in space.
void CStreamingIndex::GatherCandidates(const tVector3D* pPlayer, std::vector<int32_t>& slots) const
{
    slots.assign(m_Unplaced.begin(), m_Unplaced.end());
    float fLimit = MAX_GRID_COORDINATE + 2 * MAX_GRID_DISTANCE;
    if (pPlayer && m_fReach > 0.0f && IsGridCoordinate(pPlayer->x, fLimit) && IsGridCoordinate(pPlayer->y, fLimit))
    {
        int64_t x0 = CellOf(pPlayer->x - m_fReach);
        int64_t x1 = CellOf(pPlayer->x + m_fReach);
        int64_t y0 = CellOf(pPlayer->y - m_fReach);
        int64_t y1 = CellOf(pPlayer->y + m_fReach);
        for (int64_t x = x0; x <= x1; ++x)
        {
            for (int64_t y = y0; y <= y1; ++y)
            {
                auto it = m_Cells.find(CellKey(x, y));
                if (it != m_Cells.end())
                    slots.insert(slots.end(), it->second.begin(), it->second.end());
            }
        }
    }
    std::sort(slots.begin(), slots.end());
}

} // namespace Corvane3D
