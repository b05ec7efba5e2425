// The union root, the host-directory mount and the host helpers, on temporary host folders.
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Engine/Object.h"
#include "Engine/Stream.h"
#include "Engine/VirtualFileMgr.h"

using namespace Corvane3D;
namespace fs = std::filesystem;

namespace {

struct tSeen
{
    std::string directory;
    std::string name;
    bool bFile;
    bool bDirectory;
};

struct tListing
{
    std::vector<tSeen> entries;
    int stopAt = -1; // the callback refuses the entry with this index
    const tSeen* Find(const std::string& name) const
    {
        for (const auto& entry : entries)
        {
            if (entry.name == name)
                return &entry;
        }
        return nullptr;
    }
};

bool Collect(const CFileMgr::tDirectoryEntry& entry, void* pUserData)
{
    auto* pListing = static_cast<tListing*>(pUserData);
    if (static_cast<int>(pListing->entries.size()) == pListing->stopAt)
        return false;
    pListing->entries.push_back({entry.m_szDirectory, entry.m_szName, entry.m_bFile, entry.m_bDirectory});
    return true;
}

// A tree that serves fixed entries, for the root's dispatch without touching the disk.
class CFixedTree : public CVirtualFileMgr
{
public:
    explicit CFixedTree(std::vector<tSeen> entries) : m_Entries(std::move(entries)) {}

    Stream* Open(const char* szPath, bool bWrite) override
    {
        m_Asked.push_back(szPath);
        return nullptr;
    }
    Stream* Create(const char* szPath) override
    {
        m_Asked.push_back(szPath);
        return nullptr;
    }
    bool Exists(const char* szPath, bool bFiles, bool bDirectories) override
    {
        m_Asked.push_back(szPath);
        return false;
    }
    bool Enumerate(const char* szPath, EnumerateCallback pfnCallback, void* pUserData) override
    {
        m_Asked.push_back(szPath);
        for (const auto& seen : m_Entries)
        {
            CFileMgr::tDirectoryEntry entry{"elsewhere", seen.name.c_str(), seen.bFile, seen.bDirectory};
            if (!pfnCallback(entry, pUserData))
                return false;
        }
        return true;
    }

    std::vector<std::string> m_Asked;

private:
    std::vector<tSeen> m_Entries;
};

TEST(FileMgrTest, ExistsFollowsTheAcceptFlags)
{
    CTemporaryDirectory dir;
    dir.Write("file.txt", "x");
    fs::create_symlink(dir / "file.txt", dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");

    struct
    {
        std::string path;
        bool bFiles;
        bool bDirectories;
        bool bExpected;
    } cases[] = {
        {dir / "file.txt", true, false, true},  {dir / "file.txt", false, true, false},
        {dir.Path(), false, true, true},        {dir.Path(), true, false, false},
        {dir / "link", true, false, true},      {dir / "dangling", true, true, false},
        {dir / "missing", true, true, false},   {"/dev/null", true, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFileMgr::Exists(c.path.c_str(), c.bFiles, c.bDirectories), c.bExpected) << c.path;
}

TEST(FileMgrTest, MakeDirectory)
{
    CTemporaryDirectory dir;
    EXPECT_TRUE(CFileMgr::MakeDirectory((dir / "new").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "new"));
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(dir / "new").permissions() & fs::perms::all, fs::perms(0755 & ~mask));
    EXPECT_TRUE(CFileMgr::MakeDirectory((dir / "new").c_str()));
    EXPECT_FALSE(CFileMgr::MakeDirectory((dir / "no/parent").c_str()));
}

TEST(FileMgrTest, CreateMakesParentsAndTruncates)
{
    CTemporaryDirectory dir;
    auto pStream = Strong<Stream>::Adopt(CFileMgr::Create((dir / "logs/a/b.txt").c_str()));
    ASSERT_TRUE(pStream);
    EXPECT_EQ(pStream->Write("hello", 5), 5u);
    ASSERT_TRUE(pStream->Seek(0, 0));
    EXPECT_EQ(ReadAll(pStream.Get()), "hello");
    pStream.Reset();
    EXPECT_EQ(dir.ReadText("logs/a/b.txt"), "hello");

    pStream = Strong<Stream>::Adopt(CFileMgr::Create((dir / "logs/a/b.txt").c_str()));
    ASSERT_TRUE(pStream);
    pStream.Reset();
    EXPECT_EQ(dir.ReadText("logs/a/b.txt"), "");

    dir.Write("blocker", "file");
    EXPECT_EQ(CFileMgr::Create((dir / "blocker/x.txt").c_str()), nullptr);
}

TEST(MountedPathTest, FormsHostPaths)
{
    struct
    {
        const char* szDirectory;
        const char* szPath;
        const char* szExpected;
    } cases[] = {
        {"/srv/game/", "/resources", "/srv/game/resources"},
        {"/srv/game/", "resources", "/srv/game/resources"},
        {"/srv/game", "/resources", "/srv/game/resources"},
        {"C:\\game\\", "x.txt", "C:\\game\\x.txt"},
        {"/srv/game/", "/", "/srv/game/"},
        {"/srv/game/", "", "/srv/game/"},
        {"/srv/game/", "//a/../b", "/srv/game//a/../b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMountedPath(c.szDirectory).GetHostPath(c.szPath), c.szExpected) << c.szPath;
}

// A path that climbs above the mount's root with ".." finds nothing and creates nothing, on a
// mount alone and through the root; ".." inside the tree and names merely starting with
// dots pass as before.
TEST(MountedPathTest, RefusesPathsClimbingAboveTheRoot)
{
    CTemporaryDirectory outer;
    outer.Write("secret.txt", "outside");
    outer.Write("game/a/x.txt", "inside");
    outer.Write("game/..name", "dots");
    std::string root = outer / "game/";
    CFileSystem files;
    files.Mount(new CMountedPath(root.c_str()));
    CMountedPath mount(root.c_str());

    struct
    {
        const char* szPath;
        const char* szExpected; // null: refused
    } cases[] = {
        {"../secret.txt", nullptr},
        {"/../secret.txt", nullptr},
        {"a/../../secret.txt", nullptr},
        {"a/./../../secret.txt", nullptr},
        {"//a//..//..//secret.txt", nullptr},
        {"a/../a/x.txt", "inside"},
        {"/a/./x.txt", "inside"},
        {"..name", "dots"},
    };
    for (const auto& c : cases)
    {
        for (CVirtualFileMgr* pTree : {static_cast<CVirtualFileMgr*>(&files), static_cast<CVirtualFileMgr*>(&mount)})
        {
            auto pStream = Strong<Stream>::Adopt(pTree->Open(c.szPath, false));
            EXPECT_EQ(static_cast<bool>(pStream), c.szExpected != nullptr) << c.szPath;
            if (c.szExpected)
            {
                EXPECT_EQ(Contents(*pTree, c.szPath), c.szExpected) << c.szPath;
            }
            EXPECT_EQ(pTree->Exists(c.szPath, true, true), c.szExpected != nullptr) << c.szPath;
        }
    }
    EXPECT_EQ(files.Create("../created.txt"), nullptr);
    EXPECT_EQ(mount.Create("a/../../created.txt"), nullptr);
    EXPECT_FALSE(fs::exists(outer / "created.txt"));
    tListing listing;
    EXPECT_TRUE(files.Enumerate("/..", Collect, &listing));
    EXPECT_TRUE(mount.Enumerate("..", Collect, &listing));
    EXPECT_TRUE(listing.entries.empty());
}

TEST(MountedPathTest, OpensExistingFilesOnly)
{
    CTemporaryDirectory dir;
    dir.Write("resources/x.txt", "abcdef");
    CMountedPath mount((dir.Path() + "/").c_str());

    EXPECT_EQ(Contents(mount, "resources/x.txt"), "abcdef");
    EXPECT_EQ(Contents(mount, "/resources/x.txt"), "abcdef");
    EXPECT_EQ(mount.Open("/missing.txt", false), nullptr);
    EXPECT_EQ(mount.Open("/missing.txt", true), nullptr);
    EXPECT_FALSE(fs::exists(dir / "missing.txt"));

    // Writing in place keeps the rest of the file.
    auto pStream = Strong<Stream>::Adopt(mount.Open("/resources/x.txt", true));
    ASSERT_TRUE(pStream);
    EXPECT_EQ(pStream->Write("XY", 2), 2u);
    pStream.Reset();
    EXPECT_EQ(dir.ReadText("resources/x.txt"), "XYcdef");
}

TEST(MountedPathTest, Enumerates)
{
    CTemporaryDirectory dir;
    dir.Write("sub/a.txt", "a");
    fs::create_directory(dir / "sub/inner");
    fs::create_symlink(dir / "sub/a.txt", dir / "sub/link");
    fs::create_symlink(dir / "nowhere", dir / "sub/dangling");
    mkfifo((dir / "sub/fifo").c_str(), 0600);
    CMountedPath mount(dir.Path().c_str());

    tListing listing;
    EXPECT_TRUE(mount.Enumerate("/sub", Collect, &listing));
    ASSERT_EQ(listing.entries.size(), 4u);
    EXPECT_EQ(listing.entries[0].directory, dir / "sub");
    struct
    {
        const char* szName;
        bool bFile;
        bool bDirectory;
    } expected[] = {{"a.txt", true, false}, {"inner", false, true}, {"link", true, false}, {"fifo", false, false}};
    for (const auto& e : expected)
    {
        const tSeen* pSeen = listing.Find(e.szName);
        ASSERT_NE(pSeen, nullptr) << e.szName;
        EXPECT_EQ(pSeen->bFile, e.bFile) << e.szName;
        EXPECT_EQ(pSeen->bDirectory, e.bDirectory) << e.szName;
    }

    tListing missing;
    EXPECT_TRUE(mount.Enumerate("/nothing", Collect, &missing));
    EXPECT_TRUE(missing.entries.empty());

    tListing stopped;
    stopped.stopAt = 1;
    EXPECT_FALSE(mount.Enumerate("sub", Collect, &stopped));
    EXPECT_EQ(stopped.entries.size(), 1u);
}

TEST(FileSystemTest, NothingMountedFindsNothing)
{
    CFileSystem root;
    tListing listing;
    EXPECT_EQ(root.Open("/a", false), nullptr);
    EXPECT_EQ(root.Create("/a"), nullptr);
    EXPECT_FALSE(root.Exists("/", true, true));
    EXPECT_TRUE(root.Enumerate("/", Collect, &listing));
    EXPECT_TRUE(listing.entries.empty());
    std::string path = "unchanged";
    EXPECT_FALSE(root.ResolvePath(path));
}

TEST(FileSystemTest, AsksEveryMountWithTheAbsolutePath)
{
    CFileSystem root;
    auto* pFirst = new CFixedTree({});
    auto* pSecond = new CFixedTree({});
    root.Mount(pFirst);
    root.Mount(pSecond);

    tListing listing;
    EXPECT_EQ(root.Open("a/b", false), nullptr);
    EXPECT_EQ(root.Create("/c"), nullptr);
    EXPECT_FALSE(root.Exists("", true, true));
    EXPECT_TRUE(root.Enumerate("d", Collect, &listing));
    std::vector<std::string> expected = {"/a/b", "/c", "/", "/d"};
    EXPECT_EQ(pFirst->m_Asked, expected);
    EXPECT_EQ(pSecond->m_Asked, expected);
}

TEST(FileSystemTest, EarlierMountsWin)
{
    CTemporaryDirectory first;
    CTemporaryDirectory second;
    first.Write("shared.txt", "first");
    second.Write("shared.txt", "second");
    second.Write("only/second.txt", "2");
    CFileSystem root;
    root.Mount(new CMountedPath((first.Path() + "/").c_str()));
    root.Mount(new CMountedPath((second.Path() + "/").c_str()));

    EXPECT_EQ(Contents(root, "/shared.txt"), "first");
    EXPECT_EQ(Contents(root, "shared.txt"), "first");
    EXPECT_EQ(Contents(root, "only/second.txt"), "2");
    EXPECT_TRUE(root.Exists("/only", false, true));
    EXPECT_FALSE(root.Exists("/only", true, false));

    fs::remove(first / "shared.txt");
    EXPECT_EQ(Contents(root, "/shared.txt"), "second");

    // Writes land in the first mount that takes them.
    auto pStream = Strong<Stream>::Adopt(root.Create("/logs/a/b.txt"));
    ASSERT_TRUE(pStream);
    pStream.Reset();
    EXPECT_TRUE(fs::is_regular_file(first / "logs/a/b.txt"));
    EXPECT_FALSE(fs::exists(second / "logs"));
}

TEST(FileSystemTest, MergesListingsWithoutDuplicates)
{
    CTemporaryDirectory host;
    host.Write("GTAInterface", "a file here");
    host.Write("host.txt", "h");
    CFileSystem root;
    root.Mount(new CMountedPath(host.Path().c_str()));
    root.Mount(new CFixedTree({{"", "GTAInterface", false, true}, {"", "built.conf", true, false},
                               {"", "host.txt", true, false}}));

    tListing listing;
    EXPECT_TRUE(root.Enumerate("", Collect, &listing));
    ASSERT_EQ(listing.entries.size(), 3u);
    for (const auto& entry : listing.entries)
        EXPECT_EQ(entry.directory, "/");
    // Host entries come first; the archive adds only names not yet reported.
    EXPECT_EQ(listing.entries[2].name, "built.conf");
    const tSeen* pShared = listing.Find("GTAInterface");
    ASSERT_NE(pShared, nullptr);
    EXPECT_TRUE(pShared->bFile);
    EXPECT_FALSE(pShared->bDirectory);
}

TEST(FileSystemTest, StoppingEndsTheWholeListing)
{
    CFileSystem root;
    root.Mount(new CFixedTree({{"", "a", true, false}, {"", "b", true, false}}));
    root.Mount(new CFixedTree({{"", "a", true, false}, {"", "c", true, false}}));

    for (int stopAt = 0; stopAt < 3; ++stopAt)
    {
        tListing listing;
        listing.stopAt = stopAt;
        EXPECT_FALSE(root.Enumerate("/", Collect, &listing)) << stopAt;
        EXPECT_EQ(listing.entries.size(), static_cast<size_t>(stopAt)) << stopAt;
    }
    tListing all;
    EXPECT_TRUE(root.Enumerate("/", Collect, &all));
    EXPECT_EQ(all.entries.size(), 3u);
}

TEST(FileSystemTest, ResolvesTheFirstExistingHostDirectory)
{
    CTemporaryDirectory dir;
    CFileSystem root;
    root.Mount(new CFixedTree({}));
    root.Mount(new CMountedPath((dir / "missing/").c_str()));
    root.Mount(new CMountedPath((dir.Path() + "/").c_str()));

    std::string path;
    ASSERT_TRUE(root.ResolvePath(path));
    EXPECT_EQ(path, dir.Path() + "//");

    char szSmall[8];
    ASSERT_TRUE(root.ResolvePath(szSmall, sizeof(szSmall)));
    EXPECT_EQ(std::string(szSmall), path.substr(0, 7));
}

} // namespace
