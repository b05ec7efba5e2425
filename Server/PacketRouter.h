// Where a received packet goes: each subsystem registers a handler for the packet ids it owns,
// with the gate that says who may send it, and the router applies the gates in one place.
// Main thread only; handlers run during the network events of the frame.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Network/NetSystem.h"

namespace Corvane3D {
class CNetMachine;
class Stream;
}

// Who may send a packet id. Anything else from that sender is dropped unread.
enum ePacketGate : uint8_t
{
    GATE_CONNECTING, // only a connection without a client: the join request
    GATE_ADMITTED,   // any client that passed admission
    GATE_JOINED,     // only a client that completed its join (packet 3)
};

// One received packet as the handler sees it: the stream stands just after the header.
struct tRoutedPacket
{
    Corvane3D::tConnection m_Connection;
    // Null only for GATE_CONNECTING; otherwise held for the handler's whole run.
    Corvane3D::CNetMachine* m_pClient;
    uint32_t m_uiId;
    Corvane3D::Stream* m_pStream;
};

class CPacketRouter
{
public:
    using Handler = std::function<void(const tRoutedPacket& packet)>;
    // Sees every packet before any gate, with its sender's client or null; true drops it.
    using PreGateHook = std::function<bool(uint32_t id, Corvane3D::CNetMachine* pClient)>;
    // Connections that are being closed: whatever they still send is not looked at.
    using ClosingTest = std::function<bool(const Corvane3D::tConnection& connection)>;

    // One handler per id; false (and nothing changes) when the id is taken already.
    bool Register(uint32_t id, ePacketGate gate, Handler handler);
    void Unregister(uint32_t id);
    bool IsRegistered(uint32_t id) const;

    void SetPreGateHook(PreGateHook hook) { m_PreGateHook = std::move(hook); }
    void SetClosingTest(ClosingTest test) { m_ClosingTest = std::move(test); }

    // Runs the hook, the gates and the handler for one packet; unknown ids are dropped.
    void Route(const Corvane3D::tConnection& connection, Corvane3D::CNetMachine* pClient, uint32_t id,
        Corvane3D::Stream* pStream) const;

private:
    struct tRoute
    {
        ePacketGate m_Gate = GATE_ADMITTED;
        Handler m_Handler;
    };

    bool PassesGate(const tRoute& route, const Corvane3D::tConnection& connection,
        const Corvane3D::CNetMachine* pClient) const;

    // Indexed by packet id: ids are small, and a look-up is one bounds test.
    std::vector<tRoute> m_Routes;
    PreGateHook m_PreGateHook;
    ClosingTest m_ClosingTest;
};
