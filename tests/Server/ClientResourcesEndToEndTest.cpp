// End to end: the client half of resources and network events in the real server binary: the
// records a joining client receives, the files it downloads, console starts and stops while it
// is joined, network events both ways, and what the HTTP server refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpExchange.h"
#include "ServerProcess.h"
#include "Engine/CRC32.h"
#include "Network/Protocol.h"
#include "Scripting/Resource.h"
#include "TestClient/TestClient.h"

using namespace Corvane3D;

namespace {

struct tLanguage
{
    const char* m_szName;     // resource name and log prefix
    const char* m_szLanguage; // the manifest's language attribute
    const char* m_szFile;
    const char* m_szScript;
};

// Each handler answers "Ping" by sending its values back as "pong" to every client; a second
// handler, added under another spelling of the name, runs after it. The first "once" handler
// removes both, so the second never runs.
const tLanguage LANGUAGES[] = {
    {"lua", "lua", "server.lua", R"(
addNetworkHandler("Ping", function(client, ...)
    print("lua: ping with " .. select("#", ...) .. " values")
    triggerNetworkEvent("pong", nil, ...)
end)
addNetworkHandler("PING", function(client, first)
    print("lua: second handler " .. tostring(first))
end)
addNetworkHandler("gone", function() end)
print("lua: removed " .. tostring(removeNetworkHandler("GONE")) .. " " .. tostring(removeNetworkHandler("gone")))
addNetworkHandler("once", function() print("lua: once first"); removeNetworkHandler("once") end)
addNetworkHandler("once", function() print("lua: once second") end)
)"},
    {"js", "javascript", "server.js", R"(
addNetworkHandler("Ping", (client, ...values) => {
    console.log("js: ping with " + values.length + " values");
    triggerNetworkEvent("pong", null, ...values);
});
addNetworkHandler("PING", (client, first) => console.log("js: second handler " + first));
addNetworkHandler("gone", () => {});
console.log("js: removed " + removeNetworkHandler("GONE") + " " + removeNetworkHandler("gone"));
addNetworkHandler("once", () => { console.log("js: once first"); removeNetworkHandler("once"); });
addNetworkHandler("once", () => console.log("js: once second"));
)"},
};

const char CLIENT_SCRIPT[] = "print('client side')";
const std::string LOGO = "PNG\x01\x02 logo";
const std::string LEVEL(300000, 'L');

uint32_t Checksum(const std::string& content)
{
    CRC32Hash crc;
    crc.Add(content.data(), content.size());
    return crc.GetKey();
}

std::string HashName(const char* szPath)
{
    char szHash[65];
    ResourceFileHash(szPath, szHash);
    return szHash;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class ClientResourcesEndToEnd : public ::testing::TestWithParam<tLanguage>
{
protected:
    void WriteResource(const tLanguage& language)
    {
        std::string folder = "resources/" + std::string(language.m_szName) + "/";
        m_Folder.WriteFile(folder + "meta.xml",
            "<meta><script src='" + std::string(language.m_szFile) + "' type='server' language='"
                + language.m_szLanguage + "'/><script src='client.lua' type='client' language='lua'/>"
                + "<file src='Logo.png' type='client'/><file src='maps/Level.bin' type='client'/></meta>");
        m_Folder.WriteFile(folder + language.m_szFile, language.m_szScript);
        m_Folder.WriteFile(folder + "client.lua", CLIENT_SCRIPT);
        m_Folder.WriteFile(folder + "Logo.png", LOGO);
        m_Folder.WriteFile(folder + "maps/Level.bin", LEVEL);
        m_Folder.WriteConfig("<logpath></logpath><httpserver>true</httpserver><httpport>"
            + std::to_string(m_Folder.GetPort()) + "</httpport><resources><resource src='" + language.m_szName
            + "'/></resources>");
    }

    CTestServerFolder m_Folder;
};

} // namespace

TEST_P(ClientResourcesEndToEnd, RecordsFilesStartsStopsAndNetworkEvents)
{
    const tLanguage& language = GetParam();
    const std::string name = language.m_szName;
    WriteResource(language);
    CServerProcess server(m_Folder, {});
    ASSERT_TRUE(server.WaitForOutput("1/1 Resources loaded, 0 failed")) << server.GetOutput();

    CTestClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", m_Folder.GetPort()));
    ASSERT_TRUE(client.PumpUntil([&] { return client.IsJoinComplete(); }));

    // The join's packet 9: the client script inline, the files with their sizes and checksums.
    ASSERT_EQ(client.m_Resources.size(), 1u);
    const tClientResource& resource = client.m_Resources[0];
    EXPECT_EQ(resource.m_Name, name);
    ASSERT_EQ(resource.m_Scripts.size(), 1u);
    EXPECT_EQ(resource.m_Scripts[0].m_ucType, SCRIPT_LUA);
    EXPECT_EQ(resource.m_Scripts[0].m_Content, CLIENT_SCRIPT);
    EXPECT_TRUE(resource.m_Scripts[0].m_Path.ends_with("/client.lua")) << resource.m_Scripts[0].m_Path;
    ASSERT_EQ(resource.m_Files.size(), 2u);
    struct
    {
        const char* m_szPath;
        const std::string& m_Content;
    } expected[] = {{"Logo.png", LOGO}, {"maps/Level.bin", LEVEL}};
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(resource.m_Files[i].m_Path, expected[i].m_szPath);
        EXPECT_EQ(resource.m_Files[i].m_Hash, HashName(expected[i].m_szPath));
        EXPECT_EQ(resource.m_Files[i].m_uiSize, expected[i].m_Content.size());
        EXPECT_EQ(resource.m_Files[i].m_uiCRC, Checksum(expected[i].m_Content));
    }
    for (const tFileCheck& check : client.DownloadClientFiles("127.0.0.1"))
        EXPECT_TRUE(check.m_bMatches) << check.m_Url << ": " << check.m_Problem;
    tHttpResponse logo = HttpGet(m_Folder.GetPort(), "/resources/" + name + "/" + HashName("logo.png"));
    EXPECT_EQ(logo.m_Body, LOGO);
    EXPECT_TRUE(Has(logo.m_Headers, "Cache-Control: no-cache")) << logo.m_Headers;

    // A network event from the client reaches both handlers; the script's answer reaches us.
    auto pValues = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pValues->AddNumber(5);
    pValues->AddString("hello");
    pValues->AddBoolean(true);
    auto pInner = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pInner->AddNumber(1);
    pInner->AddString("x");
    pValues->Add(pInner.Get());
    client.SendNetworkEvent("ping", pValues.Get());
    ASSERT_TRUE(client.PumpUntil([&] { return !client.m_NetworkEvents.empty(); })) << server.GetOutput();
    EXPECT_EQ(client.m_NetworkEvents[0].m_Name, "pong");
    EXPECT_EQ(DescribeValues(client.m_NetworkEvents[0].m_pArguments.Get()), "5, \"hello\", true, [1, \"x\"]");
    ASSERT_TRUE(server.WaitForOutput(name + ": second handler 5")) << server.GetOutput();
    client.SendNetworkEvent("once", pInner.Get());
    client.SendNetworkEvent("once", pInner.Get());
    ASSERT_TRUE(client.PumpUntil([&] { return Has(server.GetOutput(), "Network event once not bound serverside"); }))
        << server.GetOutput();

    // Console stop, start and restart while we are joined: 10, 9, then 10 and 9 again.
    for (const char* szCommand : {"stop ", "start ", "restart "})
        server.SendLine(szCommand + name);
    ASSERT_TRUE(server.WaitForOutput("Restarted resource " + name)) << server.GetOutput();
    std::vector<uint32_t> ids;
    ASSERT_TRUE(client.PumpUntil([&] {
        ids.clear();
        for (const tReceivedPacket& packet : client.m_Packets)
        {
            if (packet.m_uiId == PACKET_RESOURCE_STOPPED || packet.m_uiId == PACKET_RESOURCES)
                ids.push_back(packet.m_uiId);
        }
        return ids.size() >= 5;
    })) << server.GetOutput();
    EXPECT_EQ(ids, (std::vector<uint32_t>{PACKET_RESOURCES, PACKET_RESOURCE_STOPPED, PACKET_RESOURCES,
                       PACKET_RESOURCE_STOPPED, PACKET_RESOURCES}));
    EXPECT_EQ(client.m_StoppedResources, (std::vector<uint32_t>{NameKey(name.c_str()), NameKey(name.c_str())}));
    EXPECT_EQ(client.m_Resources.size(), 1u);

    // After a stop the handlers are gone with the resource.
    size_t seen = server.GetOutput().size();
    server.SendLine("stop " + name);
    ASSERT_TRUE(client.PumpUntil([&] { return server.GetOutput().find("Stopped resource " + name, seen) != std::string::npos; }))
        << server.GetOutput();
    client.SendNetworkEvent("Ping", pValues.Get());
    ASSERT_TRUE(client.PumpUntil([&] { return Has(server.GetOutput(), "Network event Ping not bound serverside"); }))
        << server.GetOutput();
    client.Close();
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);

    std::string output = StripColours(server.GetOutput());
    EXPECT_TRUE(Has(output, name + ": removed true false")) << output;
    EXPECT_LT(output.find(name + ": ping with 4 values"), output.find(name + ": second handler 5")) << output;
    EXPECT_TRUE(Has(output, name + ": once first")) << output;
    EXPECT_FALSE(Has(output, name + ": once second")) << output;
}

INSTANTIATE_TEST_SUITE_P(Languages, ClientResourcesEndToEnd, ::testing::ValuesIn(LANGUAGES),
    [](const ::testing::TestParamInfo<tLanguage>& info) { return std::string(info.param.m_szName); });

// Only published client files are served: every way out of htdocs, and every file of the
// resource that is not a client file, is refused.
TEST(ClientResourcesEndToEnd_, TheHttpServerRefusesTraversalAndServerFiles)
{
    CTestServerFolder folder;
    folder.WriteFile("resources/race/meta.xml",
        "<meta><script src='server.lua' type='server' language='lua'/><file src='Logo.png' type='client'/></meta>");
    folder.WriteFile("resources/race/server.lua", "-- secret server code");
    folder.WriteFile("resources/race/Logo.png", "logo");
    // A file that lies in the published folder without being published.
    folder.WriteFile("htdocs/resources/race/server.lua", "-- secret server code");
    folder.WriteConfig("<logpath></logpath><httpserver>true</httpserver><httpport>" + std::to_string(folder.GetPort())
        + "</httpport><resources><resource src='race'/></resources>");
    CServerProcess server(folder, {});
    ASSERT_TRUE(server.WaitForOutput("1/1 Resources loaded, 0 failed")) << server.GetOutput();

    const std::string logo = "/resources/race/" + HashName("logo.png");
    ASSERT_EQ(HttpGet(folder.GetPort(), logo).m_Body, "logo");
    const std::string refused[] = {
        "/resources/race/server.lua",
        "/resources/race/meta.xml",
        "/resources/race/" + HashName("server.lua"),
        "/resources/RACE/" + HashName("logo.png"),
        "/resources/race/" + HashName("logo.png").substr(0, 63),
        "/../server.xml",
        "/resources/../../server.xml",
        "/%2e%2e/server.xml",
        "/%2E%2E%2Fserver.xml",
        "/resources/race/..%2f..%2f..%2fserver.xml",
        "/..%5c..%5cserver.xml",
        "/resources\\race\\server.lua",
        "/%5cresources%5crace%5cserver.lua",
        logo + "%00.png",
        "/resources/race/server.lua%00" + HashName("logo.png"),
        "/server.xml",
        "//etc/passwd",
        "/" + folder.GetPath().string() + "/server.xml",
        "/resources/race/" + std::string(5000, 'a'),
        "/" + std::string(100000, '.'),
    };
    for (const std::string& path : refused)
    {
        tHttpResponse response = ParseHttpResponse(
            HttpExchange(folder.GetPort(), "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        EXPECT_NE(response.m_iStatus, 200) << path.substr(0, 100);
        EXPECT_FALSE(Has(response.m_Body, "secret")) << path.substr(0, 100);
        EXPECT_FALSE(Has(response.m_Body, "<server>")) << path.substr(0, 100);
    }
    // Still serving after all that.
    EXPECT_EQ(HttpGet(folder.GetPort(), logo).m_Body, "logo");
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);
}

// A client flooding events, huge arrays and deep nesting is capped: the log says so a few
// times and counts the rest, and the server keeps answering.
TEST(ClientResourcesEndToEnd_, NetworkEventFloodsAreCappedAndSaidOnce)
{
    CTestServerFolder folder;
    folder.WriteFile("resources/echo/meta.xml", "<meta><script src='s.lua' type='server' language='lua'/></meta>");
    folder.WriteFile("resources/echo/s.lua", R"(
addNetworkHandler("echo", function(client, text) triggerNetworkEvent("echoed", nil, text) end)
addCommandHandler("alive", function() print("echo: alive") end)
)");
    folder.WriteConfig("<logpath></logpath><resources><resource src='echo'/></resources>");
    CServerProcess server(folder, {});
    ASSERT_TRUE(server.WaitForOutput("1/1 Resources loaded, 0 failed")) << server.GetOutput();
    CTestClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", folder.GetPort()));
    ASSERT_TRUE(client.PumpUntil([&] { return client.IsJoinComplete(); }));

    // 255 strings of 1000 bytes: far beyond one event's size.
    auto pHuge = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    for (int i = 0; i < 255; ++i)
        pHuge->AddString(std::string(1000, 'h').c_str());
    client.SendNetworkEvent("echo", pHuge.Get());
    // Arrays nested far deeper than any reader follows, written by hand.
    std::vector<uint8_t> deep = {4, 'e', 'c', 'h', 'o'};
    for (int i = 0; i < 2000; ++i)
        deep.insert(deep.end(), {1, ARGUMENT_ARRAY});
    deep.push_back(0);
    client.SendRaw(PACKET_NETWORK_EVENT, deep, CHANNEL_NETWORK_EVENTS);
    auto pEmpty = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    for (int i = 0; i < 1000; ++i)
        client.SendNetworkEvent("unknown" + std::to_string(i), pEmpty.Get());
    client.SendCommand("alive", "");
    ASSERT_TRUE(client.PumpUntil([&] { return Has(server.GetOutput(), "echo: alive"); })) << server.GetOutput();
    client.Close();
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);

    std::string output = StripColours(server.GetOutput());
    size_t unbound = 0;
    for (size_t at = output.find("not bound serverside"); at != std::string::npos;
         at = output.find("not bound serverside", at + 1))
        ++unbound;
    EXPECT_GE(unbound, 1u);
    EXPECT_LE(unbound, 10u) << output;
    EXPECT_TRUE(Has(output, "Network events from 127.0.0.1 dropped: larger than 65536 bytes")) << output;
    EXPECT_TRUE(Has(output, "Failed to read network arguments for network event echo.")) << output;
    // Said once; the rest are counted for the summary.
    EXPECT_EQ(output.find("dropped: more than 400 at once"), output.rfind("dropped: more than 400 at once")) << output;
    EXPECT_TRUE(Has(output, "dropped: more than 400 at once")) << output;
}
