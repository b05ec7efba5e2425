// Load program for admission: starts the real server binary in a temporary folder, connects
// many clients at once (one client host, one thread, a peer each) and measures the time from the transport connect to packet 15
// (join complete) and the server's CPU time per join.
//
//   bench_JoinLoad [clients]     (SERVER_BINARY in the environment picks another build)
#include <chrono>
#include <cstring>
#include <enet/enet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "LoadStatistics.h"
#include "TestClient/TestClient.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    int count = argc > 1 ? std::atoi(argv[1]) : 100;
    uint16_t port = static_cast<uint16_t>(30000 + (getpid() % 20000));
    fs::path folder = fs::temp_directory_path() / ("join-load-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const char* szBinary = std::getenv("SERVER_BINARY");
    fs::copy_file(szBinary ? szBinary : SERVER_BINARY, folder / "Server", fs::copy_options::overwrite_existing);
    // Every client comes from one address, so the limit of connections waiting for admission
    // per address is raised to let them all in at once.
    std::ofstream(folder / "server.xml") << "<server><game>gta:sa</game><bindip>127.0.0.1</bindip><port>" << port
                                         << "</port><maxplayers>127</maxplayers><httpserver>false</httpserver>"
                                            "<maxconnectingperaddress>200</maxconnectingperaddress></server>";

    pid_t pid = fork();
    if (pid == 0)
    {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        freopen("/dev/null", "w", stdout);
        execl("./Server", "./Server", "-noinput", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double cpuBefore = ProcessCpuSeconds(pid);
    double ownCpuBefore = ProcessCpuSeconds(getpid());

    // One client host with a peer per joining client, serviced by this thread alone: a hundred
    // client systems with a network thread each measured the machine's scheduler, not the server.
    ENetHost* pHost = enet_host_create(nullptr, static_cast<size_t>(count), 0, 0, 0);
    if (!pHost)
        return 1;
    enet_host_compress_with_range_coder(pHost);
    ENetAddress server{};
    enet_address_set_host(&server, "127.0.0.1");
    server.port = port;
    std::vector<Clock::time_point> started(static_cast<size_t>(count));
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
    {
        started[static_cast<size_t>(i)] = Clock::now();
        ENetPeer* pPeer = enet_host_connect(pHost, &server, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0);
        pPeer->data = reinterpret_cast<void*>(static_cast<intptr_t>(i));
    }
    auto send = [](ENetPeer* pPeer, const std::vector<uint8_t>& bytes) {
        enet_peer_send(pPeer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    };
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (static_cast<int>(times.size()) < count && Clock::now() < deadline)
    {
        ENetEvent event;
        if (enet_host_service(pHost, &event, 1) <= 0)
            continue;
        size_t index = static_cast<size_t>(reinterpret_cast<intptr_t>(event.peer->data));
        if (event.type == ENET_EVENT_TYPE_CONNECT)
        {
            tTestClientOptions options;
            options.m_Name = "Load" + std::to_string(index);
            send(event.peer, FramePacket(1, BuildConnectPayload(options)));
        }
        if (event.type != ENET_EVENT_TYPE_RECEIVE)
            continue;
        uint32_t id = 0;
        if (event.packet->dataLength >= 8)
            std::memcpy(&id, event.packet->data + 4, 4);
        enet_packet_destroy(event.packet);
        if (id == 20) // the client table: the client says it has joined
            send(event.peer, FramePacket(3));
        else if (id == 15) // join complete
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started[index]).count());
    }
    double cpuAfter = ProcessCpuSeconds(pid);
    int joined = static_cast<int>(times.size());

    std::printf("%d of %d clients joined\n", joined, count);
    std::printf("connect to join complete: median %.1f ms, p99 %.1f ms\n", Percentile(times, 0.5), Percentile(times, 0.99));
    std::printf("server CPU: %.2f ms per join (%.3f s for %d joins, including the idle frame loop); "
                "this program's clients: %.3f s\n",
        joined ? (cpuAfter - cpuBefore) * 1000.0 / joined : 0.0, cpuAfter - cpuBefore, joined,
        ProcessCpuSeconds(getpid()) - ownCpuBefore);

    for (size_t i = 0; i < pHost->peerCount; ++i)
        enet_peer_disconnect(&pHost->peers[i], 6);
    enet_host_flush(pHost);
    enet_host_destroy(pHost);
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    fs::remove_all(folder);
    return joined == count ? 0 : 1;
}
