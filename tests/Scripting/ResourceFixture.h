// A resource manager over a temporary server folder with the three fake engines registered,
// and the log captured from standard output (and echoed to standard error).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "TestFiles.h"
#include "Engine/Context.h"
#include "Engine/VirtualFileMgr.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/Resource.h"
#include "Scripting/ResourceMgr.h"

// Notes which resources finished starting and stopping.
class CRecordingResourceMgr : public Corvane3D::CResourceMgr
{
public:
    using CResourceMgr::CResourceMgr;
    void OnResourceStarted(Corvane3D::CResource* pResource) override
    {
        m_Changes.push_back(std::string("started ") + pResource->GetName());
    }
    void OnResourceStopped(Corvane3D::CResource* pResource) override
    {
        m_Changes.push_back(std::string("stopped ") + pResource->GetName());
    }

    std::vector<std::string> m_Changes;
};

inline std::string Script(const char* szLanguage, const char* szSource, const char* szType = "server")
{
    return std::string("<script src=\"") + szSource + "\" type=\"" + szType + "\" language=\"" + szLanguage + "\"/>";
}

class ResourceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Context.MakeCurrent();
        m_Context.GetFileSystem()->Mount(new Corvane3D::CMountedPath((m_Folder.Path() + "/").c_str()));
        m_Commands.SetUnhandledCommandHandler(new Corvane3D::CUnhandledCommandHandler());
        m_pManager = std::make_unique<CRecordingResourceMgr>(&m_Context, &m_Commands, true);
        m_pManager->RegisterCommands();
        Corvane3D::CScripting* pScripting = m_pManager->GetScripting();
        const std::pair<const char*, const char*> rgEngines[] = {
            {"Lua", "lua"}, {"SpiderMonkey", "javascript"}, {"Squirrel", "squirrel"}};
        for (const auto& [szEngine, szLanguage] : rgEngines)
            pScripting->AddVM(new FakeEngine::CFakeVM(pScripting, szEngine, &m_Journal, szLanguage));
        m_pLua = static_cast<FakeEngine::CFakeVM*>(pScripting->GetVM("Lua"));
        m_pSquirrel = static_cast<FakeEngine::CFakeVM*>(pScripting->GetVM("Squirrel"));
        m_pJS = static_cast<FakeEngine::CFakeVM*>(pScripting->GetVM("SpiderMonkey"));
        testing::internal::CaptureStdout();
    }

    void TearDown() override
    {
        m_pManager.reset();
        std::fputs(testing::internal::GetCapturedStdout().c_str(), stderr);
    }

    // Everything logged since the last call (colour escapes and all).
    std::string Output()
    {
        // Echoed to standard error, so failure messages printed meanwhile are not lost.
        std::string text = testing::internal::GetCapturedStdout();
        std::fputs(text.c_str(), stderr);
        testing::internal::CaptureStdout();
        return text;
    }

    // A folder resource with a manifest and files (name relative to the resource folder).
    void WriteResource(const std::string& path, const std::string& meta,
        const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        m_Folder.Write("resources/" + path + "/meta.xml", meta);
        for (const auto& file : files)
            m_Folder.Write("resources/" + path + "/" + file.first, file.second);
    }

    // A started resource whose one Lua script runs body.
    Corvane3D::CResource* StartWith(const char* szName, std::function<void()> body)
    {
        std::string key = std::string("script of ") + szName;
        m_pLua->SetScript(key, [body](FakeEngine::CFakeEnvironment*) {
            body();
            return true;
        });
        WriteResource(szName, std::string("<meta>") + Script("lua", "s.lua") + "</meta>", {{"s.lua", key}});
        m_pManager->RefreshResources(false);
        Corvane3D::CResource* pResource = Find(szName);
        EXPECT_TRUE(pResource && pResource->Start());
        return pResource;
    }

    Corvane3D::CResource* Find(const char* szName) { return m_pManager->FindResourceByName(szName); }
    bool Console(const char* szLine) { return m_Commands.ConsoleCommand(szLine, true); }

    CTemporaryDirectory m_Folder;
    Corvane3D::Context m_Context;
    Corvane3D::CCommandHandlers m_Commands;
    std::vector<std::string> m_Journal;
    std::unique_ptr<CRecordingResourceMgr> m_pManager;
    FakeEngine::CFakeVM* m_pLua = nullptr;
    FakeEngine::CFakeVM* m_pSquirrel = nullptr;
    FakeEngine::CFakeVM* m_pJS = nullptr;
};
