// End to end: the world clock and weather in the real server binary, changed by scripts in two
// languages and seen by joined test clients.
#include <gtest/gtest.h>

#include <string>

#include "ServerProcess.h"
#include "TestClient/TestClient.h"

namespace {

struct tLanguage
{
    const char* m_szName;
    const char* m_szLanguage; // the manifest's language attribute
    const char* m_szFile;
    // Sets 13:07 and weather 4 at start; the command "setworld" forces weather 9 at 20:30; the
    // command "watchclock" prints once thirty game minutes have passed.
    const char* m_szScript;
};

const tLanguage LANGUAGES[] = {
    {"lua", "lua", "server.lua", R"(
gta.time.hour = 13
gta.time.minute = 7
gta.weather = 4
print("lua: world set " .. gta.time.hour .. ":" .. gta.time.minute .. " weather " .. gta.weather)
addCommandHandler("setworld", function()
    gta.forceWeather(9)
    gta.time.hour = 20
    gta.time.minute = 30
    print("lua: world changed")
end)
addCommandHandler("watchclock", function()
    local function total() return gta.time.day * 1440 + gta.time.hour * 60 + gta.time.minute end
    local start = total()
    local watch
    watch = setInterval(function()
        if total() - start >= 30 then
            clearInterval(watch)
            print("lua: thirty minutes passed")
        end
    end, 20)
end)
)"},
    {"js", "javascript", "server.js", R"(
gta.time.hour = 13;
gta.time.minute = 7;
gta.weather = 4;
console.log("js: world set " + gta.time.hour + ":" + gta.time.minute + " weather " + gta.weather);
addCommandHandler("setworld", () => {
    gta.forceWeather(9);
    gta.time.hour = 20;
    gta.time.minute = 30;
    console.log("js: world changed");
});
addCommandHandler("watchclock", () => {
    const total = () => gta.time.day * 1440 + gta.time.hour * 60 + gta.time.minute;
    const start = total();
    const watch = setInterval(() => {
        if (total() - start >= 30) {
            clearInterval(watch);
            console.log("js: thirty minutes passed");
        }
    }, 20);
});
)"},
};

class WorldEndToEnd : public ::testing::TestWithParam<tLanguage>
{
protected:
    void Start(const std::string& minuteDuration)
    {
        const tLanguage& language = GetParam();
        std::string name = language.m_szName;
        m_Folder.WriteFile("resources/" + name + "/meta.xml", "<meta><script src='" + std::string(language.m_szFile) +
                "' type='server' language='" + language.m_szLanguage + "'/></meta>");
        m_Folder.WriteFile("resources/" + name + "/" + language.m_szFile, language.m_szScript);
        m_Folder.WriteConfig("<logpath></logpath><game>gta:iii</game><minuteduration>" + minuteDuration +
            "</minuteduration><resources><resource src='" + name + "'/></resources>");
        m_pServer = std::make_unique<CServerProcess>(m_Folder, std::vector<std::string>{});
        ASSERT_TRUE(m_pServer->WaitForOutput(name + ": world set 13:7 weather 4")) << m_pServer->GetOutput();
        ASSERT_TRUE(m_pServer->WaitForOutput("Server is now listening on port")) << m_pServer->GetOutput();
    }

    std::unique_ptr<CTestClient> Join(const std::string& name)
    {
        tTestClientOptions options;
        options.m_Name = name;
        options.m_ucGame = 1;
        auto pClient = std::make_unique<CTestClient>(options);
        EXPECT_TRUE(pClient->Connect("127.0.0.1", m_Folder.GetPort()));
        EXPECT_TRUE(pClient->PumpUntil([&] { return pClient->IsJoinComplete() && pClient->m_World.m_uiBridgeCount > 0; }))
            << name;
        return pClient;
    }

    void TearDown() override
    {
        if (!m_pServer)
            return;
        m_pServer->SendLine("quit");
        EXPECT_EQ(m_pServer->WaitForExit(), 0);
    }

    CTestServerFolder m_Folder;
    std::unique_ptr<CServerProcess> m_pServer;
};

} // namespace

TEST_P(WorldEndToEnd, JoinersGetTheWorldAndScriptChangesReachThem)
{
    // A minute of an hour keeps the clock where the script put it for the whole test.
    ASSERT_NO_FATAL_FAILURE(Start("3600"));
    auto pFirst = Join("First");
    const CWorldModel& world = pFirst->m_World;
    EXPECT_EQ(world.m_iMinuteDurationMs, 3600000);
    EXPECT_EQ(world.m_ucHour, 13);
    EXPECT_EQ(world.m_ucMinute, 7);
    EXPECT_EQ(world.m_ucWeather, 4);
    EXPECT_TRUE(world.m_bWeatherForced); // a newcomer always takes the weather as it is
    EXPECT_EQ(world.m_uiTimerCount, 1u);
    EXPECT_EQ(world.m_uiBridge, 1u);

    auto pSecond = Join("Second");
    m_pServer->SendLine("setworld");
    std::string name = GetParam().m_szName;
    ASSERT_TRUE(m_pServer->WaitForOutput(name + ": world changed")) << m_pServer->GetOutput();
    for (CTestClient* pClient : {pFirst.get(), pSecond.get()})
    {
        const CWorldModel& seen = pClient->m_World;
        EXPECT_TRUE(pClient->PumpUntil([&] { pFirst->Pump(); pSecond->Pump();
            return seen.m_ucWeather == 9 && seen.m_ucHour == 20 && seen.m_ucMinute == 30; }))
            << pClient->GetOptions().m_Name;
        EXPECT_TRUE(seen.m_bWeatherForced);
    }
}

TEST_P(WorldEndToEnd, TheClockRunsAtTheConfiguredMinuteDuration)
{
    // Thirty game minutes take 1.5 s at this duration, and half a minute at the default: the
    // wait below ends long before the default would get there.
    ASSERT_NO_FATAL_FAILURE(Start("0.05"));
    auto pClient = Join("Watcher");
    EXPECT_EQ(pClient->m_World.m_iMinuteDurationMs, 50);
    m_pServer->SendLine("watchclock");
    std::string name = GetParam().m_szName;
    EXPECT_TRUE(m_pServer->WaitForOutput(name + ": thirty minutes passed", std::chrono::seconds(15)))
        << m_pServer->GetOutput();
}

INSTANTIATE_TEST_SUITE_P(Languages, WorldEndToEnd, ::testing::ValuesIn(LANGUAGES),
    [](const ::testing::TestParamInfo<tLanguage>& info) { return std::string(info.param.m_szName); });
