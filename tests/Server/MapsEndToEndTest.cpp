// End to end in the real binary: a resource's map places its vehicles and pickup near a joined
// client, which gets their create packets with the map's fields; stopping the resource takes
// them from the client, starting and restarting it places them again. A resource whose second
// map does not parse fails its start with the map named in the log, keeps nothing of its first
// map, and the server runs on.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "ServerProcess.h"
#include "TestClient/TestClient.h"

using namespace Corvane3D;

namespace {

constexpr float PI = 3.14159265f;

// Spawns every joining client at the origin, where the map's elements are, and counts the
// server's vehicles and pickups on request.
const char* const SPAWNER_SCRIPT = R"(
addEventHandler("OnPlayerJoined", function(event, client) spawnPlayer(client, {0, 0, 0}) end)
addCommandHandler("count", function(command, arguments, client)
    print("maps " .. arguments .. ": vehicles " .. #getElementsByType(142) .. " pickups " .. #getElementsByType(4098))
end)
)";

// Only the root's vehicle and pickup children are placed: the object and the vehicle inside the
// group are not.
const char* const CITY_MAP = R"(<map>
    <vehicle model='400' posX='10' x='99' posY='5' posZ='1' angle='90' rotZ='45'/>
    <object model='1000' posX='3'/>
    <VEHICLE model='124' x='-10' y='5' z='2' rotZ='45'/>
    <group><vehicle model='401' posX='4'/></group>
    <Pickup model='1240' posX='0' posY='-10' posZ='0.5'/>
</map>)";

// Model 400's combinations in the server's San Andreas table.
const std::set<std::pair<uint32_t, uint32_t>> MODEL_400_COLOURS = {
    {4, 1}, {123, 1}, {113, 1}, {101, 1}, {75, 1}, {62, 1}, {40, 1}, {36, 1}};

struct tExpectedElement
{
    const char* m_szName;
    int32_t m_iType;
    int32_t m_iModel; // the entity's model, or the pickup's
    float m_rgfPosition[3];
    float m_fHeading;
};

const tExpectedElement CITY_ELEMENTS[] = {
    {"vehicle turned by its angle", 142, 400, {10, 5, 1}, PI / 2},
    {"vehicle of the train model turned by rotZ", 142, 124, {-10, 5, 2}, PI / 4},
    {"pickup", 4098, 1240, {0, -10, 0.5f}, 0},
};

bool Matches(const tModelElement& element, const tExpectedElement& expected)
{
    const tGameElement& game = element.m_Game;
    bool bPickup = expected.m_iType == 4098;
    if (element.m_iType != expected.m_iType || (bPickup ? game.m_iPickupModel : game.m_iModel) != expected.m_iModel)
        return false;
    for (int i = 0; i < 3; ++i)
    {
        if (std::fabs(game.m_rgfPosition[i] - expected.m_rgfPosition[i]) > 1e-4f)
            return false;
    }
    return bPickup ? game.m_ucPickupType == 2 : std::fabs(game.m_fHeading - expected.m_fHeading) < 1e-5f;
}

// The ids of the client's elements that match the city's, one per expected element; empty until
// the client has all of them.
std::vector<int32_t> CityElementIds(const CTestClient& client)
{
    std::vector<int32_t> ids;
    for (const tExpectedElement& expected : CITY_ELEMENTS)
    {
        for (const auto& entry : client.m_Elements.m_Elements)
        {
            if (entry.second.m_Game.m_bDecoded && Matches(entry.second, expected))
            {
                ids.push_back(entry.first);
                break;
            }
        }
    }
    return ids.size() == std::size(CITY_ELEMENTS) ? ids : std::vector<int32_t>();
}

bool HasNone(const CTestClient& client, const std::vector<int32_t>& ids)
{
    for (int32_t id : ids)
    {
        if (client.m_Elements.Has(id))
            return false;
    }
    return true;
}

class MapsEndToEnd : public ::testing::Test
{
protected:
    MapsEndToEnd()
    {
        m_Folder.WriteFile("resources/spawner/meta.xml", "<meta><script src='spawner.lua' type='server' language='lua'/></meta>");
        m_Folder.WriteFile("resources/spawner/spawner.lua", SPAWNER_SCRIPT);
        m_Folder.WriteFile("resources/city/meta.xml", "<meta><map src='city.map' type='server'/></meta>");
        m_Folder.WriteFile("resources/city/city.map", CITY_MAP);
        m_Folder.WriteFile("resources/broken/meta.xml",
            "<meta><map src='good.map' type='server'/><map src='bad.map' type='server'/></meta>");
        m_Folder.WriteFile("resources/broken/good.map", "<map><vehicle model='400' posX='20'/></map>");
        m_Folder.WriteFile("resources/broken/bad.map", "<map><vehicle model='400' posX='21'");
        m_Folder.WriteConfig("<logpath></logpath><httpserver>false</httpserver>"
                             "<resources><resource src='spawner'/><resource src='city'/></resources>");
    }

    std::unique_ptr<CTestClient> JoinSpawned()
    {
        tTestClientOptions options;
        options.m_Name = "Near";
        auto pClient = std::make_unique<CTestClient>(options);
        if (!pClient->Connect("127.0.0.1", m_Folder.GetPort())
            || !pClient->PumpUntil([&] { return pClient->IsJoinComplete() && pClient->m_Elements.m_iPlayerId != -1; }))
            return nullptr;
        return pClient;
    }

    // The server's own count of vehicles and pickups, under a label so that earlier answers do
    // not match.
    bool Counts(CServerProcess& server, CTestClient& client, const std::string& label, int vehicles, int pickups)
    {
        client.SendCommand("count", label);
        std::string line = "maps " + label + ": vehicles " + std::to_string(vehicles) + " pickups " + std::to_string(pickups);
        return client.PumpUntil([&] { return server.WaitForOutput(line, std::chrono::milliseconds(1)); });
    }

    CTestServerFolder m_Folder;
};

} // namespace

TEST_F(MapsEndToEnd, AMapsElementsComeAndGoWithItsResource)
{
    CServerProcess server(m_Folder, {});
    ASSERT_TRUE(server.WaitForOutput("2/2 Resources loaded, 0 failed")) << server.GetOutput();
    auto pClient = JoinSpawned();
    ASSERT_TRUE(pClient) << server.GetOutput();

    // The map's elements, with the fields the map gives them.
    std::vector<int32_t> placed;
    ASSERT_TRUE(pClient->PumpUntil([&] { return !(placed = CityElementIds(*pClient)).empty(); }))
        << server.GetOutput();
    const tGameElement& vehicle = pClient->m_Elements.Find(placed[0])->m_Game;
    EXPECT_EQ(MODEL_400_COLOURS.count({vehicle.m_rguiColours[0], vehicle.m_rguiColours[1]}), 1u)
        << "a map's model gets one of its paint combinations";
    ASSERT_TRUE(Counts(server, *pClient, "placed", 2, 1)) << server.GetOutput();

    // A map that does not parse fails the start and takes the first map's vehicle with it.
    server.SendLine("start broken");
    ASSERT_TRUE(server.WaitForOutput("unable to parse map")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("bad.map in resource broken: ")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("START: Resource broken failed to load!")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("Failed to start resource broken")) << server.GetOutput();
    ASSERT_TRUE(Counts(server, *pClient, "after-broken", 2, 1)) << server.GetOutput();

    // Stopping takes the elements from the client.
    server.SendLine("stop city");
    ASSERT_TRUE(server.WaitForOutput("Stopped resource city")) << server.GetOutput();
    ASSERT_TRUE(pClient->PumpUntil([&] { return HasNone(*pClient, placed); })) << server.GetOutput();
    ASSERT_TRUE(Counts(server, *pClient, "stopped", 0, 0)) << server.GetOutput();

    // Starting places them again, as new elements.
    server.SendLine("start city");
    ASSERT_TRUE(server.WaitForOutput("Started resource city")) << server.GetOutput();
    std::vector<int32_t> replaced;
    ASSERT_TRUE(pClient->PumpUntil([&] { return !(replaced = CityElementIds(*pClient)).empty(); }))
        << server.GetOutput();

    // Restarting replaces them: the old ones go, new ones come.
    server.SendLine("restart city");
    ASSERT_TRUE(server.WaitForOutput("Restarted resource city")) << server.GetOutput();
    std::vector<int32_t> restarted;
    ASSERT_TRUE(pClient->PumpUntil([&] {
        return HasNone(*pClient, replaced) && !(restarted = CityElementIds(*pClient)).empty();
    })) << server.GetOutput();
    ASSERT_TRUE(Counts(server, *pClient, "restarted", 2, 1)) << server.GetOutput();

    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}
