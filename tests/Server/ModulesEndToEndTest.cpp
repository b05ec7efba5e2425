// End to end: native modules in the real server binary. The sample module's functions and
// class from each script language, module errors as script errors, the unload order at
// shutdown, the documentation dump, and each kind of bad module entry with its messages while
// the server runs on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ServerProcess.h"

namespace {

namespace fs = std::filesystem;

void InstallModule(const CTestServerFolder& folder, const std::string& library, const std::string& relativePath)
{
    fs::path target = folder.GetPath() / relativePath;
    fs::create_directories(target.parent_path());
    fs::copy_file(library, target, fs::copy_options::overwrite_existing);
}

void InstallSampleModule(const CTestServerFolder& folder)
{
    InstallModule(folder, SAMPLE_MODULE, "modules/sample.so");
}

void WriteScriptResource(const CTestServerFolder& folder, const std::string& name, const std::string& language,
    const std::string& file, const std::string& script)
{
    folder.WriteFile("resources/" + name + "/meta.xml",
        "<meta><script src='" + file + "' type='server' language='" + language + "'/></meta>");
    folder.WriteFile("resources/" + name + "/" + file, script);
}

struct tLanguage
{
    const char* m_szName;
    const char* m_szLanguage;
    const char* m_szFile;
    const char* m_szScript;
};

// The same calls in each language; every line starts with the resource's name.
const tLanguage LANGUAGES[] = {
    {"lua", "lua", "s.lua", R"(
print("lua: add " .. sample.add(2, 3) .. " " .. sample.greet("Lua"))
local c = sample.Counter(10)
print("lua: counter " .. c:increment(5) .. " " .. c.value .. " " .. tostring(c) .. " " .. SAMPLE_ANSWER)
local ok, err = pcall(sample.fail, "lua broke it")
print("lua: error " .. tostring(ok) .. " " .. tostring(err))
local ok2, err2 = pcall(sample.add, "x", 1)
print("lua: checked " .. tostring(err2))
)"},
    {"js", "javascript", "s.js", R"(
console.log("js: add " + sample.add(2, 3) + " " + sample.greet("Lua"));
let c = new sample.Counter(10);
console.log("js: counter " + c.increment(5) + " " + c.value + " " + c.toString() + " " + SAMPLE_ANSWER);
try { sample.fail("js broke it"); } catch (e) { console.log("js: error false " + e.message); }
try { sample.add("x", 1); } catch (e) { console.log("js: checked " + e.message); }
)"},
    {"squirrel", "squirrel", "s.nut", R"(
print("squirrel: add " + sample.add(2, 3) + " " + sample.greet("Lua"));
local c = sample.Counter(10);
print("squirrel: counter " + c.increment(5) + " " + c.value + " " + c.tostring() + " " + SAMPLE_ANSWER);
try { sample.fail("squirrel broke it"); } catch (e) { print("squirrel: error false " + e); }
try { sample.add("x", 1); } catch (e) { print("squirrel: checked " + e); }
)"},
};

} // namespace

TEST(ModulesEndToEnd, TheSampleModuleWorksFromEveryLanguageAndUnloadsLast)
{
    CTestServerFolder folder;
    InstallSampleModule(folder);
    std::string resources;
    for (const tLanguage& language : LANGUAGES)
    {
        WriteScriptResource(folder, language.m_szName, language.m_szLanguage, language.m_szFile, language.m_szScript);
        resources += std::string("<resource src='") + language.m_szName + "'/>";
    }
    folder.WriteConfig("<logpath></logpath><modules><module src='modules/sample'/></modules><resources>" + resources +
                       "</resources>");
    CServerProcess server(folder, {});
    ASSERT_TRUE(server.WaitForOutput("3/3 Resources loaded, 0 failed")) << server.GetOutput();
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);

    std::string output = StripColours(server.GetOutput());
    EXPECT_NE(output.find("Loading modules...\nsample: registered\nLoaded module modules/sample\n"
                          "1/1 Modules loaded, 0 failed"),
        std::string::npos)
        << output;
    for (const tLanguage& language : LANGUAGES)
    {
        std::string name = language.m_szName;
        SCOPED_TRACE(name);
        EXPECT_NE(output.find(name + ": add 5 Hello, Lua!"), std::string::npos) << output;
        EXPECT_NE(output.find(name + ": counter 15 15 Counter(15) 42"), std::string::npos) << output;
        // The module's own text, raised in the calling script.
        EXPECT_NE(output.find(name + ": error false " + name + " broke it"), std::string::npos) << output;
        EXPECT_NE(output.find(name + ": checked Expected integer for argument 1"), std::string::npos) << output;
        // Unregistered only after every resource stopped.
        EXPECT_LT(output.find("Resource " + name + " stopped."), output.find("sample: unregistered")) << output;
    }
}

TEST(ModulesEndToEnd, DumpDocListsTheModulesFunctionsAndClasses)
{
    CTestServerFolder folder;
    InstallSampleModule(folder);
    folder.WriteConfig("<logpath></logpath><modules><module src='modules/sample'/></modules>");
    CServerProcess server(folder, {"-dumpdoc"});
    ASSERT_TRUE(server.WaitForOutput("Documentation dumped")) << server.GetOutput();
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0);
    std::string documentation = folder.ReadFile("Documentation/Documentation.xml");
    size_t sample = documentation.find("<Namespace Name=\"sample\"");
    ASSERT_NE(sample, std::string::npos) << documentation;
    std::string inside = documentation.substr(sample);
    for (const char* szEntry : {"<Function Name=\"add\" Mask=\"ii\" RequiredArguments=\"2\"",
             "<Function Name=\"greet\" Mask=\"s\"", "<Class Name=\"Counter\"", "<Function Name=\"increment\" Mask=\"t|i\"",
             "<Property Name=\"value\" ReadOnly=\"true\""})
        EXPECT_NE(inside.find(szEntry), std::string::npos) << szEntry << "\n" << documentation;
    EXPECT_NE(folder.ReadFile("Documentation/Defines.xml").find("Name=\"SAMPLE_ANSWER\" Value=\"42\""),
        std::string::npos);
}

namespace {

struct tBadModule
{
    const char* m_szCase;
    const char* m_szModules;                 // the entries of the modules element
    std::vector<const char*> m_Libraries;    // test modules to install as modules/<name>.so
    std::vector<const char*> m_Messages;     // each must appear, in this order
    const char* m_szSummary;
};

const tBadModule BAD_MODULES[] = {
    {"MissingLibrary", "<module src='modules/missing'/>", {},
        {"Module missing failed to load!", "Error loading module modules/missing!"}, "0/1 Modules loaded, 1 failed"},
    {"NoEntryPoints", "<module src='modules/noentry'/>", {"noentry"},
        {"'RegisterModule' undefined in module noentry!", "Error loading module modules/noentry!"},
        "0/1 Modules loaded, 1 failed"},
    {"RegistrationSetsAnError", "<module src='modules/seterror'/>", {"seterror"},
        {"Module seterror failed to register: broken on purpose", "Error loading module modules/seterror!"},
        "0/1 Modules loaded, 1 failed"},
    // The same library twice, also under another spelling of its path: registered once.
    {"ListedTwice", "<module src='modules/sample'/><module src='./modules/sample'/>", {},
        {"Loaded module modules/sample", "Module sample is already loaded!", "Error loading module ./modules/sample!"},
        "1/2 Modules loaded, 1 failed"},
    {"PathLeavesTheFolder", "<module src='modules/../../sample'/>", {},
        {"Module sample must be a path inside the server folder", "Error loading module modules/../../sample!"},
        "0/1 Modules loaded, 1 failed"},
    {"AbsolutePath", "<module src='/usr/lib/sample'/>", {},
        {"Module sample must be a path inside the server folder", "Error loading module /usr/lib/sample!"},
        "0/1 Modules loaded, 1 failed"},
    {"NoSource", "<module/>", {}, {"Error loading module: attribute src not defined!"}, "0/1 Modules loaded, 1 failed"},
    // ".so" is appended to the name as written.
    {"NameEndingInSo", "<module src='modules/sample.so'/>", {},
        {"Module sample.so failed to load!", "modules/sample.so.so"}, "0/1 Modules loaded, 1 failed"},
    {"NoModuleName", "<module src='modules/internalname'/>", {"internalname"},
        {"internalname: namespace null, names 0 -1 'Module already registered'", "Loaded module modules/internalname"},
        "1/1 Modules loaded, 0 failed"},
};

class BadModules : public ::testing::TestWithParam<tBadModule>
{
};

} // namespace

TEST_P(BadModules, LogTheirMessagesAndTheServerRunsOn)
{
    const tBadModule& row = GetParam();
    CTestServerFolder folder;
    InstallSampleModule(folder);
    for (const char* szLibrary : row.m_Libraries)
        InstallModule(folder, std::string(TEST_MODULE_DIR) + "/" + szLibrary + ".so",
            std::string("modules/") + szLibrary + ".so");
    // A script calls what the failed module registered before it failed, and the sample module.
    WriteScriptResource(folder, "probe", "lua", "s.lua", R"(
print("probe: " .. tostring(pcall(function() return broken.hello() end)))
print("probe: " .. tostring(pcall(function() return named.hello() end)))
print("probe: running")
)");
    folder.WriteConfig(std::string("<logpath></logpath><modules>") + row.m_szModules +
                       "</modules><resources><resource src='probe'/></resources>");
    CServerProcess server(folder, {});
    ASSERT_TRUE(server.WaitForOutput(row.m_szSummary)) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("probe: running")) << server.GetOutput();
    server.SendLine("nosuchcommand");
    ASSERT_TRUE(server.WaitForOutput("'nosuchcommand' is not recognized")) << server.GetOutput();
    server.SendLine("quit");
    EXPECT_EQ(server.WaitForExit(), 0) << server.GetOutput();

    std::string output = StripColours(server.GetOutput());
    size_t at = output.find("Loading modules...");
    ASSERT_NE(at, std::string::npos) << output;
    for (const char* szMessage : row.m_Messages)
    {
        size_t found = output.find(szMessage, at);
        EXPECT_NE(found, std::string::npos) << szMessage << "\n" << output;
        at = found == std::string::npos ? at : found;
    }
    // Never registered twice.
    size_t first = output.find("sample: registered");
    EXPECT_EQ(output.find("sample: registered", first == std::string::npos ? 0 : first + 1), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Rows, BadModules, ::testing::ValuesIn(BAD_MODULES),
    [](const ::testing::TestParamInfo<tBadModule>& info) { return std::string(info.param.m_szCase); });
