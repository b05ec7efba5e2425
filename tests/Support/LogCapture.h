// A current context whose log file lives in a temporary folder, for tests that check the lines
// a component writes. Lines reach the file as they are written, so it can be read at any time.
#pragma once

#include <memory>
#include <string>

#include "TestFiles.h"
#include "Engine/Context.h"
#include "Engine/VirtualFileMgr.h"

class CLogCapture
{
public:
    CLogCapture() : m_pContext(std::make_unique<Corvane3D::Context>())
    {
        m_pContext->MakeCurrent();
        m_pContext->GetFileSystem()->Mount(new Corvane3D::CMountedPath((m_Folder.Path() + "/").c_str()));
        m_pContext->GetFileLog().SetTimestampFormat("");
        m_pContext->GetFileLog().Open("logs");
    }

    std::string Read() const { return m_Folder.ReadText("logs/ServerLog.log"); }
    size_t Count(const std::string& text) const
    {
        std::string log = Read();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

private:
    CTemporaryDirectory m_Folder;
    std::unique_ptr<Corvane3D::Context> m_pContext;
};
