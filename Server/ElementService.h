// The element manager in the frame loop: per pass it streams elements to every joined client,
// relays synchronisation (interval method, or replay answers) and assigns syncers; and it
// handles the clients' element packets (sync uploads, elements gone, syncer requests) and the
// element steps of a client's departure. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "FrameServices.h"
#include "ServerSettings.h"
#include "Multiplayer/NetObjectMgr.h"

namespace Corvane3D {
class CDefineHandlers;
class CEventHandlers;
class CNetCompatibilityShim;
class CNetMachine;
class CNetMachines;
class CScripting;
class Stream;
}

class CPacketRouter;

class CElementService : public IFrameService
{
public:
    // The streaming, synchronisation and syncer passes run at most once in this interval (200
    // a second), however often traffic wakes the loop.
    static constexpr uint64_t PASS_INTERVAL_MS = 5;

    // Registers the element events, the script classes and functions and the element defines.
    CElementService(Corvane3D::CScripting* pScripting, Corvane3D::CEventHandlers* pEvents,
        Corvane3D::CNetCompatibilityShim& network, Corvane3D::CNetMachines& machines, const tServerSettings& settings);
    // Destroys every element, telling every client.
    ~CElementService() override;

    // Main thread, once per frame after the network events: one pass when the rate allows.
    void Process(const FrameTimeInfo& info) override;
    // One pass now: streaming for each joined client, synchronisation, syncer assignment.
    void RunPass();

    // A client takes its place: it becomes a script Client of this manager.
    void AdoptMachine(Corvane3D::CNetMachine* pClient);
    // A client is leaving: it syncs nothing any more, its slot's state returns to the defaults
    // for the next client in it, and its player goes.
    void OnClientLeaving(Corvane3D::CNetMachine* pClient);

    // Packets 4, 13 and 33, from joined clients only.
    void RegisterPackets(CPacketRouter& router);

    // ---- packets of clients; each takes the sender and the payload ----
    void HandleSync(Corvane3D::CNetMachine* pClient, Corvane3D::Stream* pStream);
    void HandleElementsGone(Corvane3D::CNetMachine* pClient, Corvane3D::Stream* pStream);
    void HandleSyncerRequest(Corvane3D::CNetMachine* pClient, Corvane3D::Stream* pStream);

    Corvane3D::CNetObjectMgr& GetManager() { return m_Manager; }

private:
    void ApplySyncRecord(Corvane3D::CNetMachine* pClient, Corvane3D::Stream* pStream, int64_t start, uint16_t size);

    Corvane3D::CNetObjectMgr m_Manager;
    Corvane3D::CNetMachines& m_Machines;
    const tServerSettings& m_Settings;
    uint64_t m_LastPassMs = 0;
    bool m_bPassed = false;
    // Replay answers wait for the next pass, so a flood of uploads costs one answer per pass.
    bool m_rgbReplayPending[256] = {};
};
