#include "FrameServices.h"

#include <algorithm>
#include <array>

namespace {

// Every service kind once, in frame order. The remote console and the HTTP server start first
// so that a port in use stops start-up before any resource runs; the listing stops first so
// that the listing service hears of no more players; resources stop while the HTTP server
// still serves, and go last, after the transport, with the script engines. Elements go before
// the clients, telling them.
struct tServicePlace
{
    eServiceSlot m_Slot;
    eFramePhase m_Phase;
    uint8_t m_ucStartRank;
    uint8_t m_ucStopRank;
    eReleaseStage m_Release;
};

constexpr tServicePlace g_rgPlaces[] = {
    {SERVICE_RESOURCES, PHASE_BEFORE_NETWORK, 2, 2, RELEASE_LAST},
    {SERVICE_HTTP_REQUESTS, PHASE_BEFORE_NETWORK, 3, 5, RELEASE_BEFORE_TRANSPORT},
    {SERVICE_REMOTE_CONSOLE, PHASE_BEFORE_NETWORK, 0, 1, RELEASE_BEFORE_TRANSPORT},
    {SERVICE_LISTING, PHASE_AFTER_NETWORK, 4, 0, RELEASE_BEFORE_TRANSPORT},
    {SERVICE_ELEMENTS, PHASE_AFTER_NETWORK, 5, 4, RELEASE_BEFORE_CLIENTS},
    {SERVICE_HTTP_SERVER, PHASE_AFTER_NETWORK, 1, 3, RELEASE_BEFORE_TRANSPORT},
};

constexpr bool DeclaresEverySlotOnce()
{
    if (std::size(g_rgPlaces) != SERVICE_SLOT_COUNT)
        return false;
    for (size_t i = 0; i < std::size(g_rgPlaces); ++i)
    {
        if (g_rgPlaces[i].m_Slot != i || g_rgPlaces[i].m_ucStartRank >= SERVICE_SLOT_COUNT
            || g_rgPlaces[i].m_ucStopRank >= SERVICE_SLOT_COUNT)
            return false;
    }
    return true;
}
static_assert(DeclaresEverySlotOnce(), "every service kind has one row, in frame order");

// The slots sorted by one of the ranks.
template <typename Rank>
std::array<eServiceSlot, SERVICE_SLOT_COUNT> OrderBy(Rank rank)
{
    std::array<eServiceSlot, SERVICE_SLOT_COUNT> order;
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = g_rgPlaces[i].m_Slot;
    std::stable_sort(order.begin(), order.end(),
        [rank](eServiceSlot a, eServiceSlot b) { return rank(g_rgPlaces[a]) < rank(g_rgPlaces[b]); });
    return order;
}

} // namespace

CFrameServices::~CFrameServices()
{
    StopAll();
}

bool CFrameServices::Plug(eServiceSlot slot, std::unique_ptr<IFrameService> pService)
{
    if (slot >= SERVICE_SLOT_COUNT || !pService || m_rgpServices[slot])
        return false;
    m_rgpServices[slot] = std::move(pService);
    m_rgbStopped[slot] = false;
    return true;
}

IFrameService* CFrameServices::Get(eServiceSlot slot) const
{
    return slot < SERVICE_SLOT_COUNT ? m_rgpServices[slot].get() : nullptr;
}

bool CFrameServices::StartAll()
{
    for (eServiceSlot slot : OrderBy([](const tServicePlace& place) { return place.m_ucStartRank; }))
    {
        if (m_rgpServices[slot] && !m_rgpServices[slot]->Start())
            return false;
    }
    return true;
}

void CFrameServices::Process(eFramePhase phase, const FrameTimeInfo& info)
{
    for (const tServicePlace& place : g_rgPlaces)
    {
        if (place.m_Phase == phase && m_rgpServices[place.m_Slot])
            m_rgpServices[place.m_Slot]->Process(info);
    }
}

void CFrameServices::StopAll()
{
    for (eServiceSlot slot : OrderBy([](const tServicePlace& place) { return place.m_ucStopRank; }))
        Stop(slot);
}

void CFrameServices::Stop(eServiceSlot slot)
{
    if (!m_rgpServices[slot] || m_rgbStopped[slot])
        return;
    m_rgbStopped[slot] = true;
    m_rgpServices[slot]->Stop();
}

void CFrameServices::Release(eReleaseStage stage)
{
    for (const tServicePlace& place : g_rgPlaces)
    {
        if (place.m_Release != stage)
            continue;
        Stop(place.m_Slot);
        m_rgpServices[place.m_Slot].reset();
    }
}
