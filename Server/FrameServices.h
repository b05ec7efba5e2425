// The server's frame-loop services: subsystems that live for the whole run, are polled once per
// frame on the main thread and are started, stopped and released in fixed orders. Each service
// kind has one row in one table (FrameServices.cpp) that declares its frame phase and its places
// in start-up, shutdown and release; the server's start-up, frame and shutdown follow it.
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
    // Main thread, once per frame with the frame lock held, in the service's phase; must not
    // block.
    virtual void Process(const FrameTimeInfo& info) {}
    // Shutdown, main thread, before any client or the transport is released: stops the
    // service's threads and listeners. Called once, also when Start was not called or failed.
    virtual void Stop() {}
};

// The service kinds, in frame order.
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

// Where in the frame a service is polled.
enum eFramePhase : uint8_t
{
    PHASE_BEFORE_NETWORK, // before the quit test and the network events of the frame
    PHASE_AFTER_NETWORK,  // after the network events, before OnProcess
};

// When shutdown destroys a service, after every service was stopped.
enum eReleaseStage : uint8_t
{
    RELEASE_BEFORE_CLIENTS,   // before the client slots are emptied
    RELEASE_BEFORE_TRANSPORT, // after the clients, before the transport
    RELEASE_LAST,             // after the transport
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

    // Starts the plugged services in start-up order; stops at the first failure.
    bool StartAll();
    // Polls the plugged services of one phase, in frame order.
    void Process(eFramePhase phase, const FrameTimeInfo& info);
    // Stops every plugged service once, in shutdown order.
    void StopAll();
    // Destroys the services of one stage (stopping them first if needed), in table order.
    void Release(eReleaseStage stage);

private:
    void Stop(eServiceSlot slot);

    std::unique_ptr<IFrameService> m_rgpServices[SERVICE_SLOT_COUNT];
    bool m_rgbStopped[SERVICE_SLOT_COUNT] = {};
};
