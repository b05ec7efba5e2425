// End to end in the real binary: scripts of each language receive real Client objects in the
// join, chat, command and quit events, command handlers and key binds, find clients with the
// client functions, message one client, and see the element constants.
#include <gtest/gtest.h>

#include <string>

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

const tLanguage LANGUAGES[] = {
    {"lua", "lua", "server.lua", R"(
local function describe(client) return client.name .. "#" .. client.index end
addEventHandler("OnPlayerJoin", function(event, client) print("lua: join " .. describe(client)) end)
addEventHandler("OnPlayerJoined", function(event, client)
    print("lua: joined " .. describe(client) .. " clients " .. #getClients() .. " found " .. getClient(client.index).name
        .. " none " .. tostring(getClient(255) == nil) .. " " .. getConsole().name .. " admin " .. tostring(getConsole().administrator))
    messageClient("hello " .. client.name, client)
end)
addEventHandler("OnPlayerChat", function(event, client, text) print("lua: chat " .. describe(client) .. " " .. text) end)
addEventHandler("OnPlayerCommand", function(event, client, command) print("lua: command " .. describe(client) .. " " .. command) end)
addEventHandler("OnPlayerQuit", function(event, client, reason) print("lua: quit " .. describe(client) .. " " .. reason) end)
addCommandHandler("hi", function(command, arguments, client) print("lua: handler " .. describe(client)) end)
bindKey(97, KEYSTATE_DOWN, function(event, client) print("lua: key " .. describe(client)) end)
print("lua: defines " .. ELEMENT_PLAYER .. " " .. INVALID_NETWORK_ID .. " " .. CHAT_TYPE_DEBUG)
print("lua: bounds " .. tostring(pcall(getClient, 256)))
)"},
    {"squirrel", "squirrel", "server.nut", R"(
local function describe(client) { return client.name + "#" + client.index; }
addEventHandler("OnPlayerJoin", function(event, client) { print("squirrel: join " + describe(client)); });
addEventHandler("OnPlayerJoined", function(event, client) {
    print("squirrel: joined " + describe(client) + " clients " + getClients().len() + " found " + getClient(client.index).name
        + " none " + (getClient(255) == null) + " " + getConsole().name + " admin " + getConsole().administrator);
    messageClient("hello " + client.name, client);
});
addEventHandler("OnPlayerChat", function(event, client, text) { print("squirrel: chat " + describe(client) + " " + text); });
addEventHandler("OnPlayerCommand", function(event, client, command, args) { print("squirrel: command " + describe(client) + " " + command); });
addEventHandler("OnPlayerQuit", function(event, client, reason) { print("squirrel: quit " + describe(client) + " " + reason); });
addCommandHandler("hi", function(command, arguments, client) { print("squirrel: handler " + describe(client)); });
bindKey(97, KEYSTATE_DOWN, function(event, client) { print("squirrel: key " + describe(client)); });
print("squirrel: defines " + ELEMENT_PLAYER + " " + INVALID_NETWORK_ID + " " + CHAT_TYPE_DEBUG);
local bounded = false;
try { getClient(256); } catch (e) { bounded = true; }
print("squirrel: bounds " + !bounded);
)"},
    {"js", "javascript", "server.js", R"(
const describe = (client) => client.name + "#" + client.index;
addEventHandler("OnPlayerJoin", (event, client) => console.log("js: join " + describe(client)));
addEventHandler("OnPlayerJoined", (event, client) => {
    console.log("js: joined " + describe(client) + " clients " + getClients().length + " found " + getClient(client.index).name
        + " none " + (getClient(255) === null) + " " + getConsole().name + " admin " + getConsole().administrator);
    messageClient("hello " + client.name, client);
});
addEventHandler("OnPlayerChat", (event, client, text) => console.log("js: chat " + describe(client) + " " + text));
addEventHandler("OnPlayerCommand", (event, client, command) => console.log("js: command " + describe(client) + " " + command));
addEventHandler("OnPlayerQuit", (event, client, reason) => console.log("js: quit " + describe(client) + " " + reason));
addCommandHandler("hi", (command, args, client) => console.log("js: handler " + describe(client)));
bindKey(97, KEYSTATE_DOWN, (event, client) => console.log("js: key " + describe(client)));
console.log("js: defines " + ELEMENT_PLAYER + " " + INVALID_NETWORK_ID + " " + CHAT_TYPE_DEBUG);
let bounded = false;
try { getClient(256); } catch (e) { bounded = true; }
console.log("js: bounds " + !bounded);
)"},
};

class ScriptClientsEndToEnd : public ::testing::TestWithParam<tLanguage>
{
protected:
    CTestServerFolder m_Folder;
};

} // namespace

TEST_P(ScriptClientsEndToEnd, EventsHandlersAndBindsGetTheRealClient)
{
    const tLanguage& language = GetParam();
    const std::string name = language.m_szName;
    m_Folder.WriteFile("resources/" + name + "/meta.xml", "<meta><script src='" + std::string(language.m_szFile)
        + "' type='server' language='" + language.m_szLanguage + "'/></meta>");
    m_Folder.WriteFile("resources/" + name + "/" + language.m_szFile, language.m_szScript);
    m_Folder.WriteConfig("<logpath></logpath><httpserver>false</httpserver><resources><resource src='" + name +
        "'/></resources>");
    CServerProcess server(m_Folder, {"-noinput"});
    ASSERT_TRUE(server.WaitForOutput("1/1 Resources loaded, 0 failed")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput(name + ": defines 94 -1 3")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput(name + ": bounds false")) << server.GetOutput();

    tTestClientOptions options;
    options.m_Name = "Zed";
    CTestClient client(options);
    ASSERT_TRUE(client.Connect("127.0.0.1", m_Folder.GetPort()));
    ASSERT_TRUE(client.PumpUntil([&] { return client.IsJoinComplete(); }));
    ASSERT_TRUE(server.WaitForOutput(name + ": join Zed#0")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput(name + ": joined Zed#0 clients 1 found Zed none true Console admin true"))
        << server.GetOutput();
    ASSERT_TRUE(client.PumpUntil([&] {
        return std::find(client.m_Chat.begin(), client.m_Chat.end(), "hello Zed") != client.m_Chat.end();
    }));

    client.SendChat("howdy");
    client.SendCommand("hi", "");
    client.SendKey(97, 4, true);
    ASSERT_TRUE(server.WaitForOutput(name + ": chat Zed#0 howdy")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput(name + ": command Zed#0 hi")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput(name + ": handler Zed#0")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput(name + ": key Zed#0")) << server.GetOutput();
    client.SendQuit();
    ASSERT_TRUE(server.WaitForOutput(name + ": quit Zed#0 6")) << server.GetOutput();
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, ScriptClientsEndToEnd, ::testing::ValuesIn(LANGUAGES),
    [](const ::testing::TestParamInfo<tLanguage>& info) { return std::string(info.param.m_szName); });
