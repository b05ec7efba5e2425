// End to end: resources in each script language running in the real server binary: start,
// stop and restart, events in order with cancellation, commands from the console and from a
// player, timers, key binds driven by a connected client, XML files of the resource, and
// outgoing requests to the server's own HTTP server.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ServerProcess.h"
#include "TestClient/TestClient.h"

namespace {

struct tLanguage
{
    const char* m_szName;     // resource name and log prefix
    const char* m_szLanguage; // the manifest's language attribute
    const char* m_szFile;
    const char* m_szScript;
};

// The same behaviour written in each language. Every line the test waits for starts with the
// resource's name.
const tLanguage LANGUAGES[] = {
    {"lua", "lua", "server.lua", R"(
print("lua: started")
addCommandHandler("pinglua", function(command, arguments, client)
    print("lua: pong " .. tostring(arguments))
end)
addEvent("OnLuaTest", 1)
addEventHandler("OnLuaTest", function(event, text)
    event:preventDefault()
    print("lua: first handler " .. text)
end)
addEventHandler("OnLuaTest", function(event, text)
    print("lua: second handler sees prevented " .. tostring(event:isDefaultPrevented()))
end)
print("lua: trigger returned " .. tostring(triggerEvent("OnLuaTest", nil, "go")))
setTimeout(function(word) print("lua: timeout " .. word) end, 50, "fired")
local runs = 0
local interval
interval = setInterval(function()
    runs = runs + 1
    print("lua: interval " .. runs)
    if runs == 2 then clearInterval(interval) end
end, 10)
bindKey(97, KEYSTATE_DOWN, function(event, client)
    print("lua: key " .. event.keyCode .. " down " .. tostring(event.down))
end)
local doc = XmlDocument()
local file = openFile("data.xml")
print("lua: xml " .. tostring(doc:load(file)) .. " " .. doc.rootElement.name .. " " .. tostring(doc.rootElement.childrenCount))
file:close()
httpGet("HTTPURL", "", function(data) print("lua: http data") end,
    function(result, code) print("lua: http done " .. result .. " " .. code) end)
)"},
    {"squirrel", "squirrel", "server.nut", R"(
print("squirrel: started");
addCommandHandler("pingsquirrel", function(command, arguments, client) {
    print("squirrel: pong " + arguments);
});
addEvent("OnSquirrelTest", 1);
addEventHandler("OnSquirrelTest", function(event, text) {
    event.preventDefault();
    print("squirrel: first handler " + text);
});
addEventHandler("OnSquirrelTest", function(event, text) {
    print("squirrel: second handler sees prevented " + event.isDefaultPrevented());
});
print("squirrel: trigger returned " + triggerEvent("OnSquirrelTest", null, "go"));
setTimeout(function(word) { print("squirrel: timeout " + word); }, 50, "fired");
local runs = 0;
local interval = null;
interval = setInterval(function() {
    runs++;
    print("squirrel: interval " + runs);
    if (runs == 2) clearInterval(interval);
}, 10);
bindKey(97, KEYSTATE_DOWN, function(event, client) {
    print("squirrel: key " + event.keyCode + " down " + event.down);
});
local doc = XmlDocument();
local file = openFile("data.xml");
print("squirrel: xml " + doc.load(file) + " " + doc.rootElement.name + " " + doc.rootElement.childrenCount);
file.close();
httpGet("HTTPURL", "", function(data) { print("squirrel: http data"); },
    function(result, code) { print("squirrel: http done " + result + " " + code); });
)"},
    {"js", "javascript", "server.js", R"(
console.log("js: started");
addCommandHandler("pingjs", (command, args, client) => {
    console.log("js: pong " + args);
});
addEvent("OnJsTest", 1);
addEventHandler("OnJsTest", (event, text) => {
    event.preventDefault();
    console.log("js: first handler " + text);
});
addEventHandler("OnJsTest", (event, text) => {
    console.log("js: second handler sees prevented " + event.isDefaultPrevented());
});
console.log("js: trigger returned " + triggerEvent("OnJsTest", null, "go"));
setTimeout((word) => console.log("js: timeout " + word), 50, "fired");
let runs = 0;
let interval = setInterval(() => {
    runs++;
    console.log("js: interval " + runs);
    if (runs == 2) clearInterval(interval);
}, 10);
bindKey(97, KEYSTATE_DOWN, (event, client) => {
    console.log("js: key " + event.keyCode + " down " + event.down);
});
let doc = new XmlDocument();
let file = openFile("data.xml");
console.log("js: xml " + doc.load(file) + " " + doc.rootElement.name + " " + doc.rootElement.childrenCount);
file.close();
httpGet("HTTPURL", "", (data) => console.log("js: http data"),
    (result, code) => console.log("js: http done " + result + " " + code));
)"},
};

class ScriptResourcesEndToEnd : public ::testing::TestWithParam<tLanguage>
{
protected:
    void WriteResource(const tLanguage& language)
    {
        std::string name = language.m_szName;
        m_Folder.WriteFile("resources/" + name + "/meta.xml",
            "<meta><script src='" + std::string(language.m_szFile) + "' type='server' language='" +
                language.m_szLanguage + "'/></meta>");
        // The script fetches the probe path of the server's own HTTP server.
        std::string script = language.m_szScript;
        std::string url = "http://127.0.0.1:" + std::to_string(m_Folder.GetPort()) + "/sig";
        script.replace(script.find("HTTPURL"), 7, url);
        m_Folder.WriteFile("resources/" + name + "/" + language.m_szFile, script);
        m_Folder.WriteFile("resources/" + name + "/data.xml", "<config><a/><b x='1'/></config>");
    }

    CTestServerFolder m_Folder;
};

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

TEST_P(ScriptResourcesEndToEnd, RunsEventsCommandsTimersKeysXmlAndHttp)
{
    const tLanguage& language = GetParam();
    const std::string name = language.m_szName;
    WriteResource(language);
    m_Folder.WriteConfig("<logpath></logpath><httpserver>true</httpserver><httpport>" +
        std::to_string(m_Folder.GetPort()) + "</httpport><resources><resource src='" + name + "'/></resources>");
    CServerProcess server(m_Folder, {});
    ASSERT_TRUE(server.WaitForOutput("1/1 Resources loaded, 0 failed")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput(name + ": http done 0 200")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput(name + ": timeout fired")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput(name + ": interval 2")) << server.GetOutput();

    server.SendLine("ping" + name + " hello");
    ASSERT_TRUE(server.WaitForOutput(name + ": pong hello")) << server.GetOutput();

    tTestClientOptions options;
    options.m_Name = "Keys";
    CTestClient client(options);
    ASSERT_TRUE(client.Connect("127.0.0.1", m_Folder.GetPort()));
    ASSERT_TRUE(client.PumpUntil([&] { return client.IsJoinComplete(); }));
    client.SendCommand("PING" + name, "there");
    client.SendKey(97, 4, true);
    client.SendKey(97, 4, false);
    client.SendKey(98, 5, true);
    ASSERT_TRUE(client.PumpUntil([&] { return server.GetOutput().find(name + ": key 97") != std::string::npos; }))
        << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput(name + ": pong there")) << server.GetOutput();

    server.SendLine("restart " + name);
    ASSERT_TRUE(server.WaitForOutput("Restarted resource " + name)) << server.GetOutput();
    server.SendLine("stop " + name);
    ASSERT_TRUE(server.WaitForOutput("Stopped resource " + name)) << server.GetOutput();
    // Its command went with it.
    server.SendLine("ping" + name + " again");
    ASSERT_TRUE(server.WaitForOutput("'ping" + name + "' is not recognized")) << server.GetOutput();
    client.Close();
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);

    std::string output = StripColours(server.GetOutput());
    EXPECT_EQ(Count(output, name + ": started"), 2u) << output; // start and restart
    std::string first = name + ": first handler go";
    std::string second = name + ": second handler sees prevented true";
    ASSERT_NE(output.find(first), std::string::npos) << output;
    EXPECT_LT(output.find(first), output.find(second)) << output;
    EXPECT_NE(output.find(name + ": trigger returned true"), std::string::npos) << output;
    EXPECT_EQ(Count(output, name + ": interval 3"), 0u) << output;
    // Only the press of the bound key: not its release, not another key.
    EXPECT_EQ(Count(output, name + ": key 97 down true"), 1u) << output;
    EXPECT_EQ(Count(output, name + ": key 97 down false"), 0u) << output;
    EXPECT_NE(output.find(name + ": xml true config 2"), std::string::npos) << output;
    // The data arrived before the completion.
    EXPECT_LT(output.find(name + ": http data"), output.find(name + ": http done")) << output;
}

INSTANTIATE_TEST_SUITE_P(Languages, ScriptResourcesEndToEnd, ::testing::ValuesIn(LANGUAGES),
    [](const ::testing::TestParamInfo<tLanguage>& info) { return std::string(info.param.m_szName); });

TEST(ScriptResourcesEndToEnd_, AnEndlessScriptFailsItsResourceAndTheServerGoesOn)
{
    CTestServerFolder folder;
    folder.WriteFile("resources/stuck/meta.xml", "<meta><script src='s.lua' type='server' language='lua'/></meta>");
    folder.WriteFile("resources/stuck/s.lua", "while true do end");
    // A Squirrel loop that calls nothing at all.
    folder.WriteFile("resources/stucksq/meta.xml",
        "<meta><script src='s.nut' type='server' language='squirrel'/></meta>");
    folder.WriteFile("resources/stucksq/s.nut", "local i = 0; while (true) { i++; }");
    folder.WriteFile("resources/fine/meta.xml", "<meta><script src='f.lua' type='server' language='lua'/></meta>");
    // The server's own constants reach scripts with the library's.
    folder.WriteFile("resources/fine/f.lua", "print('fine: running ' .. GAME_GTA_SA .. ' ' .. SEEK_END)");
    folder.WriteConfig("<logpath></logpath><scripttimeout>200</scripttimeout>"
                       "<resources><resource src='stuck'/><resource src='stucksq'/><resource src='fine'/></resources>");
    CServerProcess server(folder, {});
    ASSERT_TRUE(server.WaitForOutput("1/3 Resources loaded, 2 failed")) << server.GetOutput();
    std::string output = StripColours(server.GetOutput());
    EXPECT_NE(output.find("resource 'stuck' ran longer than 200 ms"), std::string::npos) << output;
    EXPECT_NE(output.find("resource 'stucksq' ran longer than 200 ms"), std::string::npos) << output;
    EXPECT_NE(output.find("fine: running 3 2"), std::string::npos) << output;
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(ScriptResourcesEndToEnd_, DumpDocWritesParseableFiles)
{
    CTestServerFolder folder;
    folder.WriteConfig("<logpath></logpath>");
    CServerProcess server(folder, {"-dumpdoc"});
    ASSERT_TRUE(server.WaitForOutput("Documentation dumped")) << server.GetOutput();
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);
    for (const char* szFile : {"Defines.xml", "EventTypes.xml", "Commands.xml", "Documentation.xml"})
    {
        std::string text = folder.ReadFile(std::string("Documentation/") + szFile);
        EXPECT_NE(text.find("<?xml version=\"1.0\""), std::string::npos) << szFile;
    }
    std::string documentation = folder.ReadFile("Documentation/Documentation.xml");
    for (const char* szName : {"XmlDocument", "Timer", "KeyEvent", "httpGet", "addEventHandler", "Vec3"})
        EXPECT_NE(documentation.find(std::string("Name=\"") + szName + "\""), std::string::npos) << szName;
    EXPECT_NE(folder.ReadFile("Documentation/EventTypes.xml").find("OnPlayerJoin"), std::string::npos);
    EXPECT_NE(folder.ReadFile("Documentation/Commands.xml").find("dumpdoc"), std::string::npos);
}

// The sample resources of the ready server folder are what new script authors read first: they
// must start, and show their command and their cancelling chat handler working.
TEST(ScriptResourcesEndToEnd_, TheSampleResourcesWork)
{
    CTestServerFolder folder;
    std::filesystem::copy(std::string(TEST_SOURCE_DIR) + "/../data/server/resources", folder.GetPath() / "resources",
        std::filesystem::copy_options::recursive);
    folder.WriteConfig("<logpath></logpath><resources><resource src='hello-lua'/><resource src='hello-squirrel'/>"
                       "<resource src='hello-js'/></resources>");
    CServerProcess server(folder, {});
    ASSERT_TRUE(server.WaitForOutput("3/3 Resources loaded, 0 failed")) << server.GetOutput();
    for (const char* szCommand : {"hellolua Ann", "hellosquirrel Ann", "hellojs Ann"})
        server.SendLine(szCommand);
    ASSERT_TRUE(server.WaitForOutput("hello-js: hello, Ann!")) << server.GetOutput();

    tTestClientOptions options;
    options.m_Name = "Reader";
    CTestClient client(options);
    ASSERT_TRUE(client.Connect("127.0.0.1", folder.GetPort()));
    ASSERT_TRUE(client.PumpUntil([&] { return client.IsJoinComplete(); }));
    client.SendChat("no spoiler please");
    ASSERT_TRUE(client.PumpUntil(
        [&] { return server.GetOutput().find("hello-js: held back a spoiler") != std::string::npos; }));
    client.Close();
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);

    std::string output = StripColours(server.GetOutput());
    for (const char* szLine : {"hello-lua: hello, Ann!", "hello-squirrel: hello, Ann!", "hello-lua: held back a spoiler",
             "hello-squirrel: held back a spoiler"})
        EXPECT_NE(output.find(szLine), std::string::npos) << szLine << "\n" << output;
    EXPECT_EQ(output.find("Reader: no spoiler please"), std::string::npos) << output;
}

// The server namespace and the chat functions, as a resource drives them once a player is in.
TEST(ScriptResourcesEndToEnd_, ScriptsRunTheServersNameRulesBansAndChat)
{
    CTestServerFolder folder;
    folder.WriteFile("resources/admin/meta.xml", "<meta><script src='a.lua' type='server' language='lua'/></meta>");
    folder.WriteFile("resources/admin/a.lua", R"(
addCommandHandler("admintest", function()
    server.name = "Renamed by script"
    server.gameMode = "Script mode"
    server.setRule("weather", "sunny")
    print("admin: rule " .. tostring(server.getRule("weather")) .. " " .. tostring(server.getRule("WEATHER")))
    server.banIP("10.1.2.3", 60000)
    print("admin: banned " .. tostring(server.isIPBanned("10.1.2.3")) .. " unban " .. tostring(server.unbanIP("10.1.2.3"))
        .. " again " .. tostring(server.isIPBanned("10.1.2.3")))
    print("admin: " .. server.name .. " / " .. server.gameMode .. " port " .. server.port .. " max " .. server.maxClients)
    message("to everyone", 0xFF0000FF)
end)
addCommandHandler("adminstop", function() server.shutdown() end)
)");
    folder.WriteConfig("<logpath></logpath><maxplayers>7</maxplayers><resources><resource src='admin'/></resources>");
    CServerProcess server(folder, {});
    ASSERT_TRUE(server.WaitForOutput("1/1 Resources loaded, 0 failed")) << server.GetOutput();

    tTestClientOptions options;
    options.m_Name = "Watcher";
    CTestClient client(options);
    ASSERT_TRUE(client.Connect("127.0.0.1", folder.GetPort()));
    ASSERT_TRUE(client.PumpUntil([&] { return client.IsJoinComplete(); }));
    size_t joined = client.m_Packets.size();
    server.SendLine("admintest");
    auto received = [&](uint32_t id) {
        for (size_t i = joined; i < client.m_Packets.size(); ++i)
        {
            if (client.m_Packets[i].m_uiId == id)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(client.PumpUntil([&] { return received(31) && received(18) && received(6); }));
    server.SendLine("adminstop");
    EXPECT_EQ(server.WaitForExit(), 0);

    std::string output = StripColours(server.GetOutput());
    EXPECT_NE(output.find("admin: rule sunny nil"), std::string::npos) << output;
    EXPECT_NE(output.find("admin: banned true unban true again false"), std::string::npos) << output;
    EXPECT_NE(output.find("admin: Renamed by script / Script mode port " + std::to_string(folder.GetPort()) + " max 7"),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("Script requested server shutdown!"), std::string::npos) << output;
}
