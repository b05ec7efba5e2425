// Load program for the web endpoints: the server runs in process with its real frame loop
// while 200 clients download a 1 MB client file from the HTTP server over loopback; it
// reports the download throughput and the frame-loop pass times meanwhile, then the remote
// console's round trip for a command.
//
//   bench_WebLoad [downloads] [megabytes]
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "GTAServer.h"
#include "LoadStatistics.h"
#include "RConClient/RConClient.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/Password.h"
#include "Engine/VirtualFileMgr.h"
#include "Network/ENetSystem.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace Corvane3D;

namespace {

const char* const PASSWORD = "bench";

int ConnectTo(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// All downloads at once; returns the bytes received in all, and how many downloads completed.
size_t DownloadAll(uint16_t port, int count, size_t fileSize, int& completed)
{
    std::vector<pollfd> fds;
    std::vector<size_t> received(count, 0);
    const std::string request = "GET /resources/bench/client.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    for (int i = 0; i < count; ++i)
    {
        int fd = ConnectTo(port);
        if (fd >= 0)
            send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        fds.push_back({fd, POLLIN, 0});
    }
    size_t total = 0;
    int open = count;
    auto deadline = Clock::now() + std::chrono::seconds(120);
    std::vector<char> buffer(256 * 1024);
    while (open > 0 && Clock::now() < deadline)
    {
        if (poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        for (int i = 0; i < count; ++i)
        {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t length = recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            if (length > 0)
            {
                received[i] += static_cast<size_t>(length);
                total += static_cast<size_t>(length);
                continue;
            }
            close(fds[i].fd);
            fds[i].fd = -1;
            --open;
        }
    }
    completed = 0;
    for (int i = 0; i < count; ++i)
    {
        if (received[i] >= fileSize)
            ++completed;
        if (fds[i].fd >= 0)
            close(fds[i].fd);
    }
    return total;
}

class CBenchServer : public CGTAServer
{
public:
    // One frame as the main loop runs it, timed.
    double TimedFrame()
    {
        auto start = Clock::now();
        ProcessFrame();
        RunConsoleLines();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};

} // namespace

int main(int argc, char** argv)
{
    int downloads = argc > 1 ? std::atoi(argv[1]) : 200;
    size_t fileSize = static_cast<size_t>(argc > 2 ? std::atoi(argv[2]) : 1) * 1024 * 1024;
    fs::path folder = fs::temp_directory_path() / ("web-load-" + std::to_string(getpid()));
    fs::create_directories(folder / "htdocs/resources/bench");
    std::ofstream(folder / "htdocs/resources/bench/client.bin", std::ios::binary) << std::string(fileSize, 'x');

    auto pContext = std::make_unique<Context>();
    OS::Initialise();
    pContext->MakeCurrent();
    pContext->GetFileSystem()->Mount(new CMountedPath((folder.string() + "/").c_str()));

    tServerSettings settings;
    settings.m_iGame = 3;
    std::snprintf(settings.m_szGame, sizeof(settings.m_szGame), "gta:sa");
    std::snprintf(settings.m_szBindIP, sizeof(settings.m_szBindIP), "127.0.0.1");
    settings.m_usPort = FreeLoopbackPort();
    settings.m_usHTTPPort = FreeLoopbackPort();
    settings.m_usRConPort = FreeLoopbackPort();
    settings.m_bRCon = true;
    HashPassword(PASSWORD, settings.m_szRConPasswordHash, settings.m_RConPasswordLength);

    auto pServer = std::make_unique<CBenchServer>();
    pServer->UseSettings(settings);
    pServer->InitialiseFrameTimer();
    pServer->PlugWebServices();
    if (!pServer->StartNetwork(std::make_unique<Corvane3D::CENetSystem>(pServer.get())) || !pServer->StartServices())
        return 1;
    pServer->CreateConsoleClient();

    // Downloads on a thread of their own while the main thread runs frames as the loop does.
    std::atomic<bool> bDone{false};
    size_t totalBytes = 0;
    int completed = 0;
    auto started = Clock::now();
    std::thread load([&] {
        totalBytes = DownloadAll(settings.m_usHTTPPort, downloads, fileSize, completed);
        bDone.store(true);
    });
    std::vector<double> frames;
    while (!bDone.load())
    {
        frames.push_back(pServer->TimedFrame());
        OS::SleepMilliseconds(CBaseServer::FRAME_SLEEP_MS);
    }
    load.join();
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    // Remote console: log in, then time command round trips while frames run.
    CRConClient client;
    client.Open("127.0.0.1", settings.m_usRConPort);
    auto pump = [&](const std::function<bool()>& condition) {
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!condition() && Clock::now() < deadline)
        {
            pServer->TimedFrame();
            client.Poll();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return condition();
    };
    std::vector<double> trips;
    if (pump([&] { return client.GetState() == CRConClient::STATE_CONNECTED; }) && client.Login(PASSWORD)
        && pump([&] { return client.GetLoginResult() == CRConClient::LOGIN_ACCEPTED; }))
    {
        for (int i = 0; i < 200; ++i)
        {
            client.GetLines().clear();
            auto sent = Clock::now();
            client.Command("/nosuch");
            if (!pump([&] { return !client.GetLines().empty(); }))
                break;
            trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
    }

    std::printf("downloads: %d of %d complete, %.1f MB in %.2f s = %.1f MB/s\n", completed, downloads,
        static_cast<double>(totalBytes) / (1024.0 * 1024.0), seconds,
        static_cast<double>(totalBytes) / (1024.0 * 1024.0) / seconds);
    std::printf("frame pass while serving: %zu passes, median %.3f ms, p99 %.3f ms, max %.3f ms\n", frames.size(),
        Percentile(frames, 0.5), Percentile(frames, 0.99), Percentile(frames, 1.0));
    std::printf("remote console round trip: %zu commands, median %.3f ms, max %.3f ms\n", trips.size(),
        Percentile(trips, 0.5), Percentile(trips, 1.0));

    pServer->Shutdown();
    pServer.reset();
    pContext.reset();
    fs::remove_all(folder);
    return completed == downloads && !trips.empty() ? 0 : 1;
}
