// Drives the server's packet handling with arbitrary packets from admitted and unadmitted
// peers, and the same bytes through the transport's header check and the query handler.
#include <cstdint>
#include <cstring>
#include <vector>

#include "GTAServer.h"
#include "TestClient/FakeNetSystem.h"
#include "Engine/Context.h"

using namespace Corvane3D;

namespace {

class CFuzzServer : public CGTAServer
{
public:
    CFuzzServer()
    {
        m_Settings.m_iGame = 3;
        m_Settings.m_iMaxPlayers = 3;
        m_pFake = new CFakeNetSystem();
        SetNetSystem(m_pFake);
        CreateConsoleClient();
    }
    CFakeNetSystem* m_pFake;
};

std::vector<uint8_t> ConnectRequest(const char* szName)
{
    Packet packet(1);
    packet.WriteUInt32(28);
    for (uint32_t part : {1u, 0u, 0u, 0u})
        packet.WriteUInt32(part);
    packet.WriteString("", 0);
    packet.WriteUInt16(static_cast<uint16_t>(std::strlen(szName)));
    packet.Write(szName, std::strlen(szName));
    packet.WriteUInt8(3);
    packet.WriteUInt8(0);
    return std::vector<uint8_t>(packet.GetData(), packet.GetData() + packet.GetLength());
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

    CFuzzServer server;
    // Two admitted peers (one joined), two that never asked.
    for (uintptr_t i = 0; i < 2; ++i)
    {
        std::vector<uint8_t> request = ConnectRequest(i == 0 ? "Alpha" : "Beta");
        server.PacketEvent(CFakeNetSystem::MakePeer(i), request.size(), request.data());
    }
    const uint8_t joined[] = {0x02, 0x34, 0x52, 0x54, 3, 0, 0, 0};
    server.PacketEvent(CFakeNetSystem::MakePeer(0), sizeof(joined), joined);

    // The input is a series of records: peer byte, id byte, length byte, payload.
    size_t position = 0;
    while (position + 3 <= size)
    {
        NetPeer* pPeer = CFakeNetSystem::MakePeer(data[position] % 4);
        uint8_t id = data[position + 1];
        size_t length = std::min<size_t>(data[position + 2], size - position - 3);
        Packet packet(id);
        packet.Write(data + position + 3, length);
        server.PacketEvent(pPeer, static_cast<size_t>(packet.GetLength()), packet.GetData());
        position += 3 + length;
    }
    // The raw bytes as a datagram: the header check and the query protocol.
    server.PacketEvent(CFakeNetSystem::MakePeer(1), size, data);
    std::vector<uint8_t> answer;
    server.GetQueryHandler().BuildAnswer(data, size, answer);
    if (answer.size() > 1400)
        __builtin_trap();
    return 0;
}
