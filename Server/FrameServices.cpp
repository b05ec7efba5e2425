#include "FrameServices.h"

#include <iterator>

namespace {

const eServiceSlot g_rgStartOrder[] = {SERVICE_REMOTE_CONSOLE, SERVICE_HTTP_SERVER, SERVICE_RESOURCES,
    SERVICE_HTTP_REQUESTS, SERVICE_LISTING, SERVICE_ELEMENTS};
const eServiceSlot g_rgStopOrder[] = {SERVICE_LISTING, SERVICE_REMOTE_CONSOLE, SERVICE_RESOURCES,
    SERVICE_HTTP_SERVER, SERVICE_ELEMENTS, SERVICE_HTTP_REQUESTS};
static_assert(std::size(g_rgStartOrder) == SERVICE_SLOT_COUNT && std::size(g_rgStopOrder) == SERVICE_SLOT_COUNT,
    "every slot has its place in start-up and shutdown");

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
    for (eServiceSlot slot : g_rgStartOrder)
    {
        if (m_rgpServices[slot] && !m_rgpServices[slot]->Start())
            return false;
    }
    return true;
}

void CFrameServices::ProcessBeforeNetwork(const FrameTimeInfo& info)
{
    for (int slot = 0; slot < SERVICE_LISTING; ++slot)
    {
        if (m_rgpServices[slot])
            m_rgpServices[slot]->Process(info);
    }
}

void CFrameServices::ProcessAfterNetwork(const FrameTimeInfo& info)
{
    for (int slot = SERVICE_LISTING; slot < SERVICE_SLOT_COUNT; ++slot)
    {
        if (m_rgpServices[slot])
            m_rgpServices[slot]->Process(info);
    }
}

void CFrameServices::StopAll()
{
    for (eServiceSlot slot : g_rgStopOrder)
        Stop(slot);
}

void CFrameServices::Stop(eServiceSlot slot)
{
    if (!m_rgpServices[slot] || m_rgbStopped[slot])
        return;
    m_rgbStopped[slot] = true;
    m_rgpServices[slot]->Stop();
}

void CFrameServices::Release(eServiceSlot slot)
{
    if (slot >= SERVICE_SLOT_COUNT)
        return;
    Stop(slot);
    m_rgpServices[slot].reset();
}
