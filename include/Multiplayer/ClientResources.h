// The client half of every started resource as the joined clients learn it: the records sent
// when a client joins (packet 9), the console's starts, stops and restarts announced to the
// joined clients (packets 9 and 10), and the catalog of published client files that the HTTP
// server answers from. Main thread only, except the catalog, which is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>

#include "Multiplayer/ClientFileCatalog.h"

namespace Corvane3D {

class CNetMachine;
class Packet;
class CNetMachines;
class CResource;
class CResourceMgr;

class CClientResources
{
public:
    CClientResources(CResourceMgr& manager, CNetMachines& machines);

    // Join completion: packet 9 with the record of every started resource, in manager order.
    void SendStartedResources(CNetMachine* pClient);
    // After a console start, stop or restart: packet 9 with the record of a started resource,
    // or packet 10 with the name key of a stopped one, to every joined client. A resource the
    // clients already hold is withdrawn first, so a restart replaces it instead of doubling it.
    void AnnounceState(CResource* pResource);
    // After a resource scan: a new snapshot of every loaded resource's published files.
    void PublishCatalog();

    // Shared with the HTTP server, which may outlive this object during shutdown.
    const std::shared_ptr<CClientFileCatalog>& GetCatalog() const { return m_pCatalog; }

private:
    void SendToJoined(Packet* pPacket);
    void SendStopped(uint32_t uiKey);

    CResourceMgr& m_Manager;
    CNetMachines& m_Machines;
    std::shared_ptr<CClientFileCatalog> m_pCatalog;
    // Name keys of the resources whose records joined clients were given and not withdrawn.
    std::unordered_set<uint32_t> m_Announced;
};

} // namespace Corvane3D
