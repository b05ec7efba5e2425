// End to end: game packets of two joined clients in the real server binary, with scripts in two
// languages: the events fire with their arguments, a cancelling handler stops the reaction,
// the other client receives each relay with its bytes, and bad input goes nowhere.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "PacketBytes.h"
#include "ServerProcess.h"
#include "TestClient/TestClient.h"

namespace {

struct tLanguage
{
    const char* m_szName;
    const char* m_szLanguage;
    const char* m_szFile;
    const char* m_szScript;
};

// Every client gets a player; "makethings" makes a vehicle and a pickup synced by the first
// client; "cancelenter" makes the enter handler cancel; packets 148 are refused by script.
const tLanguage LANGUAGES[] = {
    {"lua", "lua", "server.lua", R"(
local cancelEnter = false
addEventHandler("OnPlayerJoined", function(event, client) spawnPlayer(client, Vec3(0, 0, 3)) end)
addCommandHandler("makethings", function()
    local vehicle = gta.createVehicle(400, Vec3(2, 0, 3))
    local pickup = gta.createPickup(1240, Vec3(3, 0, 3))
    pickup.syncerId = 0
    getClient(0).player:warpIntoVehicle(vehicle, 0)
    print("lua: things " .. vehicle.id .. " " .. pickup.id)
end)
addCommandHandler("cancelenter", function() cancelEnter = true print("lua: cancelling") end)
addEventHandler("OnReceivePacket", function(event, id, client)
    if id == 148 then
        event:preventDefault()
        print("lua: refused 148 from " .. client.name)
    end
end)
addEventHandler("OnPedJump", function(event, ped) print("lua: jump " .. ped.id) end)
addEventHandler("OnPedCrouch", function(event, ped) print("lua: crouch " .. ped.id) end)
addEventHandler("OnPedUncrouch", function(event, ped) print("lua: uncrouch " .. ped.id) end)
addEventHandler("OnPedFall", function(event, ped, a, b, c) print("lua: fall " .. ped.id .. " " .. a .. " " .. b .. " " .. c) end)
addEventHandler("OnPedWasted", function(event, ped, killer, first, second, client)
    print("lua: wasted " .. ped.id .. " " .. tostring(killer == nil) .. " " .. first .. " " .. second .. " " .. client.name)
end)
addEventHandler("OnPedEnterVehicle", function(event, ped, vehicle, door)
    print("lua: enter " .. ped.id .. " " .. vehicle.id .. " " .. door)
    if cancelEnter then event:preventDefault() end
end)
addEventHandler("OnPedExitVehicle", function(event, ped, vehicle) print("lua: exit " .. ped.id .. " " .. vehicle.id) end)
addEventHandler("OnPickupCollected", function(event, pickup, ped) print("lua: collected " .. pickup.id .. " " .. ped.id) end)
)"},
    {"js", "javascript", "server.js", R"(
let cancelEnter = false;
addEventHandler("OnPlayerJoined", (event, client) => spawnPlayer(client, new Vec3(0, 0, 3)));
addCommandHandler("makethings", () => {
    const vehicle = gta.createVehicle(400, new Vec3(2, 0, 3));
    const pickup = gta.createPickup(1240, new Vec3(3, 0, 3));
    pickup.syncerId = 0;
    getClient(0).player.warpIntoVehicle(vehicle, 0);
    console.log("js: things " + vehicle.id + " " + pickup.id);
});
addCommandHandler("cancelenter", () => { cancelEnter = true; console.log("js: cancelling"); });
addEventHandler("OnReceivePacket", (event, id, client) => {
    if (id == 148) {
        event.preventDefault();
        console.log("js: refused 148 from " + client.name);
    }
});
addEventHandler("OnPedJump", (event, ped) => console.log("js: jump " + ped.id));
addEventHandler("OnPedCrouch", (event, ped) => console.log("js: crouch " + ped.id));
addEventHandler("OnPedUncrouch", (event, ped) => console.log("js: uncrouch " + ped.id));
addEventHandler("OnPedFall", (event, ped, a, b, c) => console.log("js: fall " + ped.id + " " + a + " " + b + " " + c));
addEventHandler("OnPedWasted", (event, ped, killer, first, second, client) =>
    console.log("js: wasted " + ped.id + " " + (killer == null) + " " + first + " " + second + " " + client.name));
addEventHandler("OnPedEnterVehicle", (event, ped, vehicle, door) => {
    console.log("js: enter " + ped.id + " " + vehicle.id + " " + door);
    if (cancelEnter) event.preventDefault();
});
addEventHandler("OnPedExitVehicle", (event, ped, vehicle) => console.log("js: exit " + ped.id + " " + vehicle.id));
addEventHandler("OnPickupCollected", (event, pickup, ped) => console.log("js: collected " + pickup.id + " " + ped.id));
)"},
};

class GamePacketsEndToEnd : public ::testing::TestWithParam<tLanguage>
{
protected:
    void SetUp() override
    {
        const tLanguage& language = GetParam();
        m_Name = language.m_szName;
        m_Folder.WriteFile("resources/" + m_Name + "/meta.xml", "<meta><script src='" + std::string(language.m_szFile) +
                "' type='server' language='" + language.m_szLanguage + "'/></meta>");
        m_Folder.WriteFile("resources/" + m_Name + "/" + language.m_szFile, language.m_szScript);
        m_Folder.WriteConfig("<logpath></logpath><resources><resource src='" + m_Name + "'/></resources>");
        m_pServer = std::make_unique<CServerProcess>(m_Folder, std::vector<std::string>{});
        ASSERT_TRUE(m_pServer->WaitForOutput("Server is now listening on port")) << m_pServer->GetOutput();
        m_pA = Join("Alice");
        m_pB = Join("Bob");
        // Each sees the other's player, so the element relays have both in their audience.
        ASSERT_TRUE(PumpBoth([&] {
            return PlayerOf(*m_pA) >= 0 && PlayerOf(*m_pB) >= 0 && m_pA->m_Elements.Has(PlayerOf(*m_pB))
                && m_pB->m_Elements.Has(PlayerOf(*m_pA));
        }));
        m_pServer->SendLine("makethings");
        ASSERT_TRUE(m_pServer->WaitForOutput(m_Name + ": things ")) << m_pServer->GetOutput();
        std::smatch match;
        std::string output = StripColours(m_pServer->GetOutput());
        ASSERT_TRUE(std::regex_search(output, match, std::regex(m_Name + ": things (\\d+) (\\d+)")));
        m_iVehicle = std::stoi(match[1]);
        m_iPickup = std::stoi(match[2]);
        ASSERT_TRUE(PumpBoth([&] { return m_pA->m_Elements.Has(m_iVehicle) && m_pB->m_Elements.Has(m_iVehicle); }));
    }

    void TearDown() override
    {
        if (!m_pServer)
            return;
        m_pServer->SendLine("quit");
        EXPECT_EQ(m_pServer->WaitForExit(), 0);
    }

    std::unique_ptr<CTestClient> Join(const std::string& name)
    {
        tTestClientOptions options;
        options.m_Name = name;
        auto pClient = std::make_unique<CTestClient>(options);
        EXPECT_TRUE(pClient->Connect("127.0.0.1", m_Folder.GetPort()));
        EXPECT_TRUE(pClient->PumpUntil([&] { return pClient->IsJoinComplete(); })) << name;
        return pClient;
    }

    static int32_t PlayerOf(const CTestClient& client) { return client.m_Elements.m_iPlayerId; }

    bool PumpBoth(const std::function<bool()>& condition)
    {
        return m_pA->PumpUntil([&] {
            m_pB->Pump();
            return condition();
        });
    }

    // Waits for the line; false after the time-out.
    bool Printed(const std::string& line) { return m_pServer->WaitForOutput(m_Name + ": " + line, std::chrono::seconds(10)); }
    bool NeverPrinted(const std::string& line)
    {
        return StripColours(m_pServer->GetOutput()).find(m_Name + ": " + line) == std::string::npos;
    }

    // Packets with this id that Bob received since the mark, as payloads.
    std::vector<std::vector<uint8_t>> ReceivedByB(uint32_t id, size_t from)
    {
        std::vector<std::vector<uint8_t>> payloads;
        for (size_t i = from; i < m_pB->m_Packets.size(); ++i)
        {
            if (m_pB->m_Packets[i].m_uiId == id)
                payloads.push_back(m_pB->m_Packets[i].m_Payload);
        }
        return payloads;
    }

    std::string m_Name;
    CTestServerFolder m_Folder;
    std::unique_ptr<CServerProcess> m_pServer;
    std::unique_ptr<CTestClient> m_pA;
    std::unique_ptr<CTestClient> m_pB;
    int32_t m_iVehicle = -1;
    int32_t m_iPickup = -1;
};

} // namespace

TEST_P(GamePacketsEndToEnd, EventsFireAndOthersReceiveTheRelays)
{
    int32_t ped = PlayerOf(*m_pA);
    std::string id = std::to_string(ped);
    struct tGood
    {
        uint32_t m_uiId;
        std::vector<uint8_t> m_Payload;
        std::string m_Line;                 // printed by the script, or empty
        std::vector<uint8_t> m_Relay;       // what Bob gets, or empty
    };
    const std::vector<uint8_t> noRelay;
    const tGood cases[] = {
        {124, Bytes().I32(ped), "jump " + id, Bytes().I32(ped)},
        {125, Bytes().I32(ped), "crouch " + id, Bytes().I32(ped)},
        {126, Bytes().I32(ped), "uncrouch " + id, Bytes().I32(ped)},
        {123, Bytes().I32(ped).I32(7).I32(-8).U8(0xFE), "fall " + id + " 7 -8 -2", Bytes().I32(ped).I32(7).I32(-8).U8(0xFE)},
        {144, Bytes().I32(ped).U8(9), "", Bytes().I32(ped).U8(9)},
        {146, Bytes().I32(ped).U8(1).U8(2).U8(3).U8(4), "", Bytes().I32(ped).U8(1).U8(2).U8(3).U8(4)},
        {128, Bytes().I32(ped).U8(1).I32(2).I32(3), "", Bytes().I32(ped).U8(1).I32(2).I32(3)},
        {127, Bytes().I32(ped).I32(5).I32(6), "", Bytes().I32(ped).I32(5).I32(6)},
        {147, Bytes().U8(1).I32(ped).F32(2.0f), "", Bytes().U8(1).I32(ped).F32(2.0f)},
        {107, Bytes().I32(ped).I32(-1).U8(3).U8(4), "wasted " + id + " true 3 4 Alice", noRelay},
        {132, Bytes().I32(m_iPickup).I32(ped), "collected " + std::to_string(m_iPickup) + " " + id, noRelay},
        {106, Bytes().I32(ped).U8(1), "exit " + id + " " + std::to_string(m_iVehicle), Bytes().I32(ped).U8(1)},
        {106, Bytes().I32(ped).U8(3).I32(m_iVehicle), "enter " + id + " " + std::to_string(m_iVehicle) + " 0",
            Bytes().I32(ped).U8(3).I32(m_iVehicle)},
    };
    for (const tGood& c : cases)
    {
        SCOPED_TRACE(c.m_uiId);
        size_t mark = m_pB->m_Packets.size();
        m_pA->SendRaw(c.m_uiId, c.m_Payload);
        if (!c.m_Line.empty())
        {
            EXPECT_TRUE(Printed(c.m_Line)) << m_pServer->GetOutput();
        }
        if (!c.m_Relay.empty())
        {
            EXPECT_TRUE(PumpBoth([&] { return !ReceivedByB(c.m_uiId, mark).empty(); }));
            EXPECT_EQ(ReceivedByB(c.m_uiId, mark), std::vector<std::vector<uint8_t>>{c.m_Relay});
        }
    }
}

TEST_P(GamePacketsEndToEnd, CancellingHandlersStopTheReaction)
{
    int32_t ped = PlayerOf(*m_pA);
    m_pServer->SendLine("cancelenter");
    ASSERT_TRUE(Printed("cancelling"));
    size_t mark = m_pB->m_Packets.size();
    m_pA->SendRaw(106, Bytes().I32(ped).U8(2).I32(m_iVehicle));
    EXPECT_TRUE(Printed("enter " + std::to_string(ped) + " " + std::to_string(m_iVehicle) + " 1"));
    m_pA->SendRaw(148, Bytes().I32(ped));
    EXPECT_TRUE(Printed("refused 148 from Alice"));
    // A jump after both is relayed; by then the refused relays would have arrived before it.
    m_pA->SendRaw(124, Bytes().I32(ped));
    EXPECT_TRUE(PumpBoth([&] { return !ReceivedByB(124, mark).empty(); }));
    EXPECT_TRUE(ReceivedByB(106, mark).empty());
    EXPECT_TRUE(ReceivedByB(148, mark).empty());
}

TEST_P(GamePacketsEndToEnd, BadInputGoesNowhere)
{
    int32_t alice = PlayerOf(*m_pA);
    int32_t bob = PlayerOf(*m_pB);
    struct tBad
    {
        const char* m_szName;
        uint32_t m_uiId;
        std::vector<uint8_t> m_Payload;
    };
    const tBad cases[] = {
        {"jump for another client's ped", 124, Bytes().I32(bob)},
        {"jump for an unknown element", 124, Bytes().I32(987654)},
        {"jump for a vehicle", 124, Bytes().I32(m_iVehicle)},
        {"jump cut short", 124, Bytes().U16(1)},
        {"crouch for another client's ped", 125, Bytes().I32(bob)},
        {"fall cut short", 123, Bytes().I32(alice).I32(1)},
        {"fall for another client's ped", 123, Bytes().I32(bob).I32(1).I32(2).U8(3)},
        {"wasted for another client's ped", 107, Bytes().I32(bob).I32(-1).U8(1).U8(2)},
        {"wasted cut short", 107, Bytes().I32(alice).I32(-1)},
        {"enter with a ped as the vehicle", 106, Bytes().I32(alice).U8(2).I32(bob)},
        {"enter for another client's ped", 106, Bytes().I32(bob).U8(2).I32(m_iVehicle)},
        {"enter cut short", 106, Bytes().I32(alice).U8(2)},
        {"enter with action 4", 106, Bytes().I32(alice).U8(4).I32(m_iVehicle)},
        {"exit for another client's ped", 106, Bytes().I32(bob).U8(1)},
        {"pickup with a vehicle as the ped", 132, Bytes().I32(m_iPickup).I32(m_iVehicle)},
        {"pickup with a ped as the pickup", 132, Bytes().I32(alice).I32(alice)},
        {"opaque relay for another client's ped", 146, Bytes().I32(bob).U8(1).U8(2).U8(3).U8(4)},
        {"opaque relay cut short", 128, Bytes().I32(alice).U8(1)},
        {"player state for a vehicle", 127, Bytes().I32(m_iVehicle).I32(1).I32(2)},
        {"shove factor 0", 147, Bytes().U8(1).I32(alice).F32(0.0f)},
        {"shove factor 2.5", 147, Bytes().U8(1).I32(alice).F32(2.5f)},
        {"shove factor not a number", 147, Bytes().U8(1).I32(alice).F32(std::numeric_limits<float>::quiet_NaN())},
        {"shove of kind 3", 147, Bytes().U8(3).I32(alice).F32(1.0f)},
        {"shove of kind 2 cut short", 147, Bytes().U8(2).I32(alice).F32(1.0f)},
        {"IV peer traffic with native multiplayer off", 133, Bytes().U16(1).U16(5).U8(1)},
        {"IV session info with native multiplayer off", 140, Bytes().U8(1).U8(2).U8(7).U8(7)},
        {"IV session query with native multiplayer off", 141, Bytes().U16(1)},
        {"IV peer traffic of the second kind with native multiplayer off", 143, Bytes().U16(0).U16(1).U16(5)},
        {"IV session state cut short", 138, Bytes().U8(1)},
        {"nothing at all", 106, {}},
    };
    size_t mark = m_pB->m_Packets.size();
    for (const tBad& c : cases)
        m_pA->SendRaw(c.m_uiId, c.m_Payload);
    // A good jump after them all: once Bob has it, everything before it was handled.
    m_pA->SendRaw(124, Bytes().I32(alice));
    ASSERT_TRUE(PumpBoth([&] { return !ReceivedByB(124, mark).empty(); }));
    EXPECT_EQ(ReceivedByB(124, mark), std::vector<std::vector<uint8_t>>{Bytes().I32(alice).Get()});
    ASSERT_TRUE(Printed("jump " + std::to_string(alice)));
    for (uint32_t id : {106u, 107u, 123u, 125u, 127u, 128u, 133u, 142u, 143u, 146u, 147u})
        EXPECT_TRUE(ReceivedByB(id, mark).empty()) << id;
    for (const char* szLine : {"jump ", "crouch ", "fall ", "wasted ", "enter ", "exit ", "collected "})
    {
        std::string output = StripColours(m_pServer->GetOutput());
        size_t count = 0;
        for (size_t at = output.find(m_Name + ": " + szLine); at != std::string::npos;
             at = output.find(m_Name + ": " + szLine, at + 1))
            ++count;
        EXPECT_EQ(count, std::string(szLine) == "jump " ? 1u : 0u) << szLine;
    }
    EXPECT_TRUE(m_pA->IsConnected() && m_pB->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Languages, GamePacketsEndToEnd, ::testing::ValuesIn(LANGUAGES),
    [](const ::testing::TestParamInfo<tLanguage>& info) { return std::string(info.param.m_szName); });

// GTA IV's own session traffic on a GTA IV server, where native multiplayer is on by default.
TEST(GamePacketsEndToEnd_, GTAIVSessionTrafficIsAnsweredAndRelayed)
{
    CTestServerFolder folder;
    folder.WriteConfig("<logpath></logpath><game>gta:iv</game><iv_episode>2</iv_episode>");
    CServerProcess server(folder, {});
    ASSERT_TRUE(server.WaitForOutput("Server is now listening on port")) << server.GetOutput();
    std::vector<std::unique_ptr<CTestClient>> clients;
    for (const char* szName : {"Host", "Guest"})
    {
        tTestClientOptions options;
        options.m_Name = szName;
        options.m_ucGame = 5;
        clients.push_back(std::make_unique<CTestClient>(options));
        ASSERT_TRUE(clients.back()->Connect("127.0.0.1", folder.GetPort()));
        ASSERT_TRUE(clients.back()->PumpUntil([&] { return clients.back()->IsJoinComplete(); }));
    }
    CTestClient& host = *clients[0];
    CTestClient& guest = *clients[1];
    auto pumpUntilGuestHas = [&](uint32_t id) {
        return guest.PumpUntil([&] { host.Pump(); return guest.FindPacket(id) >= 0; });
    };
    auto payloadOf = [](const CTestClient& client, uint32_t id) { return client.m_Packets[client.FindPacket(id)].m_Payload; };

    // Quick match with the configured episode and game mode 8.
    host.SendRaw(139, Bytes().U8(1));
    ASSERT_TRUE(host.PumpUntil([&] { return host.FindPacket(135) >= 0; }));
    EXPECT_EQ(payloadOf(host, 135), Bytes().I32(8).I32(2).Get());

    // Published session info reaches whoever asks for it.
    // The two clients' packets may reach the server in either order: the guest asks again until
    // its answer carries what the host published.
    host.SendRaw(140, Bytes().U8(1).U8(3).U8('a').U8('b').U8('c'));
    const auto published = Bytes().U16(static_cast<uint16_t>(host.GetIndex())).U8(1).U8(3).U8('a').U8('b').U8('c').Get();
    bool bPublished = false;
    for (int attempt = 0; attempt < 20 && !bPublished; ++attempt)
    {
        guest.m_Packets.clear();
        guest.SendRaw(141, Bytes().U16(static_cast<uint16_t>(host.GetIndex())));
        ASSERT_TRUE(pumpUntilGuestHas(142));
        bPublished = payloadOf(guest, 142) == published;
    }
    EXPECT_TRUE(bPublished);

    // Peer traffic goes to its target with the sender's index; value 0 and absent targets go nowhere.
    uint16_t to = static_cast<uint16_t>(guest.GetIndex());
    host.SendRaw(133, Bytes().U16(to).U16(0).U8(9));
    host.SendRaw(133, Bytes().U16(300).U16(5).U8(9));
    host.SendRaw(133, Bytes().U16(to).U16(5).U8('x').U8('y'));
    host.SendRaw(143, Bytes().U16(7).U16(to).U16(6).U8('z'));
    ASSERT_TRUE(pumpUntilGuestHas(143));
    ASSERT_TRUE(pumpUntilGuestHas(133));
    uint16_t from = static_cast<uint16_t>(host.GetIndex());
    std::vector<std::vector<uint8_t>> relays;
    for (const tReceivedPacket& packet : guest.m_Packets)
    {
        if (packet.m_uiId == 133)
            relays.push_back(packet.m_Payload);
    }
    EXPECT_EQ(relays, std::vector<std::vector<uint8_t>>{Bytes().U16(from).U16(5).U8('x').U8('y').Get()});
    EXPECT_EQ(payloadOf(guest, 143), Bytes().U16(7).U16(from).U16(6).U8('z').Get());
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);
}
