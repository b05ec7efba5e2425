// A host with the Squirrel bridge and the test interface, a file log in a temporary folder,
// and helpers that run script text in environments and read the log back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SquirrelTestApi.h"
#include "TestFiles.h"
#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/VirtualFileMgr.h"
#include "SquirrelScripting/SquirrelScripting.h"

class SquirrelFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pContext = std::make_unique<Corvane3D::Context>();
        m_pContext->MakeCurrent();
        m_pContext->GetFileSystem()->Mount(new Corvane3D::CMountedPath((m_Folder.Path() + "/").c_str()));
        m_pContext->GetFileLog().SetTimestampFormat("");
        ASSERT_TRUE(m_pContext->GetFileLog().Open("logs"));
        m_pScripting = std::make_unique<Corvane3D::CScripting>();
        m_Api.Register(m_pScripting.get());
        m_pScripting->GetDefines().Define("UNSIGNED_MAX", uint32_t(0xFFFFFFFF));
        m_pScripting->GetDefines().Define("SIGNED_MINUS", int32_t(-1));
        m_pVM = Corvane3D::CreateSquirrelScripting(m_pScripting.get());
        ASSERT_NE(m_pVM, nullptr);
        ASSERT_TRUE(m_pScripting->AddVM(m_pVM));
        ASSERT_TRUE(m_pScripting->DefineClasses());
        m_pEnvironment = m_pVM->CreateEnvironment("res");
        ASSERT_NE(m_pEnvironment, nullptr);
    }

    void TearDown() override
    {
        if (m_pEnvironment)
            m_pEnvironment->Destroy();
        m_Api.m_pKept.Reset();
        m_Api.m_pHeld.Reset();
        m_pScripting.reset();
        m_Api.m_pSingleton.Reset();
        m_pContext.reset();
    }

    bool Run(const std::string& code, const char* szFile = "test.nut", Corvane3D::CScriptEnvironment* pEnvironment = nullptr)
    {
        std::string copy = code;
        Corvane3D::Strong<Corvane3D::CMemoryStream> pStream = Corvane3D::Strong<Corvane3D::CMemoryStream>::Adopt(
            new Corvane3D::CMemoryStream(nullptr, copy.data(), copy.size(), Corvane3D::CMemoryStream::ACCESS_READ));
        return (pEnvironment ? pEnvironment : m_pEnvironment)->DoFile(pStream.Get(), szFile);
    }

    // Every log line so far, with its level prefix ("[INFO]    text").
    std::vector<std::string> LogLines() const
    {
        fflush(nullptr); // the file log is a buffered C stream
        std::string text = m_Folder.ReadText("logs/ServerLog.log");
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    bool Logged(const std::string& line) const
    {
        for (const std::string& logged : LogLines())
        {
            if (logged == line)
                return true;
        }
        return false;
    }

    size_t CountLogged(const std::string& part) const
    {
        size_t count = 0;
        for (const std::string& logged : LogLines())
            count += logged.find(part) != std::string::npos;
        return count;
    }

    CTemporaryDirectory m_Folder;
    std::unique_ptr<Corvane3D::Context> m_pContext;
    std::unique_ptr<Corvane3D::CScripting> m_pScripting;
    SquirrelTest::tTestApi m_Api;
    Corvane3D::CScriptingVM* m_pVM = nullptr;
    Corvane3D::CScriptEnvironment* m_pEnvironment = nullptr;
};
