// End to end in the real binary, in Lua and JavaScript: spawnPlayer gives a client its player;
// a resource makes one element of each kind near one client and far from another; the near
// client gets every create packet with the kind's fields, the far one none; setters reach only
// the client that has the element, values keep their low bits and range errors use their
// texts; stopping the resource removes its elements everywhere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "Network/GameElementPackets.h"
#include "ServerProcess.h"
#include "TestClient/TestClient.h"

using namespace Corvane3D;

namespace {

struct tLanguage
{
    const char* m_szName;
    const char* m_szLanguage;
    const char* m_szFile;
    const char* m_szScript;
};

const tLanguage LANGUAGES[] = {
    {"lua", "lua", "server.lua", R"(
local made = {}
local function keep(element, label) element.name = label; made[label] = element end
local function fails(call, text)
    local ok, err = pcall(call)
    return tostring(not ok and string.find(tostring(err), text, 1, true) ~= nil)
end
addEventHandler("OnPedSpawn", function(event, ped) print("lua: spawned " .. ped.id .. " type " .. ped.type) end)
addEventHandler("OnPlayerJoined", function(event, client)
    spawnPlayer(client, {client.name == "Near" and 0 or 3000, 0, 0}, 1.5, 7, 259, 0)
end)
addCommandHandler("make", function()
    keep(gta.createVehicle(400, {10, 0, 0}), "vehicle")
    keep(game.createVehicle(124, {12, 0, 0}), "train")
    keep(gta.createPed(20, {14, 0, 0}), "ped")
    keep(gta.createPlayer(30, {16, 0, 0}), "player")
    keep(gta.createObject(1000, {18, 0, 0}), "object")
    keep(gta.createBuilding(2000, {20, 0, 0}), "building")
    keep(gta.createBlip(0, {22, 0, 0}, 3, 0xFF00FF00), "blip")
    keep(gta.createBlip(5, {24, 0, 0}), "iconblip")
    keep(gta.createBlipAttachedTo(made.vehicle, 7), "attachedblip")
    keep(gta.createPickup(1240, {26, 0, 0}, 3), "pickup")
    keep(gta.createSphere({28, 0, 0}, 4.5), "marker")
    print("lua: pickup type 0 " .. fails(function() gta.createPickup(1240, {0, 0, 0}, 0) end, "Pickup type 0 is invalid"))
end)
addCommandHandler("change", function()
    local v = made.vehicle
    v.modelIndex = 401
    v:setColours(3, 4)
    v.engine = true
    v.locked = true
    v.lockedStatus = 262
    v:fix()
    made.ped:giveWeapon(22, 100, true)
    made.object.interior = 258
    made.ped.heading = 1.25
    made.player.position = {17, 0, 0}
    print("lua: lock 7 " .. fails(function() v.lockedStatus = 7 end, "invalid vehicle lock status"))
    print("lua: read " .. v.lockedStatus .. " " .. tostring(v.locked) .. " " .. made.ped.heading .. " " .. made.ped.weapon
        .. " " .. made.object.interior .. " " .. v.colour1 .. " " .. tostring(v.engine))
end)
)"},
    {"js", "javascript", "server.js", R"(
const made = {};
const keep = (element, label) => { element.name = label; made[label] = element; };
const fails = (call, text) => { try { call(); return "false"; } catch (e) { return String(String(e).includes(text)); } };
addEventHandler("OnPedSpawn", (event, ped) => console.log("js: spawned " + ped.id + " type " + ped.type));
addEventHandler("OnPlayerJoined", (event, client) => {
    spawnPlayer(client, [client.name == "Near" ? 0 : 3000, 0, 0], 1.5, 7, 259, 0);
});
addCommandHandler("make", () => {
    keep(gta.createVehicle(400, [10, 0, 0]), "vehicle");
    keep(game.createVehicle(124, [12, 0, 0]), "train");
    keep(gta.createPed(20, [14, 0, 0]), "ped");
    keep(gta.createPlayer(30, [16, 0, 0]), "player");
    keep(gta.createObject(1000, [18, 0, 0]), "object");
    keep(gta.createBuilding(2000, [20, 0, 0]), "building");
    keep(gta.createBlip(0, [22, 0, 0], 3, 0xFF00FF00), "blip");
    keep(gta.createBlip(5, [24, 0, 0]), "iconblip");
    keep(gta.createBlipAttachedTo(made.vehicle, 7), "attachedblip");
    keep(gta.createPickup(1240, [26, 0, 0], 3), "pickup");
    keep(gta.createSphere([28, 0, 0], 4.5), "marker");
    console.log("js: pickup type 0 " + fails(() => gta.createPickup(1240, [0, 0, 0], 0), "Pickup type 0 is invalid"));
});
addCommandHandler("change", () => {
    const v = made.vehicle;
    v.modelIndex = 401;
    v.setColours(3, 4);
    v.engine = true;
    v.locked = true;
    v.lockedStatus = 262;
    v.fix();
    made.ped.giveWeapon(22, 100, true);
    made.object.interior = 258;
    made.ped.heading = 1.25;
    made.player.position = [17, 0, 0];
    console.log("js: lock 7 " + fails(() => { v.lockedStatus = 7; }, "invalid vehicle lock status"));
    console.log("js: read " + v.lockedStatus + " " + v.locked + " " + made.ped.heading + " " + made.ped.weapon
        + " " + made.object.interior + " " + v.colour1 + " " + v.engine);
});
)"},
};

bool Near(const float (&position)[3], float x)
{
    return std::fabs(position[0] - x) < 1e-4f && position[1] == 0.0f && position[2] == 0.0f;
}

// What the near client must see in each create packet, by the element's name.
struct tExpectedCreate
{
    const char* m_szName;
    int32_t m_iType;
    std::function<bool(const tGameElement&)> m_Check;
};

// Model 400's combinations in the server's San Andreas table.
const std::set<std::pair<uint32_t, uint32_t>> MODEL_400_COLOURS = {
    {4, 1}, {123, 1}, {113, 1}, {101, 1}, {75, 1}, {62, 1}, {40, 1}, {36, 1}};

const tExpectedCreate EXPECTED_CREATES[] = {
    {"vehicle", 142, [](const tGameElement& e) {
         return e.m_iModel == 400 && Near(e.m_rgfPosition, 10) && !e.IsRGB() && e.m_ucLocked == 1 && !e.HasEngine()
             && MODEL_400_COLOURS.count({e.m_rguiColours[0], e.m_rguiColours[1]}) == 1 && e.m_fHealth == 1000.0f;
     }},
    {"train", 2190, [](const tGameElement& e) {
         return e.m_iModel == 124 && e.m_ucTrainFlags == 12 && e.m_ucTrack == 0;
     }},
    {"ped", 30, [](const tGameElement& e) {
         return e.m_iModel == 20 && e.m_iPedType == 21 && Near(e.m_rgfPosition, 14) && e.m_fHealth == 100.0f;
     }},
    {"player", 94, [](const tGameElement& e) { return e.m_iModel == 30 && e.m_iPedType == 0 && Near(e.m_rgfPosition, 16); }},
    {"object", 526, [](const tGameElement& e) { return e.m_iModel == 1000 && Near(e.m_rgfPosition, 18); }},
    {"building", 1030, [](const tGameElement& e) { return e.m_iModel == 2000 && Near(e.m_rgfPosition, 20); }},
    {"blip", 258, [](const tGameElement& e) {
         return Near(e.m_rgfPosition, 22) && e.m_ucBlipFlags == 1 && e.m_ucSize == 3 && e.m_uiValue == 0xFF00FF00;
     }},
    {"iconblip", 258, [](const tGameElement& e) {
         return Near(e.m_rgfPosition, 24) && e.m_ucBlipFlags == 5 && e.m_ucSize == 2 && e.m_uiValue == 5;
     }},
    // Where its vehicle is.
    {"attachedblip", 258, [](const tGameElement& e) {
         return Near(e.m_rgfPosition, 10) && e.m_ucBlipFlags == 5 && e.m_ucSize == 2 && e.m_uiValue == 7;
     }},
    {"pickup", 4098, [](const tGameElement& e) {
         return Near(e.m_rgfPosition, 26) && e.m_iPickupModel == 1240 && e.m_ucPickupType == 3;
     }},
    {"marker", 8194, [](const tGameElement& e) { return Near(e.m_rgfPosition, 28) && e.m_fRadius == 4.5f; }},
};

// The change packets the setters send, by the element they are about, and what the near
// client's element looks like after all of them.
struct tExpectedChange
{
    uint32_t m_uiPacket;
    const char* m_szName;
};

const tExpectedChange EXPECTED_CHANGES[] = {
    {PACKET_ELEMENT_MODEL, "vehicle"}, {PACKET_VEHICLE_COLOURS, "vehicle"}, {PACKET_VEHICLE_ENGINE, "vehicle"},
    {PACKET_VEHICLE_LOCKS, "vehicle"}, {PACKET_VEHICLE_FIX, "vehicle"}, {PACKET_PED_GIVE_WEAPON, "ped"},
    {PACKET_ELEMENT_INTERIOR, "object"}, {PACKET_PLAYER_POSITION, "player"},
};

const tModelElement* FindNamed(const CTestClient& client, const std::string& name)
{
    for (const auto& entry : client.m_Elements.m_Elements)
    {
        if (entry.second.m_Name == name)
            return &entry.second;
    }
    return nullptr;
}

int32_t PacketElement(const tReceivedPacket& packet)
{
    int32_t id = -1;
    if (packet.m_Payload.size() >= 4)
        std::memcpy(&id, packet.m_Payload.data(), 4);
    return id;
}

bool Received(const CTestClient& client, uint32_t packetId, int32_t elementId)
{
    for (const tReceivedPacket& packet : client.m_Packets)
    {
        if (packet.m_uiId == packetId && PacketElement(packet) == elementId)
            return true;
    }
    return false;
}

class GameElementsEndToEnd : public ::testing::TestWithParam<tLanguage>
{
protected:
    std::unique_ptr<CTestClient> Join(const char* szName)
    {
        tTestClientOptions options;
        options.m_Name = szName;
        auto pClient = std::make_unique<CTestClient>(options);
        if (!pClient->Connect("127.0.0.1", m_Folder.GetPort())
            || !pClient->PumpUntil([&] { return pClient->IsJoinComplete() && pClient->m_Elements.m_iPlayerId != -1; }))
            return nullptr;
        return pClient;
    }
    // Both clients keep their transport serviced while one waits.
    bool PumpBoth(CTestClient& a, CTestClient& b, const std::function<bool()>& condition)
    {
        return a.PumpUntil([&] {
            b.Pump();
            return condition();
        });
    }

    CTestServerFolder m_Folder;
};

} // namespace

TEST_P(GameElementsEndToEnd, ElementsReachTheNearClientOnlyAndGoWithTheirResource)
{
    const tLanguage& language = GetParam();
    const std::string name = language.m_szName;
    m_Folder.WriteFile("resources/elements/meta.xml", "<meta><script src='" + std::string(language.m_szFile)
        + "' type='server' language='" + language.m_szLanguage + "'/></meta>");
    m_Folder.WriteFile("resources/elements/" + std::string(language.m_szFile), language.m_szScript);
    m_Folder.WriteConfig("<logpath></logpath><httpserver>false</httpserver><resources><resource src='elements'/></resources>");
    CServerProcess server(m_Folder, {});
    ASSERT_TRUE(server.WaitForOutput("1/1 Resources loaded, 0 failed")) << server.GetOutput();

    // spawnPlayer: the client is told its player (packet 5) and has it with the spawn's fields.
    auto pNear = Join("Near");
    ASSERT_TRUE(pNear) << server.GetOutput();
    auto pFar = Join("Far");
    ASSERT_TRUE(pFar) << server.GetOutput();
    int32_t nearPlayer = pNear->m_Elements.m_iPlayerId;
    ASSERT_TRUE(server.WaitForOutput(name + ": spawned " + std::to_string(nearPlayer) + " type 94")) << server.GetOutput();
    const tModelElement* pPlayer = pNear->m_Elements.Find(nearPlayer);
    ASSERT_TRUE(pPlayer);
    EXPECT_EQ(pPlayer->m_iType, 94);
    EXPECT_EQ(pPlayer->m_Game.m_iModel, 7);
    EXPECT_EQ(pPlayer->m_Game.m_ucInterior, 3); // 259 keeps its low 8 bits
    EXPECT_FLOAT_EQ(pPlayer->m_Game.m_fHeading, 1.5f);
    EXPECT_FALSE(pFar->m_Elements.Has(nearPlayer));

    // One element of each kind, near the near client.
    pNear->SendCommand("make", "");
    ASSERT_TRUE(server.WaitForOutput(name + ": pickup type 0 true")) << server.GetOutput();
    ASSERT_TRUE(PumpBoth(*pNear, *pFar, [&] {
        for (const tExpectedCreate& expected : EXPECTED_CREATES)
        {
            if (!FindNamed(*pNear, expected.m_szName))
                return false;
        }
        return true;
    })) << server.GetOutput();
    for (const tExpectedCreate& expected : EXPECTED_CREATES)
    {
        const tModelElement* pElement = FindNamed(*pNear, expected.m_szName);
        EXPECT_EQ(pElement->m_iType, expected.m_iType) << expected.m_szName;
        EXPECT_TRUE(pElement->m_Game.m_bDecoded) << expected.m_szName;
        EXPECT_TRUE(expected.m_Check(pElement->m_Game))
            << expected.m_szName << ": " << DescribeGameElement(pElement->m_iType, pElement->m_Game);
    }
    EXPECT_EQ(FindNamed(*pNear, "attachedblip")->m_iParent, FindNamed(*pNear, "vehicle")->m_iId);

    // Trains stay on every client; nothing else reaches the far one.
    ASSERT_TRUE(PumpBoth(*pNear, *pFar, [&] { return FindNamed(*pFar, "train") != nullptr; }));
    for (const tExpectedCreate& expected : EXPECTED_CREATES)
    {
        if (std::string(expected.m_szName) != "train")
            EXPECT_FALSE(FindNamed(*pFar, expected.m_szName)) << expected.m_szName;
    }

    // Setters: each change packet reaches the near client, which has the element, and no other.
    pNear->SendCommand("change", "");
    ASSERT_TRUE(server.WaitForOutput(name + ": lock 7 true")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput(name + ": read 6 true 1.25 22 2 3 true")) << server.GetOutput();
    ASSERT_TRUE(PumpBoth(*pNear, *pFar, [&] {
        for (const tExpectedChange& change : EXPECTED_CHANGES)
        {
            if (!Received(*pNear, change.m_uiPacket, FindNamed(*pNear, change.m_szName)->m_iId))
                return false;
        }
        return true;
    })) << server.GetOutput();
    for (const tReceivedPacket& packet : pFar->m_Packets)
        EXPECT_FALSE(IsGameChangePacket(packet.m_uiId)) << CTestClient::Describe(packet);
    const tGameElement& vehicle = FindNamed(*pNear, "vehicle")->m_Game;
    EXPECT_EQ(vehicle.m_iModel, 401);
    EXPECT_EQ(vehicle.m_rguiColours[0], 3u);
    EXPECT_EQ(vehicle.m_rguiColours[1], 4u);
    EXPECT_FALSE(vehicle.IsRGB());
    EXPECT_TRUE(vehicle.HasEngine());
    EXPECT_EQ(vehicle.m_ucLocked, 6);
    EXPECT_EQ(vehicle.m_uiFixes, 1u);
    EXPECT_EQ(FindNamed(*pNear, "ped")->m_Game.m_uiWeapon, 22u);
    EXPECT_EQ(FindNamed(*pNear, "ped")->m_Game.m_uiAmmunition, 100u);
    EXPECT_EQ(FindNamed(*pNear, "object")->m_Game.m_ucInterior, 2);
    EXPECT_TRUE(Near(FindNamed(*pNear, "player")->m_Game.m_rgfPosition, 17));

    // The resource's elements go from every client; the clients' own players stay.
    int32_t trainId = FindNamed(*pFar, "train")->m_iId;
    server.SendLine("stop elements");
    ASSERT_TRUE(PumpBoth(*pNear, *pFar, [&] {
        for (const tExpectedCreate& expected : EXPECTED_CREATES)
        {
            if (FindNamed(*pNear, expected.m_szName))
                return false;
        }
        return !pFar->m_Elements.Has(trainId);
    })) << server.GetOutput();
    EXPECT_TRUE(pNear->m_Elements.Has(nearPlayer));
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, GameElementsEndToEnd, ::testing::ValuesIn(LANGUAGES),
    [](const ::testing::TestParamInfo<tLanguage>& info) { return std::string(info.param.m_szName); });
