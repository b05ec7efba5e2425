// Load program for the element passes: a full table (254 players' elements and 16,130 others
// spread over a 6,000 x 6,000 map) and 254 joined clients that run about and upload their
// player's sync 10 times a second, in process over the transport stand-in. Each frame hands
// the due uploads to the server and runs one element pass (streaming, synchronisation,
// syncers); 200 frames make a second. Prints the frame body's CPU time per pass.
//
//   bench_FullHouse [seconds] [--plain]     (default 60 seconds; --plain walks every slot)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "ElementService.h"
#include "InProcessServer.h"
#include "TestClient/TestClient.h"
#include "TestElement.h"
#include "Engine/Context.h"
#include "Engine/OS.h"

using namespace Corvane3D;

namespace {

constexpr int32_t PLAYERS = 254;
constexpr int32_t OTHERS = CNetObjectMgr::MAX_OBJECTS - PLAYERS;
constexpr float MAP_SIZE = 6000.0f;
constexpr float RUNNING_SPEED = 7.0f; // units a second
constexpr int32_t PASSES_PER_SECOND = 200;
constexpr int32_t UPLOADS_PER_SECOND = 10;

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1.0e6;
}

double WallMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1.0e6;
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

struct tRunner
{
    CTestElement* m_pPlayer;
    float m_fHeading;
};

std::vector<uint8_t> SyncUpload(int32_t id, const tVector3D& position)
{
    Packet payload;
    payload.WriteUInt16(1);
    payload.WriteUInt16(8 + 12);
    payload.WriteInt32(CTestElement::TYPE);
    payload.WriteInt32(id);
    payload.WriteFloat(position.x);
    payload.WriteFloat(position.y);
    payload.WriteFloat(position.z);
    return FramePacket(PACKET_SYNC, std::vector<uint8_t>(payload.GetData(), payload.GetData() + payload.GetLength()));
}

} // namespace

int main(int argc, char** argv)
{
    int32_t seconds = 60;
    bool bPlain = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--plain") == 0)
            bPlain = true;
        else
            seconds = std::max(1, std::atoi(argv[i]));
    }
    OS::Initialise();
    Context context;
    context.MakeCurrent();
    std::freopen("/dev/null", "w", stdout); // join lines

    CInProcessServer server(PLAYERS);
    CElementService& service = *server.GetElements();
    CNetObjectMgr& elements = service.GetManager();
    std::mt19937 random(254);
    std::uniform_real_distribution<float> coordinate(0.0f, MAP_SIZE);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);

    std::vector<tRunner> runners;
    for (int32_t i = 0; i < PLAYERS; ++i)
    {
        tTestClientOptions options;
        options.m_Name = "Runner" + std::to_string(i);
        server.Receive(static_cast<uint32_t>(i), FramePacket(PACKET_CONNECT, BuildConnectPayload(options)));
        server.Receive(static_cast<uint32_t>(i), FramePacket(PACKET_JOINED));
        CNetMachine* pMachine = server.GetMachines().Get(i);
        if (!pMachine)
        {
            std::fprintf(stderr, "client %d was not admitted\n", i);
            return 1;
        }
        Strong<CTestElement> pPlayer =
            Strong<CTestElement>::Adopt(new CTestElement(&elements, {coordinate(random), coordinate(random), 0}));
        pPlayer->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
        elements.RegisterNetObject(pPlayer.Get());
        pPlayer->SetSyncer(pMachine, true);
        pMachine->SetPlayer(pPlayer.Get());
        runners.push_back({pPlayer.Get(), angle(random)});
    }
    for (int32_t i = 0; i < OTHERS; ++i)
    {
        Strong<CTestElement> pElement =
            Strong<CTestElement>::Adopt(new CTestElement(&elements, {coordinate(random), coordinate(random), 0}));
        elements.RegisterNetObject(pElement.Get());
    }
    elements.SetPlainWalk(bPlain);

    const int32_t frames = seconds * PASSES_PER_SECOND;
    const int32_t uploadEvery = PASSES_PER_SECOND / UPLOADS_PER_SECOND;
    const float step = RUNNING_SPEED / UPLOADS_PER_SECOND;
    std::vector<double> cpu;
    std::vector<double> wall;
    cpu.reserve(static_cast<size_t>(frames));
    wall.reserve(static_cast<size_t>(frames));
    uint64_t checks = 0;
    double cpuTotal = 0.0;
    for (int32_t frame = 0; frame < frames; ++frame)
    {
        double cpuStart = ThreadCpuMs();
        double wallStart = WallMs();
        // Each client uploads on its own phase of the 100 ms cycle.
        for (int32_t i = frame % uploadEvery; i < PLAYERS; i += uploadEvery)
        {
            tRunner& runner = runners[static_cast<size_t>(i)];
            tVector3D position = runner.m_pPlayer->m_Position;
            position.x = std::clamp(position.x + step * std::cos(runner.m_fHeading), 0.0f, MAP_SIZE);
            position.y = std::clamp(position.y + step * std::sin(runner.m_fHeading), 0.0f, MAP_SIZE);
            if (position.x == 0.0f || position.y == 0.0f || position.x == MAP_SIZE || position.y == MAP_SIZE)
                runner.m_fHeading += 3.14159265f;
            server.Receive(static_cast<uint32_t>(i), SyncUpload(runner.m_pPlayer->GetId(), position));
        }
        service.RunPass();
        double cpuSpent = ThreadCpuMs() - cpuStart;
        cpu.push_back(cpuSpent);
        wall.push_back(WallMs() - wallStart);
        cpuTotal += cpuSpent;
        checks += elements.TakeCheckCount();
        server.m_pFake->m_Sent.clear();
    }
    // What the plain walk looks at in the same world (the passes send the same either way).
    elements.SetPlainWalk(true);
    service.RunPass();
    uint64_t plainChecks = elements.TakeCheckCount();
    server.m_pFake->m_Sent.clear();

    std::fprintf(stderr,
        "full house: frame body median %.3f ms, p99 %.3f ms; checks per frame %llu (plain walk %llu); server CPU %.1f%%"
        "%s\n",
        Percentile(cpu, 0.5), Percentile(cpu, 0.99), static_cast<unsigned long long>(checks / frames),
        static_cast<unsigned long long>(plainChecks), cpuTotal / (seconds * 10.0), bPlain ? " [plain walk]" : "");
    std::fprintf(stderr, "full house: wall time per frame median %.3f ms, p99 %.3f ms\n", Percentile(wall, 0.5),
        Percentile(wall, 0.99));
    server.Shutdown();
    return 0;
}
