// The game server's resource manager: owns the scripting host with its engines, runs in the
// frame loop's resources slot, raises the server's events and stops every resource at shutdown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FrameServices.h"
#include "ServerEvents.h"
#include "Scripting/ResourceMgr.h"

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

private:
    void CreateEngines();
    // An engine asks for a resource to stop while scripts may be on the stack: it stops at
    // the next frame.
    void StopLater(Corvane3D::CScriptEnvironment* pEnvironment);
    void StopPendingResources();

    CServerEvents m_ServerEvents;
    std::vector<std::string> m_PendingStops;
};
