// The full house against the real server binary: a resource fills the element table with
// vehicles, objects, pickups and blips and spawns every joining client with spawnPlayer; 254
// clients (one client host, one thread, a peer each) run at running speed and upload their
// player's sync 10 times a second. The frame body is the server's own main-thread CPU time per
// element pass, which it reports on the console command "elementpasses".
#pragma once

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <enet/enet.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "LoadStatistics.h"
#include "Engine/UnlimitedStream.h"
#include "Network/Packet.h"
#include "TestClient/TestClient.h"

namespace FullHouseLive {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int LIVE_PLAYERS = 254;
constexpr float LIVE_MAP_SIZE = 6000.0f;
constexpr float LIVE_RUNNING_SPEED = 7.0f;

const char* const FILL_SCRIPT = R"(
local function spot() return {math.random() * 6000, math.random() * 6000, 0} end
for i = 1, 16384 - 254 do
    local kind = i % 4
    if kind == 0 then gta.createVehicle(400 + i % 200, spot())
    elseif kind == 1 then gta.createObject(1000 + i % 100, spot())
    elseif kind == 2 then gta.createPickup(1240, spot())
    else gta.createBlip(0, spot()) end
end
addEventHandler("OnPlayerJoined", function(event, client) spawnPlayer(client, spot(), 0, 7) end)
print("full house filled")
)";

struct tLiveClient
{
    ENetPeer* m_pPeer = nullptr;
    int32_t m_iPlayer = -1;
    float m_rgfPosition[3] = {};
    float m_fHeading = 0.0f;
};

// A player's sync record of San Andreas: the ped layout with an empty tail, then the player's.
std::vector<uint8_t> PlayerSync(const tLiveClient& client)
{
    Corvane3D::CUnlimitedStream record;
    record.WriteInt32(-1);
    for (float f : client.m_rgfPosition)
        record.WriteFloat(f);
    for (int i = 0; i < 6; ++i)
        record.WriteFloat(0.0f);
    record.WriteFloat(client.m_fHeading);
    record.WriteFloat(client.m_fHeading);
    record.WriteFloat(100.0f);
    record.WriteUInt8(0);
    record.WriteInt32(-1);
    record.WriteUInt8(0);
    record.WriteUInt16(0);
    const uint8_t tail[2 + 2 + 1 + 4 + 1 + 1 + 2 + 48 + 4 + 1 + 2] = {};
    record.Write(tail, sizeof(tail));
    Corvane3D::Packet payload;
    payload.WriteUInt16(1);
    payload.WriteUInt16(static_cast<uint16_t>(8 + record.GetLength()));
    payload.WriteUInt32(0);
    payload.WriteInt32(client.m_iPlayer);
    payload.Write(record.GetData(), static_cast<size_t>(record.GetLength()));
    return FramePacket(4, std::vector<uint8_t>(payload.GetData(), payload.GetData() + payload.GetLength()));
}

void Send(ENetPeer* pPeer, const std::vector<uint8_t>& bytes, uint8_t channel, uint32_t flags)
{
    enet_peer_send(pPeer, channel, enet_packet_create(bytes.data(), bytes.size(), flags));
}

// Handles what one service call brought; returns false when nothing came.
bool ServiceOnce(ENetHost* pHost, std::vector<tLiveClient>& clients)
{
    ENetEvent event;
    if (enet_host_service(pHost, &event, 0) <= 0)
        return false;
    auto index = static_cast<size_t>(reinterpret_cast<intptr_t>(event.peer->data));
    if (event.type == ENET_EVENT_TYPE_CONNECT)
    {
        tTestClientOptions options;
        options.m_Name = "Runner" + std::to_string(index);
        Send(event.peer, FramePacket(1, BuildConnectPayload(options)), 0, ENET_PACKET_FLAG_RELIABLE);
    }
    if (event.type != ENET_EVENT_TYPE_RECEIVE)
        return true;
    uint32_t id = 0;
    if (event.packet->dataLength >= 8)
        std::memcpy(&id, event.packet->data + 4, 4);
    if (id == 20) // the client table: the client says it has joined
        Send(event.peer, FramePacket(3), 0, ENET_PACKET_FLAG_RELIABLE);
    else if (id == 5 && event.packet->dataLength >= 12) // its player
        std::memcpy(&clients[index].m_iPlayer, event.packet->data + 8, 4);
    enet_packet_destroy(event.packet);
    return true;
}

std::string WaitForLine(const fs::path& output, const std::string& prefix, std::chrono::seconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline)
    {
        std::ifstream file(output);
        std::string line;
        while (std::getline(file, line))
        {
            if (line.find(prefix) != std::string::npos)
                return line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::string();
}

inline int Run(int seconds)
{
    uint16_t port = static_cast<uint16_t>(30000 + (getpid() % 20000));
    fs::path folder = fs::temp_directory_path() / ("full-house-" + std::to_string(getpid()));
    fs::create_directories(folder / "resources" / "fullhouse");
    const char* szBinary = std::getenv("SERVER_BINARY");
    fs::copy_file(szBinary ? szBinary : SERVER_BINARY, folder / "Server", fs::copy_options::overwrite_existing);
    std::ofstream(folder / "resources" / "fullhouse" / "meta.xml")
        << "<meta><script src='server.lua' type='server' language='lua'/></meta>";
    std::ofstream(folder / "resources" / "fullhouse" / "server.lua") << FILL_SCRIPT;
    std::ofstream(folder / "server.xml") << "<server><game>gta:sa</game><bindip>127.0.0.1</bindip><port>" << port
                                         << "</port><httpserver>false</httpserver><logpath></logpath>"
                                            "<maxconnectingperaddress>300</maxconnectingperaddress>"
                                            "<resources><resource src='fullhouse'/></resources></server>";
    int rgiInput[2];
    if (pipe(rgiInput) != 0)
        return 1;
    pid_t pid = fork();
    if (pid == 0)
    {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        dup2(rgiInput[0], STDIN_FILENO);
        close(rgiInput[1]);
        freopen("output.txt", "w", stdout);
        execl("./Server", "./Server", "-maxplayers", "254", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(rgiInput[0]);
    auto command = [&](const std::string& line) { (void)!write(rgiInput[1], (line + "\n").data(), line.size() + 1); };
    if (WaitForLine(folder / "output.txt", "full house filled", std::chrono::seconds(120)).empty())
    {
        std::fprintf(stderr, "the server did not fill its table\n");
        kill(pid, SIGINT);
        waitpid(pid, nullptr, 0);
        return 1;
    }

    ENetHost* pHost = enet_host_create(nullptr, LIVE_PLAYERS, 0, 0, 0);
    if (!pHost)
        return 1;
    enet_host_compress_with_range_coder(pHost);
    ENetAddress server{};
    enet_address_set_host(&server, "127.0.0.1");
    server.port = port;
    std::vector<tLiveClient> clients(LIVE_PLAYERS);
    std::mt19937 random(254);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    for (int i = 0; i < LIVE_PLAYERS; ++i)
    {
        clients[static_cast<size_t>(i)].m_pPeer = enet_host_connect(pHost, &server, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0);
        clients[static_cast<size_t>(i)].m_pPeer->data = reinterpret_cast<void*>(static_cast<intptr_t>(i));
        clients[static_cast<size_t>(i)].m_fHeading = angle(random);
        clients[static_cast<size_t>(i)].m_rgfPosition[0] = clients[static_cast<size_t>(i)].m_rgfPosition[1] = 3000.0f;
    }
    auto spawned = [&] {
        int count = 0;
        for (const tLiveClient& client : clients)
            count += client.m_iPlayer != -1 ? 1 : 0;
        return count;
    };
    auto joinDeadline = Clock::now() + std::chrono::seconds(60);
    while (spawned() < LIVE_PLAYERS && Clock::now() < joinDeadline)
    {
        if (!ServiceOnce(pHost, clients))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Each client uploads on its own phase of the 100 ms cycle.
    command("elementpasses reset");
    // The clients run on the same cores: the main thread, the network thread and this program
    // are told apart, with the machine's load.
    pid_t network = FindThread(pid, "NetworkThread");
    double cpuBefore = ProcessCpuSeconds(pid);
    double mainBefore = ThreadCpuSeconds(pid, pid);
    double networkBefore = ThreadCpuSeconds(pid, network);
    double clientsBefore = ProcessCpuSeconds(getpid());
    double loadBefore = LoadAverage();
    const float step = LIVE_RUNNING_SPEED / 10.0f;
    auto start = Clock::now();
    auto end = start + std::chrono::seconds(seconds);
    int64_t tick = 0;
    while (Clock::now() < end)
    {
        auto due = start + std::chrono::milliseconds(tick * 10);
        for (size_t i = static_cast<size_t>(tick % 10); i < clients.size(); i += 10)
        {
            tLiveClient& client = clients[i];
            if (client.m_iPlayer == -1)
                continue;
            client.m_rgfPosition[0] = std::clamp(client.m_rgfPosition[0] + step * std::cos(client.m_fHeading), 0.0f, LIVE_MAP_SIZE);
            client.m_rgfPosition[1] = std::clamp(client.m_rgfPosition[1] + step * std::sin(client.m_fHeading), 0.0f, LIVE_MAP_SIZE);
            Send(client.m_pPeer, PlayerSync(client), 1, 0);
        }
        ++tick;
        while (Clock::now() < due + std::chrono::milliseconds(10))
        {
            if (!ServiceOnce(pHost, clients))
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    double cpuAfter = ProcessCpuSeconds(pid);
    double mainAfter = ThreadCpuSeconds(pid, pid);
    double networkAfter = ThreadCpuSeconds(pid, network);
    double clientsAfter = ProcessCpuSeconds(getpid());
    double loadAfter = LoadAverage();
    command("elementpasses");
    std::string line = WaitForLine(folder / "output.txt", "element passes:", std::chrono::seconds(10));
    double dMedian = 0.0;
    double dP99 = 0.0;
    size_t passes = 0;
    const char* szStats = line.empty() ? nullptr : std::strstr(line.c_str(), "median");
    if (szStats)
        std::sscanf(szStats, "median %lf ms, p99 %lf ms over %zu passes", &dMedian, &dP99, &passes);
    std::fprintf(stderr, "full house: frame body median %.3f ms, p99 %.3f ms; %d clients spawned; server CPU %.1f%% [live]\n",
        dMedian, dP99, spawned(), (cpuAfter - cpuBefore) * 100.0 / seconds);
    std::fprintf(stderr,
        "full house: %.0f passes a second; CPU main thread %.1f%%, network thread %.1f%%, test clients %.1f%%; "
        "load average %.1f to %.1f\n",
        static_cast<double>(passes) / seconds, (mainAfter - mainBefore) * 100.0 / seconds,
        (networkAfter - networkBefore) * 100.0 / seconds, (clientsAfter - clientsBefore) * 100.0 / seconds, loadBefore,
        loadAfter);

    for (tLiveClient& client : clients)
        enet_peer_disconnect(client.m_pPeer, 6);
    enet_host_flush(pHost);
    enet_host_destroy(pHost);
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    fs::remove_all(folder);
    return szStats ? 0 : 1;
}

} // namespace FullHouseLive
