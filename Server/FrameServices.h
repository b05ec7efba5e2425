// The server's frame-loop services: subsystems that live for the whole run, are polled once per
// frame on the main thread and are started and stopped in fixed phases. Each plugs in at its
// own named slot, so the server's start-up, frame and shutdown order stays in one place.
#pragma once

#include <cstdint>
#include <memory>

#include "FrameTimer.h"

class IFrameService
{
public:
    virtual ~IFrameService() = default;
    // Start-up, main thread, after the transport is listening; false stops start-up (the
    // service logs its own reason). Must not wait on clients.
    virtual bool Start() { return true; }
    // Main thread, once per frame with the frame lock held, at the slot's place in the frame;
    // must not block.
    virtual void Process(const FrameTimeInfo& info) {}
    // Shutdown, main thread, before any client or the transport is released: stops the
    // service's threads and listeners. Called once, also when Start was not called or failed.
    virtual void Stop() {}
};

// The named places, in frame order. The slots before SERVICE_LISTING run before the quit test
// and the network events of the frame; the others after them, before OnProcess.
enum eServiceSlot : uint8_t
{
    SERVICE_RESOURCES,      // resource manager with the scripting host: script timers
    SERVICE_HTTP_REQUESTS,  // outgoing HTTP requests: completions
    SERVICE_REMOTE_CONSOLE, // remote console: connection polling
    SERVICE_LISTING,        // server-listing announcer: one step of its connection
    SERVICE_ELEMENTS,       // element manager: streaming, synchronisation, syncers
    SERVICE_HTTP_SERVER,    // resource HTTP server: works on its own thread
    SERVICE_SLOT_COUNT
};

class CFrameServices
{
public:
    CFrameServices() = default;
    CFrameServices(const CFrameServices&) = delete;
    CFrameServices& operator=(const CFrameServices&) = delete;
    ~CFrameServices();

    // Takes ownership; false (and the service is destroyed) when the slot is taken.
    bool Plug(eServiceSlot slot, std::unique_ptr<IFrameService> pService);
    IFrameService* Get(eServiceSlot slot) const;

    // Starts the plugged services in start-up order (remote console, HTTP server, then the
    // rest in slot order); stops at the first failure.
    bool StartAll();
    void ProcessBeforeNetwork(const FrameTimeInfo& info);
    void ProcessAfterNetwork(const FrameTimeInfo& info);
    // Stops every plugged service once, in shutdown order: listing and remote console stop
    // listening, then resources stop, the HTTP server, the elements, outgoing requests.
    void StopAll();
    // Destroys one service (stopping it first if needed); shutdown releases them one by one.
    void Release(eServiceSlot slot);

private:
    void Stop(eServiceSlot slot);

    std::unique_ptr<IFrameService> m_rgpServices[SERVICE_SLOT_COUNT];
    bool m_rgbStopped[SERVICE_SLOT_COUNT] = {};
};
