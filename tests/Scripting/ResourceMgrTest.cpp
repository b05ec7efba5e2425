// Scanning, manifests, starting and stopping, dependencies and the resource console commands,
// with fake engines standing in for the languages.
#include <algorithm>

#include "ResourceFixture.h"
#include "Engine/CRC32.h"
#include "Engine/ConfinedFiles.h"
#include "Engine/SHA256.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/TimerHandlers.h"

using namespace Corvane3D;
using namespace FakeEngine;

namespace {

const char* const EMPTY_META = "<meta></meta>";

// A one-member ustar archive, enough for archive resources.
std::string MakeTar(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string tar;
    for (const auto& member : members)
    {
        std::string header(512, '\0');
        header.replace(0, member.first.size(), member.first);
        header.replace(100, 7, "0000644");
        char szSize[13];
        snprintf(szSize, sizeof(szSize), "%011o", static_cast<unsigned>(member.second.size()));
        header.replace(124, 11, szSize);
        header.replace(136, 11, "00000000000");
        header[156] = '0';
        header.replace(257, 8, std::string("ustar\0" "00", 8));
        header.replace(148, 8, "        ");
        unsigned sum = 0;
        for (unsigned char c : header)
            sum += c;
        char szSum[8];
        snprintf(szSum, sizeof(szSum), "%06o", sum);
        header.replace(148, 7, std::string(szSum, 6) + '\0');
        tar += header + member.second + std::string((512 - member.second.size() % 512) % 512, '\0');
    }
    return tar + std::string(1024, '\0');
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(ResourceFixture, ScanFindsFoldersArchivesAndGroupsAndSkipsHiddenNames)
{
    WriteResource("alpha", EMPTY_META);
    WriteResource("[group]/r1", EMPTY_META);
    m_Folder.Write("resources/[group]/r2.TAR", MakeTar({{"meta.xml", EMPTY_META}}));
    WriteResource(".git", EMPTY_META);
    m_Folder.Write("resources/notes.txt", "not a resource");

    EXPECT_TRUE(m_pManager->RefreshResources(true));
    std::vector<std::string> names;
    for (const auto& pResource : m_pManager->GetResources())
        names.push_back(pResource->GetName());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "r1", "r2"}));
    ASSERT_NE(Find("R2"), nullptr);
    EXPECT_EQ(Find("r2")->GetArchivePath(), "/resources/[group]/r2.TAR");
    EXPECT_EQ(Find("ALPHA"), Find("alpha"));
    std::string log = Output();
    EXPECT_TRUE(Contains(log, "Found new resource r1"));
    EXPECT_TRUE(Contains(log, "3 resources in the resource cache"));

    std::filesystem::remove_all(m_Folder / "resources/alpha");
    EXPECT_TRUE(m_pManager->RefreshResources(true));
    EXPECT_TRUE(Contains(Output(), "Removing resource alpha"));
    EXPECT_EQ(Find("alpha"), nullptr);
}

TEST_F(ResourceFixture, ManifestProblemsFailTheLoadWithTheirMessage)
{
    const struct
    {
        const char* m_szMeta;
        const char* m_szMessage;
    } rgCases[] = {
        {"<meta><script type='server' language='lua'/></meta>", "src attribute missing on script element in resource bad!"},
        {"<meta><script src='a.lua' language='lua'/></meta>", "type attribute missing on script element in resource bad!"},
        {"<meta><script src='a.lua' type='server'/></meta>", "language attribute missing on script element in resource bad!"},
        {"<meta><script src='a.lua' type='shared' language='lua'/></meta>", "invalid type in resource bad!"},
        {"<meta><script src='missing.lua' type='server' language='lua'/></meta>", "unable to load script missing.lua in resource bad!"},
        {"<meta><map type='server'/></meta>", "src attribute missing on map element in resource bad!"},
        {"<meta><map src='m.xml'/></meta>", "type attribute missing on map element in resource bad!"},
        {"<meta><map src='gone.xml' type='server'/></meta>", "unable to load map gone.xml in resource bad!"},
        {"<meta><file src='a.lua'/></meta>", "src or type attribute missing on file element in resource bad!"},
        {"<meta><file src='gone.png' type='client'/></meta>", "unable to load file gone.png in resource bad!"},
        {"<meta><file src='a.lua' type='server'/></meta>", "invalid type in resource bad!"},
        {"<meta><dependency src='nowhere'/></meta>", "Unable to find dependency nowhere for resource bad!"},
        {"<meta><script src='../../server.xml' type='server' language='lua'/></meta>", "path ../../server.xml in resource bad leaves the resource"},
        {"<meta><file src='/server.xml' type='client'/></meta>", "path /server.xml in resource bad leaves the resource"},
        {"<meta><script", "unable to parse meta.xml in resource bad"},
    };
    m_Folder.Write("server.xml", "<config/>");
    for (const auto& testCase : rgCases)
    {
        SCOPED_TRACE(testCase.m_szMeta);
        WriteResource("bad", testCase.m_szMeta, {{"a.lua", "x"}});
        m_pManager->RefreshResources(false);
        std::string log = Output();
        EXPECT_TRUE(Contains(log, testCase.m_szMessage)) << log;
        EXPECT_TRUE(Contains(log, "Failed to load resource bad!"));
        EXPECT_EQ(Find("bad"), nullptr);
    }
    std::filesystem::remove_all(m_Folder / "resources/bad");
    m_pManager->RefreshResources(false);
    Output();
    EXPECT_FALSE(std::filesystem::exists(m_Folder / "htdocs/resources/bad"));
}

TEST_F(ResourceFixture, ScriptsRunInManifestOrderWithMapsFirstInTheirLanguagesEnvironment)
{
    WriteResource("game",
        "<meta>" + Script("squirrel", "b.nut") + Script("lua", "a.lua") + Script("lua", "client.lua", "client") +
            "<map src='world.xml' type='server'/>" + Script("javascript", "c.js") + "</meta>",
        {{"a.lua", "a"}, {"b.nut", "b"}, {"c.js", "c"}, {"client.lua", "client"}, {"world.xml", "<map/>"}});
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    CResource* pGame = Find("game");
    ASSERT_NE(pGame, nullptr);
    ASSERT_EQ(pGame->GetServerScripts().size(), 4u);
    EXPECT_EQ(pGame->GetServerScripts()[0].m_Type, SCRIPT_MAP);
    EXPECT_EQ(pGame->GetClientScripts().size(), 1u);

    m_Journal.clear();
    ASSERT_TRUE(pGame->Start());
    EXPECT_TRUE(pGame->IsStarted());
    EXPECT_EQ(m_Journal, (std::vector<std::string>{"create Lua game", "create SpiderMonkey game",
                             "create Squirrel game", "run Squirrel /resources/game/b.nut",
                             "run Lua /resources/game/a.lua", "run SpiderMonkey /resources/game/c.js"}));
    EXPECT_EQ(pGame->GetLuaEnvironment()->GetResource(), pGame);

    m_Journal.clear();
    ASSERT_TRUE(pGame->Stop(false));
    EXPECT_EQ(m_Journal, (std::vector<std::string>{"destroy Lua game", "destroy SpiderMonkey game",
                             "destroy Squirrel game"}));
    EXPECT_EQ(m_pLua->m_iLiveEnvironments + m_pJS->m_iLiveEnvironments + m_pSquirrel->m_iLiveEnvironments, 0);
    std::string log = Output();
    EXPECT_TRUE(Contains(log, "START: Starting resource game..."));
    EXPECT_TRUE(Contains(log, "START: Resource game started."));
    EXPECT_TRUE(Contains(log, "STOP: Stopping resource game..."));
    EXPECT_TRUE(Contains(log, "STOP: Resource game stopped."));
}

TEST_F(ResourceFixture, AFailingScriptOrAnUnknownLanguageFailsTheStartAndLeavesNothing)
{
    m_pLua->SetScript("register", [&](CFakeEnvironment*) {
        auto pHandler = m_pLua->MakeFunction([](CArgumentArray*, CReturnValue*) { return true; });
        m_pLua->Call("addCommandHandler", {Str("left"), Fn(pHandler.Get())});
        m_pLua->Call("addEventHandler", {Str("OnResourceStart"), Fn(pHandler.Get())});
        m_pLua->Call("exportFunction", {Str("f"), Fn(pHandler.Get())});
        return true;
    });
    WriteResource("broken", "<meta>" + Script("lua", "a.lua") + Script("lua", "b.lua") + "</meta>",
        {{"a.lua", "register"}, {"b.lua", "error"}});
    WriteResource("typo", "<meta>" + Script("luaa", "a.lua") + "</meta>", {{"a.lua", "x"}});
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    for (const char* szName : {"broken", "typo"})
    {
        SCOPED_TRACE(szName);
        CResource* pResource = Find(szName);
        ASSERT_NE(pResource, nullptr);
        EXPECT_FALSE(pResource->Start());
        EXPECT_FALSE(pResource->IsStarted());
        EXPECT_FALSE(pResource->IsStarting());
        EXPECT_TRUE(Contains(Output(), std::string("START: Resource ") + szName + " failed to load!"));
    }
    EXPECT_EQ(m_Commands.FindCommandHandler("left"), nullptr);
    EXPECT_EQ(m_pManager->GetResourceStartEvent()->GetHandlerCount(), 0u);
    EXPECT_EQ(Find("broken")->GetExports().GetCount(), 0u);
    EXPECT_EQ(m_pLua->m_iLiveEnvironments, 0);
}

// A start that fails after its scripts ran is stopped as any stop is, so their clean-up runs;
// a stop handler that prevents the event cannot keep the half-started resource alive.
TEST_F(ResourceFixture, AFailedStartIsStoppedAndCannotBeKeptAlive)
{
    struct tCase
    {
        const char* m_szName;
        std::string m_Meta;
    };
    const tCase cases[] = {
        {"crashing", "<meta>" + Script("lua", "a.lua") + Script("lua", "b.lua") + "</meta>"},
        {"refused", "<meta>" + Script("lua", "a.lua") + "</meta>"},
    };
    std::vector<std::pair<CResource*, bool>> stops;
    m_pLua->SetScript("clingy", [&](CFakeEnvironment*) {
        auto pOnStop = m_pLua->MakeFunction([&](CArgumentArray* pArguments, CReturnValue*) {
            stops.emplace_back(static_cast<CResource*>(pArguments->Get(1)->ToObject()), pArguments->Get(2)->ToBoolean());
            m_pLua->Call("preventDefault", {}, pArguments->Get(0)->ToObject());
            return true;
        });
        auto pOnStart = m_pLua->MakeFunction([&](CArgumentArray* pArguments, CReturnValue*) {
            m_pLua->Call("preventDefault", {}, pArguments->Get(0)->ToObject());
            return true;
        });
        m_pLua->Call("addEventHandler", {Str("OnResourceStop"), Fn(pOnStop.Get())});
        m_pLua->Call("addCommandHandler", {Str("clingy"), Fn(pOnStop.Get())});
        // The second case fails its start through its own start handler instead of a script.
        return m_pLua->Call("addEventHandler", {Str("OnResourceStart"), Fn(pOnStart.Get())}).Boolean();
    });
    for (const tCase& test : cases)
        WriteResource(test.m_szName, test.m_Meta, {{"a.lua", "clingy"}, {"b.lua", "error"}});
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    for (const tCase& test : cases)
    {
        SCOPED_TRACE(test.m_szName);
        CResource* pResource = Find(test.m_szName);
        ASSERT_NE(pResource, nullptr);
        stops.clear();
        Output();
        EXPECT_FALSE(pResource->Start());
        EXPECT_EQ(stops, (std::vector<std::pair<CResource*, bool>>{{pResource, false}}));
        EXPECT_FALSE(pResource->IsStarted());
        EXPECT_FALSE(pResource->IsStarting());
        std::string name = test.m_szName;
        std::string log = Output();
        size_t failed = log.find("START: Resource " + name + " failed to load!");
        size_t stopping = log.find("STOP: Stopping resource " + name + "...");
        size_t stopped = log.find("STOP: Resource " + name + " stopped.");
        ASSERT_NE(failed, std::string::npos);
        EXPECT_TRUE(failed < stopping && stopping < stopped && stopped != std::string::npos) << log;
        EXPECT_FALSE(Contains(log, "failed to stop"));
        EXPECT_EQ(m_Commands.FindCommandHandler("clingy"), nullptr);
        EXPECT_EQ(m_pManager->m_Changes, std::vector<std::string>{}); // it never started
        EXPECT_EQ(m_pManager->GetResourceStopEvent()->GetHandlerCount(), 0u);
        EXPECT_EQ(m_pLua->m_iLiveEnvironments, 0);
    }
}

TEST_F(ResourceFixture, DependenciesStartFirstAndCyclesEndWhereTheyBegan)
{
    WriteResource("base", "<meta>" + Script("lua", "s.lua") + "</meta>", {{"s.lua", "x"}});
    WriteResource("mode", "<meta><dependency src='BASE'/>" + Script("lua", "s.lua") + "</meta>", {{"s.lua", "x"}});
    WriteResource("ping", "<meta><dependency src='pong'/></meta>");
    WriteResource("pong", "<meta><dependency src='ping'/></meta>");
    WriteResource("self", "<meta><dependency src='self'/></meta>");
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    // Dependency checks need every resource known: the two-pass refresh resolves forward names.
    ASSERT_NE(Find("ping"), nullptr);

    m_Journal.clear();
    ASSERT_TRUE(Find("mode")->Start());
    EXPECT_TRUE(Find("base")->IsStarted());
    EXPECT_EQ(m_Journal[0], "create Lua base");

    EXPECT_TRUE(Find("ping")->Start());
    EXPECT_TRUE(Find("pong")->IsStarted());
    EXPECT_TRUE(Find("self")->Start());
    Output();

    WriteResource("failing", "<meta>" + Script("lua", "s.lua") + "</meta>", {{"s.lua", "error"}});
    WriteResource("needy", "<meta><dependency src='failing'/></meta>");
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    EXPECT_FALSE(Find("needy")->Start());
    EXPECT_FALSE(Find("needy")->IsStarted());
    EXPECT_FALSE(Find("failing")->IsStarted());
    EXPECT_TRUE(Contains(Output(), "START: Failed to start dependant resources for needy!"));
}

TEST_F(ResourceFixture, StartAndStopEventsCanBePreventedAndRepeatsAreRefused)
{
    WriteResource("guard", "<meta>" + Script("lua", "g.lua") + "</meta>", {{"g.lua", "guard"}});
    WriteResource("other", EMPTY_META);
    bool bPreventStop = true;
    m_pLua->SetScript("guard", [&](CFakeEnvironment*) {
        auto pOnStop = m_pLua->MakeFunction([&](CArgumentArray* pArguments, CReturnValue*) {
            if (bPreventStop)
                m_pLua->Call("preventDefault", {}, pArguments->Get(0)->ToObject());
            return true;
        });
        return m_pLua->Call("addEventHandler", {Str("OnResourceStop"), Fn(pOnStop.Get())}).Boolean();
    });
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    CResource* pGuard = Find("guard");
    ASSERT_TRUE(pGuard->Start());
    EXPECT_FALSE(pGuard->Start());
    EXPECT_TRUE(Contains(Output(), "START: Resource guard already running!"));

    EXPECT_FALSE(pGuard->Stop(false));
    EXPECT_TRUE(pGuard->IsStarted());
    EXPECT_TRUE(Contains(Output(), "STOP: Resource guard failed to stop!"));

    bPreventStop = false;
    EXPECT_TRUE(pGuard->Stop(false));
    EXPECT_EQ(m_pManager->m_Changes, (std::vector<std::string>{"started guard", "stopped guard"}));
    EXPECT_FALSE(pGuard->Stop(false));
    EXPECT_TRUE(Contains(Output(), "STOP: Resource guard already stopped!"));

    // A start handler of a running resource refuses another resource's start.
    m_pLua->SetScript("guard", [&](CFakeEnvironment*) {
        auto pOnStart = m_pLua->MakeFunction([&](CArgumentArray* pArguments, CReturnValue*) {
            CResource* pStarting = static_cast<CResource*>(pArguments->Get(1)->ToObject());
            if (pStarting == Find("other"))
                m_pLua->Call("preventDefault", {}, pArguments->Get(0)->ToObject());
            return true;
        });
        return m_pLua->Call("addEventHandler", {Str("OnResourceStart"), Fn(pOnStart.Get())}).Boolean();
    });
    ASSERT_TRUE(pGuard->Start());
    EXPECT_FALSE(Find("other")->Start());
    EXPECT_FALSE(Find("other")->IsStarted());
    EXPECT_TRUE(Contains(Output(), "START: Resource other failed to load!"));
}

TEST_F(ResourceFixture, ConsoleCommandsReportInTheirWords)
{
    WriteResource("race", "<meta>" + Script("lua", "r.lua") + "</meta>", {{"r.lua", "x"}});
    WriteResource("chat", EMPTY_META);
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    Output();
    m_Journal.clear();
    const struct
    {
        const char* m_szLine;
        const char* m_szMessage;
    } rgSteps[] = {
        {"/start", "No resource specified!"},
        {"/start nothing", "Unable to find the resource nothing!"},
        {"/start RACE", "Started resource race"},
        {"/start race", "Failed to start resource race"},
        {"/restart race", "Restarted resource race"},
        {"/stop chat", "Failed to stop resource chat"},
        {"/restart chat", "Failed to restart resource chat"},
        {"/stop race", "Stopped resource race"},
        {"/stop race", "Failed to stop resource race"},
        {"/start chat", "Started resource chat"},
        {"/start race", "Started resource race"},
        {"/stopall", "Stopped 2 resources"},
        {"/refresh", "2 resources in the resource cache"},
    };
    for (const auto& step : rgSteps)
    {
        SCOPED_TRACE(step.m_szLine);
        Console(step.m_szLine);
        EXPECT_TRUE(Contains(Output(), step.m_szMessage));
    }
    EXPECT_TRUE(std::count(m_Journal.begin(), m_Journal.end(), "collect Lua") >= 9);
    // Console only: players and untrusted lines cannot reach them.
    EXPECT_FALSE(m_Commands.ConsoleCommand("/start race", false));
    EXPECT_FALSE(Find("race")->IsStarted());
}

TEST_F(ResourceFixture, ClientFilesArePublishedUnderTheirHashNames)
{
    std::string content(3 * 1024 * 1024 + 17, 'q');
    WriteResource("skins", "<meta><file src='Images/Logo.PNG' type='client'/></meta>", {{"Images/Logo.PNG", content}});
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    CResource* pSkins = Find("skins");
    ASSERT_NE(pSkins, nullptr);
    ASSERT_EQ(pSkins->GetClientFiles().size(), 1u);
    const tResourceFile& file = pSkins->GetClientFiles()[0];

    char szLowerHash[65];
    ResourceFileHash("images/logo.png", szLowerHash);
    EXPECT_STREQ(file.m_szHash, szLowerHash);
    uint8_t rgDigest[SHA256_DIGEST_SIZE];
    ASSERT_TRUE(SHA256("images/logo.png", 15, rgDigest));
    char szExpected[65];
    SHA256ToHex(rgDigest, szExpected);
    EXPECT_STREQ(file.m_szHash, szExpected);
    EXPECT_EQ(std::string(file.m_szHash).find_first_of("abcdef"), std::string::npos);

    CRC32Hash crc;
    crc.Add(content.data(), content.size());
    EXPECT_EQ(file.m_uCRC, crc.GetKey());
    EXPECT_EQ(file.m_uSize, content.size());
    EXPECT_EQ(m_Folder.ReadText(std::string("htdocs/resources/skins/") + file.m_szHash), content);
}

TEST_F(ResourceFixture, FilePathsStayInsideTheResourceOrReadTheVirtualFileSystem)
{
    WriteResource("files", EMPTY_META, {{"data/a.txt", "A"}});
    WriteResource("other", EMPTY_META, {{"file.txt", "other's"}});
    m_Folder.Write("resources/packed.tar", MakeTar({{"meta.xml", EMPTY_META}, {"inside.txt", "I"}}));
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    CResource* pFiles = Find("files");
    auto read = [](Stream* pStream) {
        Strong<Stream> p = Strong<Stream>::Adopt(pStream);
        return p ? ReadAll(p.Get()) : std::string("<null>");
    };
    EXPECT_EQ(read(pFiles->OpenFile("data/a.txt", false)), "A");
    EXPECT_EQ(read(pFiles->OpenFile("/resources/other/file.txt", false)), "other's");
    EXPECT_EQ(read(pFiles->OpenFile("../other/file.txt", false)), "<null>");
    EXPECT_EQ(read(pFiles->OpenFile("/resources/../server.xml", false)), "<null>");
    EXPECT_EQ(read(pFiles->OpenFile("/resources/other/file.txt", true)), "<null>");
    EXPECT_EQ(pFiles->CreateFile("/resources/other/new.txt"), nullptr);
    EXPECT_EQ(pFiles->CreateFile("../escape.txt"), nullptr);

    CResource* pPacked = Find("packed");
    EXPECT_EQ(read(pPacked->OpenFile("inside.txt", false)), "I");
    EXPECT_EQ(pPacked->CreateFile("new.txt"), nullptr);
    EXPECT_TRUE(pPacked->FileExists("inside.txt", true, false));

    EXPECT_TRUE(pFiles->FileExists("data", true, true));
    EXPECT_FALSE(pFiles->FileExists("data", true, false));
    EXPECT_FALSE(pFiles->FileExists("../other", true, true));
}

TEST_F(ResourceFixture, ACorruptArchiveFailsItsLoadAndTheOthersRun)
{
    std::string tar = MakeTar({{"meta.xml", EMPTY_META}});
    tar[148] = '7'; // checksum field no longer matches
    m_Folder.Write("resources/corrupt.tar", tar);
    m_Folder.Write("resources/short.tar", tar.substr(0, 100));
    WriteResource("fine", EMPTY_META);
    m_pManager->RefreshResources(false);
    std::string log = Output();
    EXPECT_TRUE(Contains(log, "unable to load meta.xml in resource corrupt!"));
    EXPECT_TRUE(Contains(log, "Failed to load resource corrupt!"));
    EXPECT_EQ(Find("corrupt"), nullptr);
    EXPECT_EQ(Find("short"), nullptr);
    ASSERT_NE(Find("fine"), nullptr);
    EXPECT_TRUE(Find("fine")->Start());
}

TEST_F(ResourceFixture, ScriptFileFunctionsWorkRelativeToTheCallingResource)
{
    WriteResource("notes", "<meta>" + Script("lua", "n.lua") + "</meta>", {{"n.lua", "notes"}, {"sub/x", "x"}});
    std::vector<tNativeResult> results;
    m_pLua->SetScript("notes", [&](CFakeEnvironment*) {
        results.push_back(m_pLua->Call("saveTextFile", {Str("saved/today.txt"), Str("h\xC3\xA9llo")}));
        results.push_back(m_pLua->Call("loadTextFile", {Str("saved/today.txt")}));
        results.push_back(m_pLua->Call("fileExists", {Str("sub")}));
        results.push_back(m_pLua->Call("fileExists", {Str("sub"), Bool(true), Bool(false)}));
        results.push_back(m_pLua->Call("saveTextFile", {Str("../../escape.txt"), Str("no")}));
        results.push_back(m_pLua->Call("openFile", {Str("/resources/notes/n.lua"), Bool(true)}));
        results.push_back(m_pLua->Call("openFile", {Str("n.lua")}));
        return true;
    });
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    ASSERT_TRUE(Find("notes")->Start());
    ASSERT_EQ(results.size(), 7u);
    EXPECT_TRUE(results[0].Boolean());
    ASSERT_TRUE(results[1].m_pValue && results[1].m_pValue->IsString());
    EXPECT_STREQ(results[1].m_pValue->ToString(), "h\xC3\xA9llo");
    EXPECT_EQ(m_Folder.ReadText("resources/notes/saved/today.txt"), "\xEF\xBB\xBFh\xC3\xA9llo");
    EXPECT_TRUE(results[2].Boolean());
    EXPECT_FALSE(results[3].Boolean());
    EXPECT_TRUE(results[4].IsNull());
    EXPECT_FALSE(std::filesystem::exists(m_Folder / "../escape.txt"));
    EXPECT_TRUE(results[5].IsNull());
    EXPECT_TRUE(results[6].m_pValue && results[6].m_pValue->IsObject());
}

TEST_F(ResourceFixture, ExportsAndResourceObjectsAreSeenByOtherResources)
{
    WriteResource("lib", "<meta>" + Script("lua", "l.lua") + "</meta>", {{"l.lua", "lib"}});
    WriteResource("user", "<meta><dependency src='lib'/>" + Script("squirrel", "u.nut") + "</meta>", {{"u.nut", "user"}});
    int iCalls = 0;
    m_pLua->SetScript("lib", [&](CFakeEnvironment*) {
        auto pAdd = m_pLua->MakeFunction([&](CArgumentArray*, CReturnValue* pReturn) {
            ++iCalls;
            if (pReturn)
                pReturn->AddNumber(int32_t(42));
            return true;
        });
        return m_pLua->Call("exportFunction", {Str("answer"), Fn(pAdd.Get())}).m_bOk;
    });
    tNativeResult exported;
    tNativeResult missing;
    Strong<CArgument> pName;
    m_pSquirrel->SetScript("user", [&](CFakeEnvironment*) {
        tNativeResult lib = m_pSquirrel->Call("findResourceByName", {Str("LIB")});
        CBaseObject* pLib = lib.m_pValue->ToObject();
        exported = m_pSquirrel->Call("getExport", {Str("answer")}, pLib);
        missing = m_pSquirrel->Call("getExport", {Str("question")}, pLib);
        pName = GetProperty(m_pSquirrel, "name", GetProperty(m_pSquirrel, "thisResource")->ToObject());
        return true;
    });
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    ASSERT_TRUE(Find("user")->Start());
    ASSERT_TRUE(exported.m_pValue && exported.m_pValue->IsFunction());
    CReturnValue result;
    EXPECT_TRUE(exported.m_pValue->ToFunction()->Call(nullptr, &result));
    EXPECT_EQ(iCalls, 1);
    EXPECT_TRUE(missing.IsNull());
    ASSERT_TRUE(pName);
    EXPECT_STREQ(pName->ToString(), "user");

    // Stopping lib drops its exports; the held function value is refused, never run.
    ASSERT_TRUE(Find("lib")->Stop(false));
    EXPECT_EQ(Find("lib")->GetExports().GetCount(), 0u);
    EXPECT_FALSE(exported.m_pValue->ToFunction()->Call(nullptr));
    EXPECT_EQ(iCalls, 1);
}

TEST_F(ResourceFixture, AResourceCannotTearItselfDownWhileItsCodeRuns)
{
    WriteResource("selfish", "<meta>" + Script("lua", "s.lua") + "</meta>", {{"s.lua", "x"}});
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    CResource* pSelfish = Find("selfish");
    pSelfish->m_bPrivileged = true;
    ASSERT_TRUE(pSelfish->Start());
    tNativeResult stopped;
    {
        CEnvironmentScope scope(pSelfish->GetLuaEnvironment());
        stopped = m_pLua->Call("consoleCommand", {Str("/stop selfish")});
    }
    EXPECT_TRUE(stopped.Boolean()); // the command ran, and refused
    EXPECT_TRUE(pSelfish->IsStarted());
    EXPECT_TRUE(Contains(Output(), "Failed to stop resource selfish"));
}

TEST_F(ResourceFixture, ARefreshAskedForByAStartingResourceLeavesItsScriptsAlone)
{
    WriteResource("admin", "<meta>" + Script("lua", "a.lua") + Script("lua", "b.lua") + "</meta>",
        {{"a.lua", "refresh"}, {"b.lua", "second"}});
    bool bSecondRan = false;
    m_pLua->SetScript("refresh", [&](CFakeEnvironment*) {
        // The folder vanishes, then the script asks for a rescan while its resource starts.
        std::filesystem::remove_all(m_Folder / "resources/admin");
        return m_pLua->Call("consoleCommand", {Str("/refresh")}).Boolean();
    });
    m_pLua->SetScript("second", [&](CFakeEnvironment*) { return bSecondRan = true; });
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    Find("admin")->m_bPrivileged = true;
    Strong<CResource> pAdmin(Find("admin"));
    EXPECT_TRUE(pAdmin->Start());
    EXPECT_TRUE(bSecondRan);
    // Kept while its code ran; the next refresh drops it, stopping it first.
    EXPECT_EQ(Find("admin"), pAdmin.Get());
    ASSERT_TRUE(m_pManager->RefreshResources(true));
    EXPECT_EQ(Find("admin"), nullptr);
    EXPECT_FALSE(pAdmin->IsStarted());
    EXPECT_TRUE(Contains(Output(), "Removing resource admin"));
}

TEST_F(ResourceFixture, StoppingRemovesTheResourcesTimersAndKeyBinds)
{
    WriteResource("clock", "<meta>" + Script("lua", "c.lua") + "</meta>", {{"c.lua", "clock"}});
    int iTicks = 0;
    m_pLua->SetScript("clock", [&](CFakeEnvironment*) {
        auto pTick = m_pLua->MakeFunction([&](CArgumentArray*, CReturnValue*) { return ++iTicks, true; });
        return m_pLua->Call("setInterval", {Fn(pTick.Get()), Int(10)}).m_bOk &&
               m_pLua->Call("bindKey", {Int(65), Int(1), Fn(pTick.Get())}).m_bOk;
    });
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    ASSERT_TRUE(Find("clock")->Start());
    EXPECT_EQ(m_pManager->GetTimers()->GetCount(), 1u);
    EXPECT_EQ(m_pManager->GetKeyBinds()->GetCount(), 1u);
    m_pManager->GetTimers()->Process(0.5);
    EXPECT_EQ(iTicks, 1);
    ASSERT_TRUE(Find("clock")->Stop(false));
    EXPECT_EQ(m_pManager->GetTimers()->GetCount(), 0u);
    EXPECT_EQ(m_pManager->GetKeyBinds()->GetCount(), 0u);
    m_pManager->GetTimers()->Process(0.5);
    EXPECT_EQ(iTicks, 1);
}

// A path beginning with "/" reads other resources' files and the built-in public files;
// anything else (the configuration with its passwords, the log) looks exactly like a missing
// file, through every file function.
TEST_F(ResourceFixture, AbsolutePathsReachOnlyOtherResourcesAndThePublicFiles)
{
    m_Folder.Write("server.xml", "<server><rconpassword>secret</rconpassword></server>");
    m_Folder.Write("logs/ServerLog.log", "secret");
    m_Folder.Write("commandline.txt", "secret");
    m_Folder.Write("htdocs/index.html", "secret");
    m_Folder.Write("GTAInterface/GTASAEnums.h", "enum header");
    m_Folder.Write("vehiclecolours_sa.conf", "colours");
    WriteResource("other", EMPTY_META, {{"file.txt", "other's"}});
    WriteResource("reader", "<meta>" + Script("lua", "r.lua") + "</meta>", {{"r.lua", "reader"}});
    struct tPath
    {
        const char* m_szPath;
        const char* m_szContent; // null: must look missing
    };
    const tPath paths[] = {
        {"/resources/other/file.txt", "other's"},
        {"/GTAInterface/GTASAEnums.h", "enum header"},
        {"/vehiclecolours_sa.conf", "colours"},
        {"/server.xml", nullptr},
        {"/logs/ServerLog.log", nullptr},
        {"/commandline.txt", nullptr},
        {"/htdocs/index.html", nullptr},
        {"//server.xml", nullptr},
        {"/resources//../server.xml", nullptr},
        {"/resources/", nullptr},
        {"/GTAInterface/../server.xml", nullptr},
        {"/vehiclecolours/../server.xml", nullptr},
        {"/resources/other/../../server.xml", nullptr},
    };
    std::vector<std::vector<tNativeResult>> results;
    m_pLua->SetScript("reader", [&](CFakeEnvironment*) {
        for (const tPath& path : paths)
        {
            results.push_back({m_pLua->Call("openFile", {Str(path.m_szPath)}),
                m_pLua->Call("loadTextFile", {Str(path.m_szPath)}), m_pLua->Call("fileExists", {Str(path.m_szPath)})});
        }
        return true;
    });
    ASSERT_TRUE(m_pManager->RefreshResources(false));
    Output();
    ASSERT_TRUE(Find("reader")->Start());
    std::string log = Output();
    ASSERT_EQ(results.size(), std::size(paths));
    for (size_t i = 0; i < results.size(); ++i)
    {
        const tPath& path = paths[i];
        const std::vector<tNativeResult>& got = results[i];
        for (const tNativeResult& result : got)
            EXPECT_TRUE(result.m_bOk && result.m_Error.empty()) << path.m_szPath << ": " << result.m_Error;
        if (!path.m_szContent)
        {
            EXPECT_TRUE(got[0].IsNull() && got[1].IsNull() && !got[2].Boolean()) << path.m_szPath;
            continue;
        }
        EXPECT_TRUE(got[0].m_pValue && got[0].m_pValue->IsObject()) << path.m_szPath;
        ASSERT_TRUE(got[1].m_pValue && got[1].m_pValue->IsString()) << path.m_szPath;
        EXPECT_STREQ(got[1].m_pValue->ToString(), path.m_szContent);
        EXPECT_TRUE(got[2].Boolean()) << path.m_szPath;
    }
    EXPECT_FALSE(Contains(log, "rror")) << log;
}

// Symbolic links inside a resource may point anywhere inside it and nowhere else, for reading,
// writing and publishing; a resource folder that is itself a link keeps working. Run with the
// kernel's resolution and with the component walk used where the kernel refuses it.
TEST_F(ResourceFixture, SymbolicLinksDoNotLeadOutOfAResource)
{
    namespace fs = std::filesystem;
    m_Folder.Write("outside/secret.txt", "secret");
    m_Folder.Write("checkout/meta.xml", "<meta><file src='pic.png' type='client'/></meta>");
    m_Folder.Write("checkout/pic.png", "picture");
    fs::create_directories(m_Folder / "resources");
    fs::create_directory_symlink(m_Folder / "checkout", m_Folder / "resources/linked");
    WriteResource("jail", EMPTY_META, {{"a.txt", "A"}, {"real/b.txt", "B"}});
    fs::create_symlink("../../outside/secret.txt", m_Folder / "resources/jail/escape.txt");
    fs::create_directory_symlink(m_Folder / "outside", m_Folder / "resources/jail/abs");
    fs::create_directory_symlink("/etc", m_Folder / "resources/jail/etc");
    fs::create_symlink("a.txt", m_Folder / "resources/jail/inner.txt");
    m_Folder.Write("resources/leak/meta.xml", "<meta><file src='pic.png' type='client'/></meta>");
    fs::create_symlink(m_Folder / "outside/secret.txt", m_Folder / "resources/leak/pic.png");

    for (bool bKernel : {true, false})
    {
        ConfinedFiles::UseKernelResolution(bKernel);
        ASSERT_TRUE(m_pManager->RefreshResources(false));
        CResource* pJail = Find("jail");
        ASSERT_NE(pJail, nullptr);
        auto read = [](Stream* pStream) {
            Strong<Stream> p = Strong<Stream>::Adopt(pStream);
            return p ? ReadAll(p.Get()) : std::string("<null>");
        };
        EXPECT_EQ(read(pJail->OpenFile("a.txt", false)), "A");
        EXPECT_EQ(read(pJail->OpenFile("real/b.txt", false)), "B");
        // A link that stays inside is followed where the kernel resolves paths for us.
        EXPECT_EQ(read(pJail->OpenFile("inner.txt", false)), bKernel ? "A" : "<null>");
        for (const char* szEscape : {"escape.txt", "abs/secret.txt", "etc/passwd", "etc/hostname"})
        {
            EXPECT_EQ(read(pJail->OpenFile(szEscape, false)), "<null>") << szEscape;
            EXPECT_EQ(read(pJail->OpenFile(szEscape, true)), "<null>") << szEscape;
            EXPECT_FALSE(pJail->FileExists(szEscape, true, true)) << szEscape;
            EXPECT_EQ(read(pJail->OpenFile((std::string("/resources/jail/") + szEscape).c_str(), false)), "<null>")
                << szEscape;
        }
        EXPECT_FALSE(pJail->FileExists("abs", true, true));
        EXPECT_FALSE(pJail->FileExists("etc", true, true));
        EXPECT_EQ(pJail->CreateFile("abs/planted.txt"), nullptr);
        EXPECT_EQ(pJail->CreateFile("abs/deeper/planted.txt"), nullptr);
        EXPECT_EQ(pJail->CreateFile("escape.txt"), nullptr);
        EXPECT_FALSE(fs::exists(m_Folder / "outside/planted.txt"));
        EXPECT_FALSE(fs::exists(m_Folder / "outside/deeper"));
        EXPECT_EQ(ReadAll(Strong<Stream>::Adopt(ConfinedFiles::Open(m_Folder / "outside", "secret.txt", false)).Get()),
            "secret");
        Strong<Stream> pCreated = Strong<Stream>::Adopt(pJail->CreateFile("made/new.txt"));
        EXPECT_NE(pCreated.Get(), nullptr);
        EXPECT_TRUE(fs::exists(m_Folder / "resources/jail/made/new.txt"));

        // The operator's link to a checkout elsewhere is the resource's folder.
        CResource* pLinked = Find("linked");
        ASSERT_NE(pLinked, nullptr);
        EXPECT_EQ(read(pLinked->OpenFile("pic.png", false)), "picture");
        EXPECT_EQ(read(pJail->OpenFile("/resources/linked/pic.png", false)), "picture");

        // A client file that links out is not published.
        EXPECT_EQ(Find("leak"), nullptr);
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(m_Folder / "htdocs", error))
        {
            if (entry.is_regular_file())
                EXPECT_NE(m_Folder.ReadText(fs::relative(entry.path(), m_Folder.Path())), "secret") << entry.path();
        }
    }
    ConfinedFiles::UseKernelResolution(true);
}
