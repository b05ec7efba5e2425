// The frame-loop services: each slot's place in the frame, start-up and shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameServices.h"
#include "ElementService.h"
#include "InProcessServer.h"
#include "ServerResourceMgr.h"
#include "Engine/Context.h"
#include "Engine/OS.h"

namespace {

class CRecordingService : public IFrameService
{
public:
    CRecordingService(std::vector<std::string>* pLog, std::string name, bool bStarts = true)
        : m_pLog(pLog), m_Name(std::move(name)), m_bStarts(bStarts)
    {
    }
    ~CRecordingService() override { m_pLog->push_back("release " + m_Name); }
    bool Start() override
    {
        m_pLog->push_back("start " + m_Name);
        return m_bStarts;
    }
    void Process(const FrameTimeInfo&) override { m_pLog->push_back("process " + m_Name); }
    void Stop() override { m_pLog->push_back("stop " + m_Name); }

private:
    std::vector<std::string>* m_pLog;
    std::string m_Name;
    bool m_bStarts;
};

const char* const g_rgszNames[SERVICE_SLOT_COUNT] = {"resources", "requests", "rcon", "listing", "elements", "http"};

// Every free slot; a server has plugged its resource manager already.
void PlugAll(CFrameServices& services, std::vector<std::string>& log)
{
    for (int slot = 0; slot < SERVICE_SLOT_COUNT; ++slot)
    {
        if (services.Get(static_cast<eServiceSlot>(slot)))
            continue;
        ASSERT_TRUE(services.Plug(static_cast<eServiceSlot>(slot),
            std::make_unique<CRecordingService>(&log, g_rgszNames[slot])));
    }
}

TEST(FrameServices, StartFrameAndStopOrders)
{
    std::vector<std::string> log;
    CFrameServices services;
    PlugAll(services, log);
    EXPECT_FALSE(services.Plug(SERVICE_LISTING, std::make_unique<CRecordingService>(&log, "second")));
    log.clear(); // the refused service was released at once

    ASSERT_TRUE(services.StartAll());
    FrameTimeInfo info;
    services.Process(PHASE_BEFORE_NETWORK, info);
    services.Process(PHASE_AFTER_NETWORK, info);
    services.StopAll();
    services.StopAll(); // once only
    services.Release(RELEASE_BEFORE_CLIENTS);
    services.Release(RELEASE_BEFORE_TRANSPORT);
    services.Release(RELEASE_LAST);
    EXPECT_EQ(log, (std::vector<std::string>{"start rcon", "start http", "start resources", "start requests",
                       "start listing", "start elements", "process resources", "process requests", "process rcon",
                       "process listing", "process elements", "process http", "stop listing", "stop rcon",
                       "stop resources", "stop http", "stop elements", "stop requests", "release elements",
                       "release requests", "release rcon", "release listing", "release http", "release resources"}));
}

TEST(FrameServices, FailedStartStopsStartUpButStillStops)
{
    std::vector<std::string> log;
    {
        CFrameServices services;
        services.Plug(SERVICE_HTTP_SERVER, std::make_unique<CRecordingService>(&log, "http", false));
        services.Plug(SERVICE_RESOURCES, std::make_unique<CRecordingService>(&log, "resources"));
        EXPECT_FALSE(services.StartAll());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"start http", "stop resources", "stop http", "release http",
                       "release resources"}));
}

// The server runs its services around the network events of each frame and releases them
// at shutdown in the design's order, resources after the transport.
TEST(FrameServices, ServerDrivesItsServices)
{
    Corvane3D::OS::Initialise();
    Corvane3D::Context context;
    context.MakeCurrent();
    std::vector<std::string> log;
    CInProcessServer server(4);
    EXPECT_EQ(server.GetServices().Get(SERVICE_RESOURCES), server.GetResourceManager());
    EXPECT_NE(server.GetServices().Get(SERVICE_HTTP_REQUESTS), nullptr);
    EXPECT_EQ(server.GetServices().Get(SERVICE_ELEMENTS), server.GetElements());
    PlugAll(server.GetServices(), log);
    server.InitialiseFrameTimer();
    ASSERT_TRUE(server.ProcessFrame());
    server.RequestQuit();
    EXPECT_FALSE(server.ProcessFrame()); // the early services still ran before the quit test
    server.Shutdown();
    EXPECT_EQ(log, (std::vector<std::string>{"process rcon", "process listing", "process http", "process rcon",
                       "stop listing", "stop rcon", "stop http", "release rcon", "release listing",
                       "release http"}));
    EXPECT_EQ(server.GetElements(), nullptr);
    EXPECT_EQ(server.GetResourceManager(), nullptr);
    EXPECT_EQ(server.GetNetSystem(), nullptr);
}

} // namespace
