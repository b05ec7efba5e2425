// The game server's resource manager: owns the scripting host with its engines, runs in the
// frame loop's resources slot, raises the server's events and stops every resource at shutdown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FrameServices.h"
#include "ServerEvents.h"
#include "ServerListeners.h"
#include "Scripting/ResourceMgr.h"

class CPacketRouter;
namespace Corvane3D {
class CNetMachine;
class Stream;
}

class CServerResourceMgr : public Corvane3D::CResourceMgr, public IFrameService
{
public:
    // Registers the resource commands on pCommands and creates the engines that were built in,
    // in the order Lua, SpiderMonkey, Squirrel; an engine that cannot start is left out.
    CServerResourceMgr(Corvane3D::CCommandHandlers* pCommands);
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

    CServerEvents& GetServerEvents() { return m_ServerEvents; }
    // Key events (packet 29) go to the key binds of every resource.
    void RegisterPackets(CPacketRouter& router);
    // Where resources starting and stopping are told; null tells nobody.
    void SetListeners(CServerListeners* pListeners) { m_pListeners = pListeners; }
    void OnResourceStarted(Corvane3D::CResource* pResource) override;
    void OnResourceStopped(Corvane3D::CResource* pResource) override;

private:
    void CreateEngines();
    // An engine asks for a resource to stop while scripts may be on the stack: it stops at
    // the next frame.
    void StopLater(Corvane3D::CScriptEnvironment* pEnvironment);
    void StopPendingResources();
    void HandleKey(Corvane3D::CNetMachine* pClient, Corvane3D::Stream* pStream);

    CServerEvents m_ServerEvents;
    std::vector<std::string> m_PendingStops;
    // Where the key packet is registered: the handler must not outlive this manager.
    CPacketRouter* m_pRouter = nullptr;
    CServerListeners* m_pListeners = nullptr;
};
