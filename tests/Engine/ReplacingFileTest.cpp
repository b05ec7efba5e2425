// A file replaced while someone reads it: the reader keeps the old contents whole, later
// readers see the new ones, and an unfinished replacement leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestFiles.h"
#include "Engine/ReplacingFile.h"

using namespace Corvane3D;

TEST(ReplacingFile, ReadersSeeTheOldFileOrTheNewOneNeverAMixture)
{
    CTemporaryDirectory folder;
    folder.Write("htdocs/a/file", std::string(1000, 'o'));
    std::ifstream reader(folder / "htdocs/a/file", std::ios::binary);
    char first[10] = {};
    reader.read(first, sizeof(first));

    CReplacingFile replacement(folder / "htdocs/a/file");
    ASSERT_TRUE(replacement.IsOpen());
    ASSERT_TRUE(replacement.Write(std::string(2000, 'n').data(), 2000));
    EXPECT_EQ(folder.ReadText("htdocs/a/file"), std::string(1000, 'o')); // not yet in place
    ASSERT_TRUE(replacement.Commit());

    std::string rest((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string(first, sizeof(first)) + rest, std::string(1000, 'o'));
    EXPECT_EQ(folder.ReadText("htdocs/a/file"), std::string(2000, 'n'));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "htdocs/a"),
                  std::filesystem::directory_iterator()), 1);
}

TEST(ReplacingFile, AnUnfinishedReplacementLeavesTheTargetAndNoTemporaryFile)
{
    CTemporaryDirectory folder;
    folder.Write("old", "kept");
    {
        CReplacingFile replacement(folder / "old");
        ASSERT_TRUE(replacement.Write("lost", 4));
    }
    EXPECT_EQ(folder.ReadText("old"), "kept");
    // Parent folders are made on the way.
    CReplacingFile fresh(folder / "new/deep/file");
    ASSERT_TRUE(fresh.Write("x", 1));
    ASSERT_TRUE(fresh.Commit());
    EXPECT_EQ(folder.ReadText("new/deep/file"), "x");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()), 2);
}
