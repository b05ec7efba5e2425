// The game server's resource manager: owns the scripting host with its engines, runs in the
// frame loop's resources slot, raises the server's events and stops every resource at shutdown.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FrameServices.h"
#include "ServerEvents.h"
#include "ServerListeners.h"
#include "Multiplayer/ClientResources.h"
#include "Multiplayer/NetworkEvents.h"
#include "Scripting/ResourceMgr.h"

class CPacketRouter;
namespace Corvane3D {
class CNetMachine;
class CNetMachines;
class Stream;
}

class CServerResourceMgr : public Corvane3D::CResourceMgr, public IFrameService
{
public:
    // Registers the resource commands on pCommands and creates the engines that were built in,
    // in the order Lua, SpiderMonkey, Squirrel; an engine that cannot start is left out.
    // Network events and client records go to the clients of the machine table.
    CServerResourceMgr(Corvane3D::CCommandHandlers* pCommands, Corvane3D::CNetMachines& machines);
    ~CServerResourceMgr() override;

    // Start-up, before the resource scan: every engine defines the registry's classes; logs
    // "Unable to define all classes" and returns false when one cannot.
    bool DefineClasses();
    // Starts each named resource in order and logs the summary line.
    void StartResources(const std::vector<std::string>& names);

    // Each frame, before the network: script timers.
    void Process(const FrameTimeInfo& info) override;
    // Shutdown: every resource stops while the server still exists.
    void Stop() override;

    // Console starts, stops and restarts are announced to the joined clients.
    void RefreshResourceState(Corvane3D::CResource* pResource) override;
    // Republishes the catalog of client files the HTTP server answers from.
    void OnResourcesRefreshed() override;

    CServerEvents& GetServerEvents() { return m_ServerEvents; }
    Corvane3D::CNetworkEvents& GetNetworkEvents() { return m_NetworkEvents; }
    Corvane3D::CClientResources& GetClientResources() { return m_ClientResources; }
    // Key events (packet 29) go to the key binds of every resource, network events (packet 11)
    // to the network handlers.
    void RegisterPackets(CPacketRouter& router);
    // Where resources starting and stopping are told; null tells nobody.
    void SetListeners(CServerListeners* pListeners) { m_pListeners = pListeners; }
    void OnResourceStarted(Corvane3D::CResource* pResource) override;
    void OnResourceStopped(Corvane3D::CResource* pResource) override;

    // Called when a resource stops (also after a failed start) to remove the elements it made.
    void SetElementRemover(std::function<void(Corvane3D::CResource*)> remover) { m_ElementRemover = std::move(remover); }
    // A stopping resource loses its elements and its network handlers.
    void RemoveThingsAssociatedWithResource(Corvane3D::CResource* pResource) override;
    // Called for each map of a starting resource to make the map's elements; false fails the start.
    void SetMapLoader(std::function<bool(Corvane3D::CElementChunk*, Corvane3D::CResource*)> loader)
    {
        m_MapLoader = std::move(loader);
    }
    // Without a map loader (no game elements) a map places nothing.
    bool LoadMap(Corvane3D::CElementChunk* pRoot, Corvane3D::CResource* pResource) override;

private:
    void CreateEngines();
    // An engine asks for a resource to stop while scripts may be on the stack: it stops at
    // the next frame.
    void StopLater(Corvane3D::CScriptEnvironment* pEnvironment);
    void StopPendingResources();
    void HandleKey(Corvane3D::CNetMachine* pClient, Corvane3D::Stream* pStream);

    CServerEvents m_ServerEvents;
    std::function<void(Corvane3D::CResource*)> m_ElementRemover;
    std::function<bool(Corvane3D::CElementChunk*, Corvane3D::CResource*)> m_MapLoader;
    std::vector<std::string> m_PendingStops;
    Corvane3D::CNetworkEvents m_NetworkEvents;
    Corvane3D::CClientResources m_ClientResources;
    // Where the key packet is registered: the handler must not outlive this manager.
    CPacketRouter* m_pRouter = nullptr;
    CServerListeners* m_pListeners = nullptr;
};
