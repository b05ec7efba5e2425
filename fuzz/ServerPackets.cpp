// Drives the server's packet handling with arbitrary packets from admitted and unadmitted
// peers, and the same bytes through the transport's header check and the query handler.
#include <cstdint>
#include <cstring>
#include <vector>

#include "InProcessServer.h"
#include "TestClient/TestClient.h"
#include "Engine/Context.h"

using namespace Corvane3D;

namespace {

std::vector<uint8_t> ConnectRequest(const char* szName)
{
    tTestClientOptions options;
    options.m_Name = szName;
    return FramePacket(PACKET_CONNECT, BuildConnectPayload(options));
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
    // The raw bytes as a datagram: the header check and the query protocol.
    server.PacketEvent(CFakeNetSystem::MakeConnection(1), size, data);
    std::vector<uint8_t> answer;
    server.GetQueryHandler().BuildAnswer(data, size, answer);
    if (answer.size() > 1400)
        __builtin_trap();
    return 0;
}
