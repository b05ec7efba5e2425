// End to end: resources in the real server binary: the configured start list with its summary
// line, failing and escaping resources reported while the rest run, dependencies, and the
// resource commands typed at the console.
#include <gtest/gtest.h>

#include "ServerProcess.h"

namespace {

const char* const EMPTY_META = "<meta></meta>";

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class ResourcesEndToEnd : public ::testing::Test
{
protected:
    void WriteResource(const std::string& name, const std::string& meta,
        const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        m_Folder.WriteFile("resources/" + name + "/meta.xml", meta);
        for (const auto& file : files)
            m_Folder.WriteFile("resources/" + name + "/" + file.first, file.second);
    }

    CTestServerFolder m_Folder;
};

} // namespace

TEST_F(ResourcesEndToEnd, StartListSummaryAndConsoleCommands)
{
    WriteResource("base", EMPTY_META);
    WriteResource("[maps]/mode", "<meta><dependency src='base'/></meta>");
    WriteResource("broken", "<meta><script src='a.lua' type='server'/></meta>", {{"a.lua", "x"}});
    WriteResource("escape", "<meta><script src='../../server.xml' type='server' language='lua'/></meta>");
    WriteResource("odd", "<meta><script src='a.rb' type='server' language='ruby'/></meta>", {{"a.rb", "x"}});
    m_Folder.WriteConfig("<logpath></logpath><scripttimeout>250</scripttimeout><resources>"
                         "<resource src='Mode'/><resource src='missing'/><resource src='broken'/>"
                         "<resource src='escape'/><resource src='odd'/></resources>");
    CServerProcess server(m_Folder, {});
    ASSERT_TRUE(server.WaitForOutput("Resources loaded")) << server.GetOutput();

    server.SendLine("stop base");
    ASSERT_TRUE(server.WaitForOutput("Stopped resource base"));
    server.SendLine("start mode");
    ASSERT_TRUE(server.WaitForOutput("Failed to start resource mode"));
    server.SendLine("restart MODE");
    ASSERT_TRUE(server.WaitForOutput("Restarted resource mode"));
    server.SendLine("start");
    ASSERT_TRUE(server.WaitForOutput("No resource specified!"));
    server.SendLine("stopall");
    ASSERT_TRUE(server.WaitForOutput("Stopped 2 resources"));
    m_Folder.WriteFile("resources/late/meta.xml", EMPTY_META);
    server.SendLine("refresh");
    ASSERT_TRUE(server.WaitForOutput("resources in the resource cache\x1b[0;0m\n", std::chrono::seconds(20)));
    server.SendLine("start late");
    ASSERT_TRUE(server.WaitForOutput("Started resource late"));
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);

    std::string output = StripColours(server.GetOutput());
    EXPECT_TRUE(Has(output, "START: Resource base started.")) << output;
    EXPECT_TRUE(Has(output, "START: Resource mode started."));
    EXPECT_TRUE(Has(output, "Error loading resource missing: resource not found!"));
    EXPECT_TRUE(Has(output, "language attribute missing on script element in resource broken!"));
    EXPECT_TRUE(Has(output, "Error loading resource broken: resource not found!"));
    EXPECT_TRUE(Has(output, "path ../../server.xml in resource escape leaves the resource and is refused!"));
    EXPECT_TRUE(Has(output, "START: Resource odd failed to load!"));
    EXPECT_TRUE(Has(output, "Error loading resource odd!"));
    EXPECT_TRUE(Has(output, "1/5 Resources loaded, 4 failed"));
    EXPECT_TRUE(Has(output, "Found new resource late"));
    EXPECT_LT(output.find("Resources loaded"), output.find("Stopped resource base"));
}

TEST_F(ResourcesEndToEnd, PublishedClientFilesLandUnderTheirHashNames)
{
    WriteResource("skins", "<meta><file src='Logo.png' type='client'/></meta>", {{"Logo.png", "PNG"}});
    m_Folder.WriteConfig("<logpath></logpath><resources><resource src='skins'/></resources>");
    CServerProcess server(m_Folder, {});
    ASSERT_TRUE(server.WaitForOutput("1/1 Resources loaded, 0 failed")) << server.GetOutput();
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);
    // SHA-256 of "logo.png" in upper-case hexadecimal digits.
    EXPECT_EQ(m_Folder.ReadFile("htdocs/resources/skins/"
                                "AB211233B6576DBB0F8B5826447EEAC61E2A833A99AC5D788FBC1A174C3C6CE5"), "PNG");
}
