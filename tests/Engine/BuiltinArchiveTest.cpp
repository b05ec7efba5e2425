// The archive packed into the program image, alone and behind a host directory in the root.
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Engine/BuiltinArchive.h"
#include "Engine/Object.h"
#include "Engine/Stream.h"
#include "Engine/VirtualFileMgr.h"

using namespace Corvane3D;
namespace fs = std::filesystem;

namespace {

bool FirstFile(const CFileMgr::tDirectoryEntry& entry, void* pUserData)
{
    if (!entry.m_bFile)
        return true;
    *static_cast<std::string*>(pUserData) = entry.m_szName;
    return false;
}

// The name of some file of the built-in GTAInterface folder, whatever the folder holds today.
std::string FindBuiltinFile(CVirtualFileMgr& archive)
{
    std::string name;
    archive.Enumerate("/GTAInterface", FirstFile, &name);
    return name.empty() ? name : "/GTAInterface/" + name;
}

TEST(BuiltinArchiveTest, ReadsWithTheGameHeadersFolder)
{
    std::unique_ptr<CTARArchive> pArchive(OpenBuiltinArchive());
    ASSERT_TRUE(pArchive);
    EXPECT_TRUE(pArchive->Exists("/GTAInterface", false, true));
    EXPECT_FALSE(pArchive->Exists("/GTAInterface", true, false));
    std::string file = FindBuiltinFile(*pArchive);
    ASSERT_FALSE(file.empty());
    EXPECT_NE(Contents(*pArchive, file.c_str()), "<null>");
    EXPECT_EQ(pArchive->Open(file.c_str(), true), nullptr);
}

TEST(BuiltinArchiveTest, HostFilesHideBuiltinOnes)
{
    CTemporaryDirectory host;
    ASSERT_FALSE(host.Path().empty());
    CFileSystem root;
    root.Mount(new CMountedPath((host.Path() + "/").c_str()));
    CTARArchive* pArchive = OpenBuiltinArchive();
    ASSERT_NE(pArchive, nullptr);
    root.Mount(pArchive);

    std::string file = FindBuiltinFile(*pArchive);
    ASSERT_FALSE(file.empty());
    std::string builtin = Contents(*pArchive, file.c_str());

    // The folder exists only in the archive, and a built-in file cannot be opened for writing.
    EXPECT_TRUE(root.Exists("/GTAInterface", false, true));
    EXPECT_EQ(root.Open(file.c_str(), true), nullptr);
    EXPECT_EQ(Contents(root, file.c_str()), builtin);

    std::string hostFile = host.Path() + file;
    fs::create_directories(fs::path(hostFile).parent_path());
    std::ofstream(hostFile, std::ios::binary) << "from the host";
    EXPECT_EQ(Contents(root, file.c_str()), "from the host");
    EXPECT_EQ(Contents(root, file.c_str() + 1), "from the host");

    fs::remove(hostFile);
    EXPECT_EQ(Contents(root, file.c_str()), builtin);
}

} // namespace
