// Small file helpers shared by tests: a temporary directory and reading a whole stream.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Engine/Stream.h"
#include "Engine/VirtualFileMgr.h"

// A fresh directory under /tmp, removed with everything in it on destruction.
class CTemporaryDirectory
{
public:
    CTemporaryDirectory()
    {
        char szTemplate[] = "/tmp/tarvictest.XXXXXX";
        const char* szPath = mkdtemp(szTemplate);
        m_Path = szPath ? szPath : "";
    }
    ~CTemporaryDirectory()
    {
        std::error_code error;
        if (!m_Path.empty())
            std::filesystem::remove_all(m_Path, error);
    }
    CTemporaryDirectory(const CTemporaryDirectory&) = delete;
    CTemporaryDirectory& operator=(const CTemporaryDirectory&) = delete;

    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& relative) const { return m_Path + "/" + relative; }

    void Write(const std::string& relative, const std::string& text) const
    {
        std::filesystem::create_directories(std::filesystem::path(*this / relative).parent_path());
        std::ofstream(*this / relative, std::ios::binary) << text;
    }
    std::string ReadText(const std::string& relative) const
    {
        std::ifstream file(*this / relative, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::string m_Path;
};

// Everything from the stream's position to its end.
inline std::string ReadAll(Corvane3D::Stream* pStream)
{
    std::string text;
    char buffer[256];
    size_t count;
    while ((count = pStream->Read(buffer, sizeof(buffer))) > 0)
        text.append(buffer, count);
    return text;
}

// A file's contents through a file tree, or "<null>" when it does not open.
inline std::string Contents(Corvane3D::CVirtualFileMgr& manager, const char* szPath)
{
    auto pStream = Corvane3D::Strong<Corvane3D::Stream>::Adopt(manager.Open(szPath, false));
    return pStream ? ReadAll(pStream.Get()) : "<null>";
}
