#include "Multiplayer/ClientResources.h"

#include "Engine/CRC32.h"
#include "Engine/Context.h"
#include "Multiplayer/NetMachine.h"
#include "Network/Packet.h"
#include "Network/Protocol.h"
#include "Scripting/ResourceMgr.h"

namespace Corvane3D {

CClientResources::CClientResources(CResourceMgr& manager, CNetMachines& machines)
    : m_Manager(manager), m_Machines(machines), m_pCatalog(std::make_shared<CClientFileCatalog>())
{
}

void CClientResources::SendStartedResources(CNetMachine* pClient)
{
    Packet packet(PACKET_RESOURCES);
    uint32_t count = 0;
    for (const Strong<CResource>& pResource : m_Manager.GetResources())
        count += pResource->IsStarted() ? 1 : 0;
    packet.WriteUInt32(count);
    for (const Strong<CResource>& pResource : m_Manager.GetResources())
    {
        if (!pResource->IsStarted())
            continue;
        // A record cut short would shift every record after it: better no list than a wrong one.
        if (!pResource->WriteClientInfo(&packet))
        {
            m_Manager.GetContext()->LogError("Failed to write the resource list for %s", pClient->m_szName);
            return;
        }
        m_Announced.insert(NameKey(pResource->GetName()));
    }
    if (!pClient->SendPacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_RESOURCES))
        m_Manager.GetContext()->LogError("Failed to send the resource list to %s", pClient->m_szName);
}

void CClientResources::AnnounceState(CResource* pResource)
{
    uint32_t uiKey = NameKey(pResource->GetName());
    if (m_Announced.count(uiKey))
        SendStopped(uiKey);
    if (!pResource->IsStarted())
        return;
    Packet packet(PACKET_RESOURCES);
    packet.WriteUInt32(1);
    if (!pResource->WriteClientInfo(&packet))
    {
        m_Manager.GetContext()->LogError("Failed to write the client record of resource %s", pResource->GetName());
        return;
    }
    SendToJoined(&packet);
    m_Announced.insert(uiKey);
}

void CClientResources::SendStopped(uint32_t uiKey)
{
    Packet packet(PACKET_RESOURCE_STOPPED);
    packet.WriteUInt32(uiKey);
    SendToJoined(&packet);
    m_Announced.erase(uiKey);
}

// Clients still joining get the whole list when they complete the join.
void CClientResources::SendToJoined(Packet* pPacket)
{
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pClient = m_Machines.Get(i);
        if (pClient && pClient->m_bJoined && !pClient->m_bConsole)
            pClient->SendPacket(pPacket, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_RESOURCES);
    }
}

void CClientResources::PublishCatalog()
{
    auto pSnapshot = std::make_shared<CClientFileSnapshot>();
    for (const Strong<CResource>& pResource : m_Manager.GetResources())
    {
        for (const tResourceFile& file : pResource->GetClientFiles())
            pSnapshot->Add(pResource->GetName(), file.m_szHash);
    }
    m_pCatalog->Publish(std::move(pSnapshot));
}

} // namespace Corvane3D
