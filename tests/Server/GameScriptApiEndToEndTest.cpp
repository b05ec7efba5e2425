// End to end in the real binary, in Lua and JavaScript: the game functions beside the element
// classes. Each script runs a table of calls, good and bad, and prints what each returned or
// the error it raised; the test holds the expected line of every call. A joined client receives
// the camera fades and, on a GTA IV server, the session packets; a password set by a script
// keeps out clients without it until the script removes it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "PacketBytes.h"
#include "ScriptResource.h"
#include "Network/Protocol.h"

namespace {

// Each entry pairs a script language with a script in that language. Each parameterised suite runs
// once per entry, so Lua and JavaScript go through the same table of calls.
struct tScriptedLanguage
{
    // Its m_szName gives both the printed line prefix and the gtest name suffix.
    tScriptLanguage m_Language;
    // The script must print one line per call in the form "<name>: [<case>] ". ExpectCalls finds
    // each outcome by that exact text, so the case names must match the expected table.
    const char* m_szScript;
};

// "cases" runs on a San Andreas server, called by a joined client; it leaves the join password
// set to "secret". "open" removes it again.
const tScriptedLanguage SERVER_LANGUAGES[] = {
    {LUA_SCRIPT, R"(
local function show(value) if value == nil then return "null" end return tostring(value) end
local function fixed(value) return string.format("%.1f", value) end
local function run(name, call)
    local ok, result = pcall(call)
    print("lua: [" .. name .. "] " .. (ok and ("= " .. show(result)) or ("! " .. tostring(result))))
end
local function types(list)
    local ids = {}
    for i, element in ipairs(list) do ids[i] = element.type end
    return table.concat(ids, ",")
end
addCommandHandler("cases", function(command, arguments, client)
    run("empty", function() return #getElements() .. " " .. getElementCount() end)
    local vehicle = gta.createVehicle(400, {0, 0, 0})
    gta.createVehicle(124, {0, 0, 0})
    gta.createPed(20, {0, 0, 0})
    gta.createPlayer(30, {0, 0, 0})
    gta.createObject(1000, {0, 0, 0})
    gta.createBuilding(2000, {0, 0, 0})
    gta.createBlip(0, {0, 0, 0})
    local pickup = gta.createPickup(1240, {0, 0, 0})
    gta.createSphere({0, 0, 0})
    run("counts", function()
        return table.concat({getElementCount(), getPedCount(), getPlayerCount(), getVehicleCount(), getTrainCount(),
            getObjectCount(), getBuildingCount(), getPhysicalCount(), getBlipCount(), getPickupCount(),
            getMarkerCount(), getElementCount("ignored")}, " ")
    end)
    run("count kind", function() return math.type(getElementCount()) end)
    run("listings", function()
        return table.concat({types(getElements()), types(getPeds()), types(getPlayers()), types(getVehicles()),
            types(getTrains()), types(getObjects()), types(getBuildings()), types(getPhysicals()), types(getBlips()),
            types(getPickups()), types(getMarkers())}, " ")
    end)
    run("fade", function() return gta.fadeCamera(client, true, 2.5, 0xFF112233) end)
    run("fade obsolete", function() return fadeCamera(client, false) end)
    run("fade element", function() return gta.fadeCamera(vehicle, true) end)
    run("fade no boolean", function() return gta.fadeCamera(client) end)
    run("quickMatch", function() return gta.quickMatch(client, 8, 0) end)
    run("hostSession", function() return gta.hostSession(client, 8, 0) end)
    run("joinSession", function() return gta.joinSession(client, client) end)
    run("configuration", function()
        return table.concat({tostring(server.rcon), server.rconPort, tostring(server.listed),
            tostring(server.httpServer), server.httpPort, server.httpURL, server.minClientVersion, server.syncInterval,
            server.syncMethod, tostring(server.duplicateNames), server.logPath, tostring(server.syncLocalEntities),
            server.bindIP}, " ")
    end)
    run("read-only", function() pcall(function() server.rconPort = 1 end) return server.rconPort end)
    run("stream distances", function()
        return fixed(server.streamInDistance) .. " " .. fixed(server.streamOutDistance) .. " "
            .. fixed(server.pickupStreamInDistance) .. " " .. fixed(server.pickupStreamOutDistance)
    end)
    run("new stream distances", function()
        server.streamInDistance = 300
        server.streamOutDistance = 400
        server.pickupStreamInDistance = 70
        server.pickupStreamOutDistance = 140
        local newVehicle = gta.createVehicle(400, {0, 0, 0})
        local newPickup = gta.createPickup(1240, {0, 0, 0})
        return fixed(vehicle.streamInDistance) .. " " .. fixed(newVehicle.streamInDistance) .. " "
            .. fixed(pickup.streamInDistance) .. " " .. fixed(newPickup.streamInDistance) .. " "
            .. fixed(newVehicle.streamOutDistance) .. " " .. fixed(newPickup.streamOutDistance)
    end)
    run("stream distance not a number", function() server.streamInDistance = "far" end)
    run("cvar", function() return server.getCVar("GREETING") end)
    run("cvar missing", function() return server.getCVar("nothing") end)
    run("cvar no name", function() return server.getCVar() end)
    run("password no text", function() return server.setPassword() end)
    run("password", function() return server.setPassword("secret") end)
end)
addCommandHandler("open", function() run("no password", function() return server.setPassword("") end) end)
)"},
    {JS_SCRIPT, R"(
const show = (value) => value === undefined || value === null ? "null" : String(value);
const fixed = (value) => value.toFixed(1);
const run = (name, call) => {
    let line;
    try { line = "= " + show(call()); } catch (e) { line = "! " + String(e); }
    console.log("js: [" + name + "] " + line);
};
const types = (list) => list.map((element) => element.type).join(",");
addCommandHandler("cases", (command, args, client) => {
    run("empty", () => getElements().length + " " + getElementCount());
    const vehicle = gta.createVehicle(400, [0, 0, 0]);
    gta.createVehicle(124, [0, 0, 0]);
    gta.createPed(20, [0, 0, 0]);
    gta.createPlayer(30, [0, 0, 0]);
    gta.createObject(1000, [0, 0, 0]);
    gta.createBuilding(2000, [0, 0, 0]);
    gta.createBlip(0, [0, 0, 0]);
    const pickup = gta.createPickup(1240, [0, 0, 0]);
    gta.createSphere([0, 0, 0]);
    run("counts", () => [getElementCount(), getPedCount(), getPlayerCount(), getVehicleCount(), getTrainCount(),
        getObjectCount(), getBuildingCount(), getPhysicalCount(), getBlipCount(), getPickupCount(),
        getMarkerCount(), getElementCount("ignored")].join(" "));
    run("count kind", () => Number.isInteger(getElementCount()) ? "integer" : "float");
    run("listings", () => [types(getElements()), types(getPeds()), types(getPlayers()), types(getVehicles()),
        types(getTrains()), types(getObjects()), types(getBuildings()), types(getPhysicals()), types(getBlips()),
        types(getPickups()), types(getMarkers())].join(" "));
    run("fade", () => gta.fadeCamera(client, true, 2.5, 0xFF112233));
    run("fade obsolete", () => fadeCamera(client, false));
    run("fade element", () => gta.fadeCamera(vehicle, true));
    run("fade no boolean", () => gta.fadeCamera(client));
    run("quickMatch", () => gta.quickMatch(client, 8, 0));
    run("hostSession", () => gta.hostSession(client, 8, 0));
    run("joinSession", () => gta.joinSession(client, client));
    run("configuration", () => [server.rcon, server.rconPort, server.listed, server.httpServer, server.httpPort,
        server.httpURL, server.minClientVersion, server.syncInterval, server.syncMethod, server.duplicateNames,
        server.logPath, server.syncLocalEntities, server.bindIP].join(" "));
    run("read-only", () => { try { server.rconPort = 1; } catch (e) {} return server.rconPort; });
    run("stream distances", () => [server.streamInDistance, server.streamOutDistance, server.pickupStreamInDistance,
        server.pickupStreamOutDistance].map(fixed).join(" "));
    run("new stream distances", () => {
        server.streamInDistance = 300;
        server.streamOutDistance = 400;
        server.pickupStreamInDistance = 70;
        server.pickupStreamOutDistance = 140;
        const newVehicle = gta.createVehicle(400, [0, 0, 0]);
        const newPickup = gta.createPickup(1240, [0, 0, 0]);
        return [vehicle.streamInDistance, newVehicle.streamInDistance, pickup.streamInDistance,
            newPickup.streamInDistance, newVehicle.streamOutDistance, newPickup.streamOutDistance].map(fixed).join(" ");
    });
    run("stream distance not a number", () => { server.streamInDistance = "far"; });
    run("cvar", () => server.getCVar("GREETING"));
    run("cvar missing", () => server.getCVar("nothing"));
    run("cvar no name", () => server.getCVar());
    run("password no text", () => server.setPassword());
    run("password", () => server.setPassword("secret"));
});
addCommandHandler("open", () => run("no password", () => server.setPassword("")));
)"},
};

// Every call of "cases", with its printed outcome: "= value" or "! error text".
struct tExpectedCall
{
    // This is the name the script passes to run. ExpectCalls looks for "<prefix>[<case>] " in the
    // server output.
    const char* m_szCase;
    // The outcome starts with "= " for a value, which must match the whole printed text. It starts
    // with "! " for an error, where only the text after those two characters must appear within
    // what was printed.
    const char* m_szOutcome;
};

const tExpectedCall SERVER_CALLS[] = {
    {"empty", "= 0 0"},
    // Every kind once; trains are vehicles, players are peds, extra arguments are ignored.
    {"counts", "= 9 2 1 2 1 1 1 5 1 1 1 9"},
    {"count kind", "= integer"},
    // In slot order, which is creation order on a fresh server.
    {"listings", "= 142,2190,30,94,526,1030,258,4098,8194 30,94 94 142,2190 2190 526 1030 142,2190,30,94,526 258 4098 8194"},
    {"fade", "= null"},
    {"fade obsolete", "= null"},
    {"fade element", "! Expected Client for argument 1"},
    {"fade no boolean", "! Expected boolean for argument 2"},
    {"quickMatch", "! GTA IV specific function."},
    {"hostSession", "! GTA IV specific function."},
    {"joinSession", "! GTA IV specific function."},
    {"configuration", "= false 23456 false false 22998 http://files.test/x 0.9.8 45 2 true . true 127.0.0.1"},
    {"read-only", "= 23456"},
    {"stream distances", "= 150.0 250.0 60.0 120.0"},
    // Elements made before the change keep the old distances.
    {"new stream distances", "= 150.0 300.0 60.0 70.0 400.0 140.0"},
    {"stream distance not a number", "! Expected number for argument 1"},
    {"cvar", "= hello"},
    {"cvar missing", "= null"},
    {"cvar no name", "! Expected string for argument 1"},
    {"password no text", "! Expected string for argument 1"},
    {"password", "= true"},
};

// "sessions" runs on a GTA IV server, called by Bob with Alice joined.
const tScriptedLanguage SESSION_LANGUAGES[] = {
    {LUA_SCRIPT, R"(
local function show(value) if value == nil then return "null" end return tostring(value) end
local function run(name, call)
    local ok, result = pcall(call)
    print("lua: [" .. name .. "] " .. (ok and ("= " .. show(result)) or ("! " .. tostring(result))))
end
addCommandHandler("sessions", function(command, arguments, client)
    local alice
    for _, other in ipairs(getClients()) do if other.name == "Alice" then alice = other end end
    run("quickMatch", function() return gta.quickMatch(alice, 8, 2) end)
    run("hostSession", function() return game.hostSession(alice, 9, 1) end)
    run("joinSession", function() return gta.joinSession(client, alice) end)
    run("quickMatch no episode", function() return gta.quickMatch(alice, 8) end)
    run("joinSession blip host", function() return gta.joinSession(client, gta.createBlip(0, {0, 0, 0})) end)
end)
)"},
    {JS_SCRIPT, R"(
const show = (value) => value === undefined || value === null ? "null" : String(value);
const run = (name, call) => {
    let line;
    try { line = "= " + show(call()); } catch (e) { line = "! " + String(e); }
    console.log("js: [" + name + "] " + line);
};
addCommandHandler("sessions", (command, args, client) => {
    const alice = getClients().find((other) => other.name == "Alice");
    run("quickMatch", () => gta.quickMatch(alice, 8, 2));
    run("hostSession", () => game.hostSession(alice, 9, 1));
    run("joinSession", () => gta.joinSession(client, alice));
    run("quickMatch no episode", () => gta.quickMatch(alice, 8));
    run("joinSession blip host", () => gta.joinSession(client, gta.createBlip(0, [0, 0, 0])));
});
)"},
};

// The three session calls return nothing. The failures name the argument that was checked: without
// its episode, quickMatch reports argument 3 as the missing integer, and a blip passed as host
// fails the Client check on argument 2.
const tExpectedCall SESSION_CALLS[] = {
    {"quickMatch", "= null"},
    {"hostSession", "= null"},
    {"joinSession", "= null"},
    {"quickMatch no episode", "! Expected integer for argument 3"},
    {"joinSession blip host", "! Expected Client for argument 2"},
};

// gtest finds this overload by argument-dependent lookup, because it shares the anonymous
// namespace with tScriptedLanguage. Failure messages then show the language name rather than the
// raw bytes of the struct.
void PrintTo(const tScriptedLanguage& language, std::ostream* pOut)
{
    *pOut << language.m_Language.m_szName;
}

// gtest appends this to each instantiated test's name, so each language name must be a distinct,
// valid identifier.
std::string NameOf(const ::testing::TestParamInfo<tScriptedLanguage>& info)
{
    return info.param.m_Language.m_szName;
}

// This is the shared fixture of both suites. It holds the parameterised language, the temporary
// server folder and the output-checking helper.
class GameScriptApiEndToEnd : public ::testing::TestWithParam<tScriptedLanguage>
{
protected:
    // The scripts print "lua: " and "js: ", so this prefix only matches when the language names
    // are exactly those words. For example, the output must contain "lua: [empty] = 0 0".
    std::string Prefix() const { return std::string(GetParam().m_Language.m_szName) + ": "; }

    // Waits for the last call's line, then checks every call's outcome: values exactly, errors
    // by their text (the engines add where the call was made).
    void ExpectCalls(CServerProcess& server, const tExpectedCall* pCalls, size_t count)
    {
        // Each run call prints in order within one handler, so the last case's line appearing
        // means every earlier one has been printed. count must be at least one, or count - 1 wraps
        // around. A failed ASSERT here only returns from ExpectCalls; the calling test goes on.
        ASSERT_TRUE(server.WaitForOutput(Prefix() + "[" + pCalls[count - 1].m_szCase + "] ")) << server.GetOutput();
        // The output is taken once, after the wait, so every case is checked against the same
        // text.
        std::string output = server.GetOutput();
        for (size_t i = 0; i < count; ++i)
        {
            const std::string expected = pCalls[i].m_szOutcome;
            // PrintedAfter returns the text printed after this case's marker, which is then
            // compared with the expected outcome.
            std::string printed = PrintedAfter(output, Prefix() + "[" + pCalls[i].m_szCase + "] ");
            // rfind("! ", 0) == 0 checks that the printed text starts with "! ". substr(2) then
            // drops the expected "! ". So "! Expected boolean for argument 2" is found inside a
            // longer engine message that also names the call site.
            if (expected[0] == '!')
                EXPECT_TRUE(printed.rfind("! ", 0) == 0 && printed.find(expected.substr(2)) != std::string::npos)
                    << pCalls[i].m_szCase << ": " << printed;
            else
                EXPECT_EQ(printed, expected) << pCalls[i].m_szCase;
        }
    }

    // This per-test folder holds the script resource and the config, and supplies the port that
    // clients join on.
    CTestServerFolder m_Folder;
};

// A separate subclass lets this suite be instantiated with its own table, SERVER_LANGUAGES.
class GameScriptServerApi : public GameScriptApiEndToEnd
{
};

// Likewise, this suite is instantiated only with SESSION_LANGUAGES.
class GameScriptSessions : public GameScriptApiEndToEnd
{
};

// The password defaults to empty. The tests join with no password both before "cases" sets one and
// after "open" removes it.
tTestClientOptions Named(const char* szName, const char* szPassword = "")
{
    tTestClientOptions options;
    options.m_Name = szName;
    options.m_Password = szPassword;
    return options;
}

// The server's answer to a join attempt: its refusal reason, or 0 when it admitted the client.
uint32_t JoinOutcome(uint16_t port, const tTestClientOptions& options)
{
    // The client lives only for one join attempt and is destroyed when the function returns.
    CTestClient client(options);
    // A failed connect, or a pump that stops before the join completes or the client disconnects,
    // returns ~0u. That value differs from both 0 and any refusal reason, so either expectation
    // then fails.
    if (!client.Connect("127.0.0.1", port)
        || !client.PumpUntil([&] { return client.IsJoinComplete() || client.IsDisconnected(); }))
        return ~0u;
    // A completed join is checked first, so 0 means the client was admitted. Otherwise the
    // server's disconnect reason is returned.
    return client.IsJoinComplete() ? 0 : client.GetDisconnectReason();
}

} // namespace

// The script is written, the server is configured and started, and Alice joins to run "cases". The
// test then checks the printed outcomes, the fades she receives, and joins with and without the
// password.
TEST_P(GameScriptServerApi, CallsAnswerAsDocumentedAndFadesAndPasswordsReachClients)
{
    WriteScriptResource(m_Folder, "api", GetParam().m_Language, GetParam().m_szScript);
    // Every value here surfaces in the "configuration", "stream distances" or "cvar" lines of
    // SERVER_CALLS. Changing one means changing the expected line too.
    m_Folder.WriteConfig("<logpath>.</logpath><rconport>23456</rconport><httpport>22998</httpport>"
                         "<httpurl>http://files.test/x</httpurl><minclientversion>0.9.8.7</minclientversion>"
                         "<syncinterval>45</syncinterval><syncmethod>replay</syncmethod>"
                         "<duplicatenames>true</duplicatenames><synclocalentities>true</synclocalentities>"
                         "<streamindistance>150</streamindistance><streamoutdistance>250</streamoutdistance>"
                         "<pickupstreamindistance>60</pickupstreamindistance>"
                         "<pickupstreamoutdistance>120</pickupstreamoutdistance>"
                         "<cvar name='Greeting' value='hello'/><resources><resource src='api'/></resources>");
    CServerProcess server(m_Folder, {});
    // Alice joins only after the resource has loaded, so that her "cases" command finds its
    // handler registered.
    ASSERT_TRUE(server.WaitForOutput("1/1 Resources loaded, 0 failed")) << server.GetOutput();
    // No password is set yet, so Alice joins without one.
    auto pAlice = JoinTestServer(m_Folder.GetPort(), Named("Alice"));
    ASSERT_TRUE(pAlice) << server.GetOutput();

    // Alice's command makes her the client argument that the fades are aimed at.
    pAlice->SendCommand("cases", "");
    ExpectCalls(server, SERVER_CALLS, std::size(SERVER_CALLS));

    // Both fades reach the caller as packet 108, the obsolete one with the defaults.
    ASSERT_TRUE(pAlice->PumpUntil([&] { return pAlice->m_World.m_Fades.size() >= 2; })) << server.GetOutput();
    // Exactly two fades arrive, because "fade element" and "fade no boolean" fail their argument
    // checks. fades[0] carries the 2.5 duration and the colour from "fade". fades[1] comes from
    // the obsolete call with only false, so it carries a 1.0 duration and colour 0.
    const std::vector<tCameraFade>& fades = pAlice->m_World.m_Fades;
    ASSERT_EQ(fades.size(), 2u);
    EXPECT_TRUE(fades[0].m_bFadeIn);
    EXPECT_FLOAT_EQ(fades[0].m_fDuration, 2.5f);
    EXPECT_EQ(fades[0].m_uiColour, 0xFF112233u);
    EXPECT_FALSE(fades[1].m_bFadeIn);
    EXPECT_FLOAT_EQ(fades[1].m_fDuration, 1.0f);
    EXPECT_EQ(fades[1].m_uiColour, 0u);

    // The script's password keeps out those without it, until the script removes it.
    EXPECT_EQ(JoinOutcome(m_Folder.GetPort(), Named("NoPassword")), uint32_t(Corvane3D::DISCONNECT_WRONG_PASSWORD));
    // The password "secret" matches the one the script set, so the join completes and the result
    // is 0.
    EXPECT_EQ(JoinOutcome(m_Folder.GetPort(), Named("WithPassword", "secret")), 0u);
    // "open" is typed at the server console. Its handler ignores its arguments and clears the
    // password.
    server.SendLine("open");
    // The test waits for the handler's line before joining again; otherwise the join could race
    // the password removal.
    ASSERT_TRUE(server.WaitForOutput(Prefix() + "[no password] = true")) << server.GetOutput();
    EXPECT_EQ(JoinOutcome(m_Folder.GetPort(), Named("NoPasswordAgain")), 0u);

    // The server must exit with status 0 after "quit".
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);
}

// Each test is named after its language by NameOf.
INSTANTIATE_TEST_SUITE_P(Languages, GameScriptServerApi, ::testing::ValuesIn(SERVER_LANGUAGES), NameOf);

// On a GTA IV server Bob runs "sessions" with Alice as the target. The test checks the printed
// outcomes and the session packets each client receives.
TEST_P(GameScriptSessions, SessionFunctionsSendTheirPacketsOnGTAIV)
{
    WriteScriptResource(m_Folder, "sessions", GetParam().m_Language, GetParam().m_szScript);
    // Selecting gta:iv lets the session functions run instead of raising "GTA IV specific
    // function.".
    m_Folder.WriteConfig("<logpath></logpath><game>gta:iv</game><resources><resource src='sessions'/></resources>");
    CServerProcess server(m_Folder, {});
    ASSERT_TRUE(server.WaitForOutput("1/1 Resources loaded, 0 failed")) << server.GetOutput();
    tTestClientOptions alice = Named("Alice");
    tTestClientOptions bob = Named("Bob");
    // Both clients are given the same m_ucGame before joining.
    alice.m_ucGame = bob.m_ucGame = 5;
    // Alice joins first, so the getClients lookup by name finds her when Bob's command runs.
    auto pAlice = JoinTestServer(m_Folder.GetPort(), alice);
    ASSERT_TRUE(pAlice) << server.GetOutput();
    auto pBob = JoinTestServer(m_Folder.GetPort(), bob);
    ASSERT_TRUE(pBob) << server.GetOutput();

    pBob->SendCommand("sessions", "");
    ExpectCalls(server, SESSION_CALLS, std::size(SESSION_CALLS));
    // A missing packet yields an empty payload, so the comparison fails with a readable difference
    // instead of reading at index -1.
    auto payloadOf = [](const CTestClient& client, uint32_t id) {
        int index = client.FindPacket(id);
        return index < 0 ? std::vector<uint8_t>{} : client.m_Packets[index].m_Payload;
    };
    // Alice is pumped by PumpUntil, and Bob inside the predicate, so both receive packets while
    // the test waits for Alice's 136 and Bob's 137.
    ASSERT_TRUE(pAlice->PumpUntil([&] {
        pBob->Pump();
        return pAlice->FindPacket(136) >= 0 && pBob->FindPacket(137) >= 0;
    })) << server.GetOutput();
    // The payload holds the two integers of quickMatch(alice, 8, 2).
    EXPECT_EQ(payloadOf(*pAlice, 135), Bytes().I32(8).I32(2).Get());
    // The call went through game.hostSession, not gta.hostSession, and packet 136 carries its 9
    // and 1.
    EXPECT_EQ(payloadOf(*pAlice, 136), Bytes().I32(9).I32(1).Get());
    // Bob takes the host's mode and episode.
    EXPECT_EQ(payloadOf(*pBob, 137), Bytes().I32(9).I32(1).I32(pAlice->GetIndex()).Get());

    // As in the other test, "quit" must give exit status 0.
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);
}

// This suite is instantiated with the session scripts, one test per language.
INSTANTIATE_TEST_SUITE_P(Languages, GameScriptSessions, ::testing::ValuesIn(SESSION_LANGUAGES), NameOf);
