// End to end: the real server's -dumpdoc writes declarations that the real tools accept. The
// TypeScript compiler checks a sample resource and the shipped JavaScript sample against them
// and refuses wrong calls; the Lua annotations compile as Lua.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DeclarationChecks.h"
#include "ServerProcess.h"

namespace {

const std::string FIXTURES = std::string(TEST_SOURCE_DIR) + "/Server/EditorDeclarations";

// Each wrong line, by its line number in the file, and the compiler's error code for it.
struct tWrongCall
{
    const char* m_szWhat;
    const char* m_szLine;
    const char* m_szError;
};

const tWrongCall WRONG_CALLS[] = {
    {"a string where a number goes", "toColour(\"red\", 0, 0);", "TS2345"},
    {"a required argument left out", "addEventHandler(\"OnPlayerJoin\");", "TS2554"},
    {"a method argument of the wrong type", "new Vec3(1, 2, 3).distance(\"far\");", "TS2345"},
    {"a namespace function's argument left out", "gta.createVehicle();", "TS2554"},
    {"a number result used as text", "toColour(1, 2, 3).toUpperCase();", "TS2339"},
    {"a method the result's class lacks", "gta.createVehicle(400).fly();", "TS2339"},
    {"a read-only property written", "new Vec3().length = 2;", "TS2540"},
    {"a name that does not exist", "createVehicel(400);", "TS2304"},
};

class EditorDeclarationsEndToEnd_ : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder.WriteConfig("<logpath></logpath>");
        CServerProcess server(m_Folder, {"-dumpdoc"});
        ASSERT_TRUE(server.WaitForOutput("Documentation dumped")) << server.GetOutput();
        server.SendLine("quit");
        EXPECT_EQ(server.WaitForExit(), 0);
    }

    // A resource folder with the editor configuration a README reader would copy.
    std::filesystem::path MakeResource(const std::string& name) const
    {
        std::filesystem::path folder = m_Folder.GetPath() / "resources" / name;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(FIXTURES + "/jsconfig.json", folder / "jsconfig.json");
        return folder;
    }

    CTestServerFolder m_Folder;
};

} // namespace

TEST_F(EditorDeclarationsEndToEnd_, TheLuaAnnotationsCompile)
{
    std::string text = m_Folder.ReadFile("Documentation/Scripting.lua");
    EXPECT_EQ(text.rfind("---@meta\n", 0), 0u);
    for (const char* szFragment : {"---@class gta.Vehicle: gta.Physical", "gta = {}\ngame = gta", "function addEventHandler("})
        EXPECT_NE(text.find(szFragment), std::string::npos) << szFragment;
    std::string error;
    EXPECT_TRUE(LoadsAsLua((m_Folder.GetPath() / "Documentation/Scripting.lua").string(), error)) << error;
}

TEST_F(EditorDeclarationsEndToEnd_, ResourcesTypeCheckAndWrongCallsFail)
{
    if (FindTypeScriptCompiler().empty())
        GTEST_SKIP() << "tsc is not installed (scripts/install-deps.sh --test-tools installs it)";

    std::filesystem::path good = MakeResource("editor-good");
    std::filesystem::copy_file(FIXTURES + "/server.js", good / "server.js");
    std::filesystem::copy_file(std::string(TEST_SOURCE_DIR) + "/../data/server/resources/[samples]/hello-js/server.js",
        good / "hello.js");
    std::string output;
    EXPECT_EQ(RunTypeScriptCompiler((good / "jsconfig.json").string(), output), 0) << output;

    std::filesystem::path wrong = MakeResource("editor-wrong");
    std::string script;
    for (const tWrongCall& call : WRONG_CALLS)
        script += std::string(call.m_szLine) + "\n";
    m_Folder.WriteFile("resources/editor-wrong/wrong.js", script);
    EXPECT_NE(RunTypeScriptCompiler((wrong / "jsconfig.json").string(), output), 0) << output;
    int iLine = 1;
    for (const tWrongCall& call : WRONG_CALLS)
    {
        std::string expected = "wrong.js(" + std::to_string(iLine++) + ",";
        size_t at = output.find(expected);
        ASSERT_NE(at, std::string::npos) << call.m_szWhat << "\n" << output;
        EXPECT_EQ(output.substr(at, output.find('\n', at) - at).find(call.m_szError) != std::string::npos, true)
            << call.m_szWhat << "\n" << output;
    }
}
