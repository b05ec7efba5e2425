// Drives the server's packet handling with arbitrary packets from admitted and unadmitted
// peers, and the same bytes through the transport's header check and the query handler.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ElementService.h"
#include "InProcessServer.h"
#include "TestClient/TestClient.h"
#include "TestElement.h"
#include "Engine/Context.h"

using namespace Corvane3D;

namespace {

std::vector<uint8_t> ConnectRequest(const char* szName)
{
    tTestClientOptions options;
    options.m_Name = szName;
    return FramePacket(PACKET_CONNECT, BuildConnectPayload(options));
}

// A small world for the element packets (sync uploads, elements gone, syncer requests): a
// player for Alpha, an element it syncs, one that must exist for its syncer, a child, and an
// element nobody syncs. Their ids are 0 to 4, so random ids hit them often.
void BuildWorld(CInProcessServer& server)
{
    CNetObjectMgr& elements = server.GetElements()->GetManager();
    CNetMachine* pAlpha = server.GetMachines().Get(0);
    std::vector<CTestElement*> made;
    for (int32_t i = 0; i < 5; ++i)
    {
        Strong<CTestElement> pElement = Strong<CTestElement>::Adopt(new CTestElement(&elements, {i * 60.0f, 0, 0}));
        elements.RegisterNetObject(pElement.Get());
        made.push_back(pElement.Get());
    }
    made[0]->SetSyncer(pAlpha, true);
    pAlpha->SetPlayer(made[0]);
    made[1]->SetSyncer(pAlpha, false);
    made[2]->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER | NETOBJECT_TRANSIENT, true);
    made[2]->SetSyncer(pAlpha, false);
    made[3]->SetParent(made[1]);
    server.GetElements()->RunPass();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Context* pContext = [] {
        auto* p = new Context();
        p->MakeCurrent();
        return p;
    }();
    (void)pContext;
    // Quiet: the handlers log refusals and chat, which would flood the fuzzer's output.
    static FILE* pNull = freopen("/dev/null", "w", stdout);
    (void)pNull;

    CInProcessServer server(3);
    // Two admitted peers (one joined), two that never asked.
    server.Receive(0, ConnectRequest("Alpha"));
    server.Receive(1, ConnectRequest("Beta"));
    server.Receive(0, FramePacket(PACKET_JOINED));
    BuildWorld(server);

    // The input is a series of records: peer byte, id byte, length byte, payload.
    size_t position = 0;
    while (position + 3 <= size)
    {
        tConnection connection = CFakeNetSystem::MakeConnection(data[position] % 4);
        uint8_t id = data[position + 1];
        size_t length = std::min<size_t>(data[position + 2], size - position - 3);
        Packet packet(id);
        packet.Write(data + position + 3, length);
        server.PacketEvent(connection, static_cast<size_t>(packet.GetLength()), packet.GetData());
        position += 3 + length;
    }
    // Streaming, synchronisation and syncers over whatever the packets left.
    server.GetElements()->RunPass();
    // The raw bytes as a datagram: the header check and the query protocol.
    server.PacketEvent(CFakeNetSystem::MakeConnection(1), size, data);
    std::vector<uint8_t> answer;
    server.GetQueryHandler().BuildAnswer(data, size, answer);
    if (answer.size() > 1400)
        __builtin_trap();
    return 0;
}
