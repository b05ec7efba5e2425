// Load program for client resources: the server runs in process with its real frame loop and
// a resource of five 1 MB client files. 50 joined clients exchange network events with the
// resource's handler throughout; meanwhile 100 downloaders fetch the whole file set at once.
// It prints the download throughput, the events delivered, and the main thread's CPU time per
// frame (median and p99) without downloads and during them.
//
//   bench_ClientResourcesLoad [downloaders] [event clients]
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "GTAServer.h"
#include "LoadStatistics.h"
#include "ServerResourceMgr.h"
#include "TestClient/TestClient.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/VirtualFileMgr.h"
#include "Network/ENetSystem.h"
#include "Scripting/Resource.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace Corvane3D;

namespace {

constexpr int FILE_COUNT = 5;
constexpr size_t FILE_SIZE = 1024 * 1024;

double ThreadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

class CBenchServer : public CGTAServer
{
public:
    // One frame as the main loop runs it: the main thread's CPU time for it.
    double Frame()
    {
        double start = ThreadCpuMilliseconds();
        ProcessFrame();
        return ThreadCpuMilliseconds() - start;
    }
};

size_t CountBytes(char*, size_t size, size_t count, void* pUser)
{
    *static_cast<size_t*>(pUser) += size * count;
    return size * count;
}

// One downloader: the whole file set over one kept-alive connection, as a client fetches it.
size_t DownloadSet(uint16_t port)
{
    CURL* pCurl = curl_easy_init();
    size_t bytes = 0;
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, CountBytes);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &bytes);
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    for (int i = 0; i < FILE_COUNT; ++i)
    {
        char szHash[65];
        ResourceFileHash(("file" + std::to_string(i) + ".bin").c_str(), szHash);
        std::string url = "http://127.0.0.1:" + std::to_string(port) + "/resources/bench/" + szHash;
        curl_easy_setopt(pCurl, CURLOPT_URL, url.c_str());
        curl_easy_perform(pCurl);
    }
    curl_easy_cleanup(pCurl);
    return bytes;
}

void WriteResource(const fs::path& folder)
{
    fs::create_directories(folder / "resources/bench");
    std::string meta = "<meta><script src='s.lua' type='server' language='lua'/>";
    for (int i = 0; i < FILE_COUNT; ++i)
    {
        std::string name = "file" + std::to_string(i) + ".bin";
        meta += "<file src='" + name + "' type='client'/>";
        std::ofstream(folder / "resources/bench" / name, std::ios::binary) << std::string(FILE_SIZE, char('a' + i));
    }
    std::ofstream(folder / "resources/bench/meta.xml") << meta << "</meta>";
    std::ofstream(folder / "resources/bench/s.lua")
        << "addNetworkHandler('tick', function(client, n) triggerNetworkEvent('tock', nil, n) end)\n";
}

} // namespace

int main(int argc, char** argv)
{
    int downloaders = argc > 1 ? std::atoi(argv[1]) : 100;
    int eventClients = argc > 2 ? std::atoi(argv[2]) : 50;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    fs::path folder = fs::temp_directory_path() / ("client-resources-load-" + std::to_string(getpid()));
    WriteResource(folder);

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
    settings.m_iMaxPlayers = eventClients + 8;

    auto pServer = std::make_unique<CBenchServer>();
    pServer->UseSettings(settings);
    pServer->InitialiseFrameTimer();
    pServer->GetResourceManager()->RefreshResources(false);
    pServer->GetResourceManager()->StartResources({"bench"});
    pServer->PlugWebServices();
    if (!pServer->StartNetwork(std::make_unique<CENetSystem>(pServer.get())) || !pServer->StartServices())
        return 1;
    pServer->CreateConsoleClient();

    // The event clients live on a thread of their own: each sends a few events a second and
    // counts what comes back.
    enum ePhase { JOINING, QUIET, DOWNLOADING, DONE };
    std::atomic<int> phase{JOINING};
    std::atomic<int> joined{0};
    std::atomic<uint64_t> sent{0};
    std::atomic<uint64_t> received{0};
    std::thread events([&] {
        std::vector<std::unique_ptr<CTestClient>> clients;
        for (int i = 0; i < eventClients; ++i)
        {
            tTestClientOptions options;
            options.m_Name = "Ev" + std::to_string(i);
            clients.push_back(std::make_unique<CTestClient>(options));
            clients.back()->Connect("127.0.0.1", settings.m_usPort);
        }
        auto pValues = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        pValues->AddNumber(1);
        auto next = Clock::now();
        while (phase.load() != DONE)
        {
            int ready = 0;
            uint64_t got = 0;
            bool bSend = Clock::now() >= next;
            for (auto& pClient : clients)
            {
                pClient->Pump();
                ready += pClient->IsJoinComplete() ? 1 : 0;
                got += pClient->m_NetworkEvents.size();
                if (bSend && pClient->IsJoinComplete() && phase.load() != JOINING)
                {
                    pClient->SendNetworkEvent("tick", pValues.Get());
                    ++sent;
                }
            }
            if (bSend)
                next = Clock::now() + std::chrono::milliseconds(200);
            joined.store(ready);
            received.store(got);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    auto runFrames = [&](const std::function<bool()>& bEnd) {
        std::vector<double> frames;
        while (!bEnd())
        {
            frames.push_back(pServer->Frame());
            OS::SleepMilliseconds(CBaseServer::FRAME_SLEEP_MS);
        }
        return frames;
    };
    auto until = [](Clock::time_point end) { return [end] { return Clock::now() >= end; }; };
    auto joinDeadline = Clock::now() + std::chrono::seconds(60);
    runFrames([&] { return joined.load() == eventClients || Clock::now() > joinDeadline; });
    phase.store(QUIET);
    std::vector<double> quiet = runFrames(until(Clock::now() + std::chrono::seconds(4)));

    phase.store(DOWNLOADING);
    // Every downloader fetches the set again and again for a few seconds, so the frames
    // measured meanwhile are many.
    std::atomic<int> finished{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> sets{0};
    std::atomic<uint64_t> incomplete{0};
    auto started = Clock::now();
    auto downloadEnd = started + std::chrono::seconds(4);
    std::vector<std::thread> downloads;
    for (int i = 0; i < downloaders; ++i)
        downloads.emplace_back([&] {
            do
            {
                size_t got = DownloadSet(settings.m_usHTTPPort);
                bytes += got;
                ++sets;
                incomplete += got == FILE_COUNT * FILE_SIZE ? 0 : 1;
            } while (Clock::now() < downloadEnd);
            ++finished;
        });
    std::vector<double> busy = runFrames([&] { return finished.load() == downloaders; });
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    for (std::thread& download : downloads)
        download.join();
    phase.store(DONE);
    events.join();

    double megabytes = static_cast<double>(bytes.load()) / (1024.0 * 1024.0);
    std::printf("downloads: %d downloaders, %llu sets of %d MB (%llu incomplete), %.1f MB in %.2f s = %.1f MB/s\n",
        downloaders, static_cast<unsigned long long>(sets.load()), FILE_COUNT,
        static_cast<unsigned long long>(incomplete.load()), megabytes, seconds, megabytes / seconds);
    std::printf("network events: %d clients, %llu sent, %llu delivered\n", eventClients,
        static_cast<unsigned long long>(sent.load()), static_cast<unsigned long long>(received.load()));
    std::printf("main thread CPU per frame without downloads: %zu frames, median %.3f ms, p99 %.3f ms\n", quiet.size(),
        Percentile(quiet, 0.5), Percentile(quiet, 0.99));
    std::printf("main thread CPU per frame during downloads:  %zu frames, median %.3f ms, p99 %.3f ms\n", busy.size(),
        Percentile(busy, 0.5), Percentile(busy, 0.99));

    pServer->Shutdown();
    pServer.reset();
    pContext.reset();
    fs::remove_all(folder);
    curl_global_cleanup();
    return incomplete.load() == 0 ? 0 : 1;
}
