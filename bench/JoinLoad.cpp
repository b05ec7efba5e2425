// Load program for admission: starts the real server binary in a temporary folder, connects
// many test clients at once and measures the time from the transport connect to packet 15
// (join complete) and the server's CPU time per join.
//
//   bench_JoinLoad [clients]     (SERVER_BINARY in the environment picks another build)
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

    std::vector<std::unique_ptr<CTestClient>> clients;
    std::vector<Clock::time_point> started;
    for (int i = 0; i < count; ++i)
    {
        tTestClientOptions options;
        options.m_Name = "Load" + std::to_string(i);
        clients.push_back(std::make_unique<CTestClient>(options));
        started.push_back(Clock::now());
        clients.back()->Connect("127.0.0.1", port);
    }
    auto deadline = Clock::now() + std::chrono::seconds(30);
    int joined = 0;
    while (joined < count && Clock::now() < deadline)
    {
        joined = 0;
        for (auto& pClient : clients)
        {
            pClient->Pump();
            joined += pClient->IsJoinComplete() ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double cpuAfter = ProcessCpuSeconds(pid);

    std::vector<double> times;
    for (size_t i = 0; i < clients.size(); ++i)
    {
        if (clients[i]->IsJoinComplete())
            times.push_back(std::chrono::duration<double, std::milli>(clients[i]->m_JoinCompletedAt - started[i]).count());
    }
    std::printf("%d of %d clients joined\n", joined, count);
    std::printf("connect to join complete: median %.1f ms, p99 %.1f ms\n", Percentile(times, 0.5), Percentile(times, 0.99));
    std::printf("server CPU: %.2f ms per join (%.3f s for %d joins, including the idle frame loop)\n",
        joined ? (cpuAfter - cpuBefore) * 1000.0 / joined : 0.0, cpuAfter - cpuBefore, joined);

    for (auto& pClient : clients)
    {
        pClient->SendQuit(true, 6);
        pClient->Pump();
    }
    clients.clear();
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    fs::remove_all(folder);
    return joined == count ? 0 : 1;
}
