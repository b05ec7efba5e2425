// Load program for the transport: a hosting network system whose "main loop" runs as the
// server's does (update, then sleep 5 ms) echoes every packet back to its sender, while many
// client-mode systems send timestamped packets. Reports packets per second through the
// network thread and the round-trip latency distribution, which includes the 5 ms polling of
// the network threads and of the main loop on both sides.
//
//   bench_TransportLoad [peers] [seconds] [packets-per-peer-per-second]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Engine/OS.h"
#include "Engine/Stream.h"
#include "LoadStatistics.h"
#include "Network/ENetSystem.h"

using namespace Corvane3D;
using Clock = std::chrono::steady_clock;

namespace {

uint16_t FreePort()
{
    return static_cast<uint16_t>(30000 + (getpid() % 20000));
}

class CEchoServer : public CNetCompatibilityShim
{
public:
    void ProcessPacket(const tPeerInfo& peer, uint32_t packetId, Stream* pStream) override
    {
        uint64_t stamp = 0;
        if (!pStream->ReadUInt64(stamp))
            return;
        Packet echo(packetId);
        echo.WriteUInt64(stamp);
        GetNetSystem()->SendPacket(peer.m_Connection, &echo, PRIORITY_LOW, PACKET_RELIABLE, 1);
        ++m_Echoed;
    }
    std::atomic<uint64_t> m_Echoed{0};
};

class CLoadClient : public CNetCompatibilityShim
{
public:
    CLoadClient() { m_bClientMode = true; }
    bool OnPlayerConnect(const tConnection&) override
    {
        m_bConnected = true;
        return true;
    }
    void ProcessPacket(const tPeerInfo&, uint32_t, Stream* pStream) override
    {
        uint64_t stamp = 0;
        if (!pStream->ReadUInt64(stamp))
            return;
        uint64_t now = static_cast<uint64_t>(Clock::now().time_since_epoch().count());
        m_Latencies.push_back(static_cast<double>(now - stamp) / 1e6);
    }
    CENetSystem* System() { return static_cast<CENetSystem*>(GetNetSystem()); }
    bool m_bConnected = false;
    std::vector<double> m_Latencies;
};

} // namespace

int main(int argc, char** argv)
{
    int peers = argc > 1 ? std::atoi(argv[1]) : 50;
    double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    int rate = argc > 3 ? std::atoi(argv[3]) : 60;
    uint16_t port = FreePort();

    CEchoServer server;
    auto* pHost = new CENetSystem(&server);
    server.SetNetSystem(pHost);
    if (!pHost->Host("127.0.0.1", port))
    {
        std::fprintf(stderr, "cannot host on port %u\n", port);
        return 1;
    }
    std::atomic<bool> bStop{false};
    std::thread mainLoop([&] {
        while (!bStop)
        {
            pHost->Update();
            OS::SleepMilliseconds(5);
        }
    });

    std::vector<std::unique_ptr<CLoadClient>> clients;
    for (int i = 0; i < peers; ++i)
    {
        auto pClient = std::make_unique<CLoadClient>();
        auto* pSystem = new CENetSystem(pClient.get());
        pClient->SetNetSystem(pSystem);
        pSystem->Connect("127.0.0.1", port);
        clients.push_back(std::move(pClient));
    }
    auto connectDeadline = Clock::now() + std::chrono::seconds(10);
    size_t connected = 0;
    while (connected < clients.size() && Clock::now() < connectDeadline)
    {
        connected = 0;
        for (auto& pClient : clients)
        {
            pClient->System()->Update();
            connected += pClient->m_bConnected ? 1 : 0;
        }
        OS::SleepMilliseconds(5);
    }
    std::printf("peers connected: %zu of %d\n", connected, peers);

    // Each client sends at the given rate from this one driver thread, pumping as it goes.
    uint64_t sent = 0;
    auto start = Clock::now();
    auto end = start + std::chrono::duration<double>(seconds);
    auto interval = std::chrono::duration<double>(1.0 / rate);
    auto next = start;
    while (Clock::now() < end)
    {
        if (Clock::now() >= next)
        {
            for (auto& pClient : clients)
            {
                Packet packet(100);
                packet.WriteUInt64(static_cast<uint64_t>(Clock::now().time_since_epoch().count()));
                pClient->System()->SendPacket(pClient->System()->GetServerConnection(), &packet, PRIORITY_LOW, PACKET_RELIABLE, 1);
                ++sent;
            }
            next += std::chrono::duration_cast<Clock::duration>(interval);
        }
        for (auto& pClient : clients)
            pClient->System()->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Drain what is in flight.
    auto drainEnd = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < drainEnd)
    {
        for (auto& pClient : clients)
            pClient->System()->Update();
        OS::SleepMilliseconds(2);
    }
    double elapsed = std::chrono::duration<double>(end - start).count();
    std::vector<double> latencies;
    for (auto& pClient : clients)
        latencies.insert(latencies.end(), pClient->m_Latencies.begin(), pClient->m_Latencies.end());

    std::printf("sent %llu packets, echoed %llu, received %zu\n", static_cast<unsigned long long>(sent),
        static_cast<unsigned long long>(server.m_Echoed.load()), latencies.size());
    std::printf("throughput: %.0f packets/s into the server, %.0f packets/s back out\n",
        static_cast<double>(server.m_Echoed.load()) / elapsed, static_cast<double>(latencies.size()) / elapsed);
    std::printf("round trip (client thread, server thread, server loop, and back): median %.2f ms, p99 %.2f ms\n",
        Percentile(latencies, 0.5), Percentile(latencies, 0.99));

    bStop = true;
    mainLoop.join();
    clients.clear();
    return 0;
}
