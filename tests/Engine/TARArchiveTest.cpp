// Tar archives built byte by byte in the tests: header fields, checksums in both sums, the
// name tree, and hostile inputs that must end the read cleanly.
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Engine/MemoryStream.h"
#include "Engine/TARArchive.h"
#include "Engine/UnlimitedStream.h"

using namespace Corvane3D;

namespace {

using tBlock = std::array<uint8_t, 512>;

void PutText(tBlock& block, size_t offset, const std::string& text)
{
    // Copies the text without a terminator. The block starts zeroed, so shorter fields end in
    // NULs. Callers cut names to their field width first.
    std::memcpy(block.data() + offset, text.data(), text.size());
}

// Writes the checksum as six octal digits, NUL, space: the sum of the header with the
// checksum field counted as spaces, its bytes taken as unsigned or as signed.
void SetChecksum(tBlock& block, bool bSigned = false)
{
    // The 8-byte checksum field at offset 148 is filled with spaces before summing. The sum covers
    // every byte of the block, including unused ones.
    std::memset(block.data() + 148, ' ', 8);
    long sum = 0;
    for (uint8_t byte : block)
        sum += bSigned ? static_cast<int8_t>(byte) : byte;
    char field[8];
    std::snprintf(field, sizeof(field), "%06lo", sum);
    // Copies six digits and the NUL that snprintf put at index 6. The eighth byte keeps its space
    // from the memset.
    std::memcpy(block.data() + 148, field, 7);
}

// An empty size leaves the size field all NUL. The default magic is the POSIX one with its version
// digits, and the prefix is read only under that magic.
struct tHeaderFields
{
    std::string name;
    std::string size = "";
    char type = '0';
    std::string prefix;
    std::string magic = std::string("ustar\0" "00", 8);
};

tBlock MakeHeader(const tHeaderFields& fields)
{
    tBlock block{};
    // Fields sit at their standard ustar offsets: name, mode, owner ids, size, mtime, type flag,
    // magic and prefix.
    PutText(block, 0, fields.name.substr(0, 100));
    PutText(block, 100, "0100777");
    PutText(block, 108, "0000000");
    PutText(block, 116, "0000000");
    PutText(block, 124, fields.size);
    PutText(block, 136, "00000000000");
    block[156] = static_cast<uint8_t>(fields.type);
    PutText(block, 257, fields.magic);
    PutText(block, 345, fields.prefix.substr(0, 155));
    // The checksum is written last because it covers every other byte of the header.
    SetChecksum(block);
    return block;
}

std::string OctalSize(size_t size)
{
    char field[12];
    // Eleven octal digits plus a NUL fill the 12-byte size field; for example, 700 becomes
    // 00000001274.
    std::snprintf(field, sizeof(field), "%011zo", size);
    return field;
}

class CTarBuilder
{
public:
    CTarBuilder& Block(const tBlock& block)
    {
        m_Bytes.insert(m_Bytes.end(), block.begin(), block.end());
        return *this;
    }
    // The data padded to a whole block.
    CTarBuilder& Data(const std::string& data)
    {
        m_Bytes.insert(m_Bytes.end(), data.begin(), data.end());
        // Rounds the whole buffer up to a multiple of 512. For example, a 512-byte header plus 700
        // bytes of data becomes 1536. This pads the data correctly only because everything before
        // it is already block aligned.
        m_Bytes.resize((m_Bytes.size() + 511) / 512 * 512, 0);
        return *this;
    }
    CTarBuilder& File(const std::string& name, const std::string& data, char type = '0')
    {
        tHeaderFields fields;
        fields.name = name;
        fields.size = OctalSize(data.size());
        fields.type = type;
        return Block(MakeHeader(fields)).Data(data);
    }
    CTarBuilder& End(int iBlocks = 2)
    {
        // The archive ends with zero blocks, two by default. Tests pass fewer to see a short
        // ending handled.
        m_Bytes.resize(m_Bytes.size() + 512 * static_cast<size_t>(iBlocks), 0);
        return *this;
    }
    // Returns the builder's own vector; callers copy it before the builder goes away.
    std::vector<uint8_t>& Bytes() { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};

struct tListing
{
    std::string directory;
    std::set<std::string> files;
    std::set<std::string> directories;
    int calls = 0;
    // The default of -1 never equals a call count, so enumeration runs to the end.
    int stopAfter = -1;
};

bool Collect(const CFileMgr::tDirectoryEntry& entry, void* pUserData)
{
    auto* pListing = static_cast<tListing*>(pUserData);
    pListing->directory = entry.m_szDirectory;
    (entry.m_bDirectory ? pListing->directories : pListing->files).insert(entry.m_szName);
    // Returns false once the call count reaches stopAfter, which ends the enumeration.
    return ++pListing->calls != pListing->stopAfter;
}

class TARArchiveTest : public testing::Test
{
protected:
    // Reads the bytes the archive under test keeps pointing into.
    bool Read(const std::vector<uint8_t>& bytes)
    {
        // Each call overwrites m_Bytes, so any earlier archive contents are replaced together with
        // the bytes under them.
        m_Bytes = bytes;
        // Adopt takes over the stream's initial reference, which is dropped when this function
        // returns.
        auto pStream = Strong<Stream>::Adopt(
            new CMemoryStream(nullptr, m_Bytes.data(), m_Bytes.size(), CMemoryStream::ACCESS_READ));
        return m_Archive.Read(pStream.Get());
    }

    std::string Contents(const char* szPath)
    {
        auto pStream = Strong<Stream>::Adopt(m_Archive.Open(szPath, false));
        // A missing or unopenable member becomes the text "<null>", so every lookup can be
        // compared as a string.
        return pStream ? ReadAll(pStream.Get()) : "<null>";
    }

    std::vector<uint8_t> m_Bytes;
    CTARArchive m_Archive;
};

TEST_F(TARArchiveTest, ServesMembersAndTheirDirectories)
{
    ASSERT_TRUE(Read(CTarBuilder()
                         .File("GTAInterface/GTASAEnums.h", "enum { A };")
                         .File("vehiclecolours.conf", std::string(700, 'c'))
                         .File("a/b/c/deep.txt", "")
                         .End()
                         .Bytes()));

    // The leading slash is optional, and lookups are case sensitive. A directory cannot be opened,
    // and a file cannot be used as a directory.
    EXPECT_EQ(Contents("/GTAInterface/GTASAEnums.h"), "enum { A };");
    EXPECT_EQ(Contents("GTAInterface/GTASAEnums.h"), "enum { A };");
    EXPECT_EQ(Contents("/vehiclecolours.conf"), std::string(700, 'c'));
    EXPECT_EQ(Contents("/a/b/c/deep.txt"), "");
    EXPECT_EQ(Contents("/GTAInterface"), "<null>");
    EXPECT_EQ(Contents("/gtainterface/GTASAEnums.h"), "<null>");
    EXPECT_EQ(Contents("/vehiclecolours.conf/x"), "<null>");

    struct
    {
        const char* szPath;
        bool bFiles;
        bool bDirectories;
        bool bExpected;
    } cases[] = {
        {"/GTAInterface", false, true, true},   {"/GTAInterface", true, false, false},
        {"/a/b", true, true, true},             {"/a/b/c/deep.txt", true, false, true},
        {"/a/b/c/deep.txt", false, true, false}, {"/A", true, true, false},
        {"/missing", true, true, false},        {"/", true, true, false},
        {"", true, true, false},                {"/vehiclecolours.conf/x", true, true, false},
    };
    // The two flags choose whether files, directories or both may match. The root and the empty
    // path never count as existing.
    for (const auto& c : cases)
        EXPECT_EQ(m_Archive.Exists(c.szPath, c.bFiles, c.bDirectories), c.bExpected) << c.szPath;
}

TEST_F(TARArchiveTest, IsReadOnly)
{
    ASSERT_TRUE(Read(CTarBuilder().File("x.txt", "x").End().Bytes()));
    for (const char* szPath : {"/x.txt", "x.txt", "/new.txt", "/"})
    {
        // The archive is read only: opening for writing and creating both fail, whether the member
        // exists, is new or is the root.
        EXPECT_EQ(m_Archive.Open(szPath, true), nullptr) << szPath;
        EXPECT_EQ(m_Archive.Create(szPath), nullptr) << szPath;
    }
}

TEST_F(TARArchiveTest, AcceptsUnsignedAndSignedChecksumsAndRejectsOthers)
{
    // Name bytes above 127 make the two sums differ.
    tHeaderFields fields;
    fields.name = "\xC3\xA9t\xC3\xA9.txt";
    fields.size = OctalSize(3);
    tBlock header = MakeHeader(fields);

    // Kind 0 uses the unsigned sum and kind 1 the signed sum; both are accepted. Kind 2 changes a
    // byte after the unsigned checksum was computed, so neither sum matches.
    for (int kind = 0; kind < 3; ++kind)
    {
        tBlock block = header;
        SetChecksum(block, kind == 1);
        if (kind == 2)
            block[300] = 'Z'; // unused bytes still count
        bool bRead = Read(CTarBuilder().Block(block).Data("abc").End().Bytes());
        EXPECT_EQ(bRead, kind != 2) << kind;
        // The name is looked up without a leading slash.
        EXPECT_EQ(m_Archive.Exists(fields.name.c_str(), true, false), kind != 2) << kind;
    }
}

TEST_F(TARArchiveTest, ChecksumMismatchAfterGoodMembersDropsEverything)
{
    tHeaderFields fields;
    fields.name = "bad.txt";
    fields.size = OctalSize(0);
    tBlock bad = MakeHeader(fields);
    // Changing a byte after MakeHeader computed the checksum makes this header fail. The whole
    // read then fails and the good member before it is discarded too.
    bad[0] = 'B';
    ASSERT_FALSE(Read(CTarBuilder().File("good.txt", "g").Block(bad).End().Bytes()));
    EXPECT_FALSE(m_Archive.Exists("/good.txt", true, true));
    EXPECT_EQ(m_Archive.GetHeaderCount(), 0);
    EXPECT_EQ(m_Archive.Open("/good.txt", false), nullptr);
}

TEST_F(TARArchiveTest, UsesThePrefixOnlyWithThePosixMagic)
{
    tHeaderFields posix;
    posix.name = "c.txt";
    posix.prefix = "a/b";
    posix.size = OctalSize(1);
    tHeaderFields gnu = posix;
    // The GNU magic is the word, two spaces and a NUL from the zeroed block. Under it the prefix
    // is ignored, so d.txt sits at the root.
    gnu.magic = "ustar  ";
    gnu.name = "d.txt";

    ASSERT_TRUE(Read(CTarBuilder().Block(MakeHeader(posix)).Data("p").Block(MakeHeader(gnu)).Data("g").End().Bytes()));
    EXPECT_EQ(Contents("/a/b/c.txt"), "p");
    EXPECT_EQ(Contents("/d.txt"), "g");
    EXPECT_FALSE(m_Archive.Exists("/a/b/d.txt", true, true));
}

TEST_F(TARArchiveTest, CutsFullNamesTo255Characters)
{
    tHeaderFields fields;
    // Both fields are filled with no NUL: a prefix of 155 characters and a name of 100 ending in
    // 'y'.
    fields.prefix = std::string(154, 'p') + "x";
    fields.name = std::string(99, 'n') + "y";
    fields.size = OctalSize(2);
    ASSERT_TRUE(Read(CTarBuilder().Block(MakeHeader(fields)).Data("ok").End().Bytes()));

    // Prefix (155) + "/" + name (100) is 256 characters: the last one goes.
    std::string expected = "/" + fields.prefix + "/" + std::string(99, 'n');
    ASSERT_EQ(m_Archive.GetHeaderCount(), 1);
    EXPECT_EQ(std::strlen(m_Archive.GetHeader(0)->m_szName), 255u);
    EXPECT_EQ(Contents(expected.c_str()), "ok");
}

TEST_F(TARArchiveTest, ServesTheFirstOfDuplicateMembers)
{
    // The first duplicate is served, and enumeration reports the name only once.
    ASSERT_TRUE(Read(CTarBuilder().File("dup.txt", "first").File("dup.txt", "second").End().Bytes()));
    EXPECT_EQ(Contents("/dup.txt"), "first");
    tListing listing;
    m_Archive.Enumerate("/", Collect, &listing);
    EXPECT_EQ(listing.calls, 1);
}

TEST_F(TARArchiveTest, KeepsNamesAsStored)
{
    ASSERT_TRUE(Read(CTarBuilder()
                         .File("./meta.xml", "<meta/>")
                         .File("x//y.txt", "y")
                         .File("../up.txt", "u")
                         .File("Case.txt", "upper")
                         .File("case.txt", "lower")
                         .End()
                         .Bytes()));

    // Names are matched exactly as stored, with no cleanup of "./", "//" or "..". Only the leading
    // slash may be added or left off.
    EXPECT_EQ(Contents("./meta.xml"), "<meta/>");
    EXPECT_EQ(Contents("/./meta.xml"), "<meta/>");
    EXPECT_EQ(Contents("meta.xml"), "<null>");
    EXPECT_EQ(Contents("/x//y.txt"), "y");
    EXPECT_EQ(Contents("/x/y.txt"), "<null>");
    EXPECT_EQ(Contents("/../up.txt"), "u");
    EXPECT_EQ(Contents("/Case.txt"), "upper");
    EXPECT_EQ(Contents("/case.txt"), "lower");
}

TEST_F(TARArchiveTest, DirectoriesAppearOnlyAboveFiles)
{
    // Type '5' marks a directory header and '2' a link.
    ASSERT_TRUE(Read(CTarBuilder()
                         .File("empty/", "", '5')
                         .File("full/", "", '5')
                         .File("full/f.txt", "f")
                         .File("link", "", '2')
                         .End()
                         .Bytes()));
    // A directory counts as existing only when some file lies below it, so an empty directory
    // entry does not exist and a link is not listed.
    EXPECT_FALSE(m_Archive.Exists("/empty", true, true));
    EXPECT_FALSE(m_Archive.Exists("/link", true, true));
    EXPECT_TRUE(m_Archive.Exists("/full", false, true));
    EXPECT_EQ(m_Archive.GetHeaderCount(), 3); // both directory headers are recorded, the link is not
}

TEST_F(TARArchiveTest, SkipsOtherTypesWithTheirData)
{
    // A long-name record whose data would read as a valid header if it were not skipped.
    tHeaderFields fake;
    fake.name = "fake.txt";
    fake.size = OctalSize(0);
    tBlock fakeHeader = MakeHeader(fake);
    // The payload is a complete, correctly checksummed header stored as the data of an 'L' record.
    // It is skipped by the record's size and never parsed.
    std::string payload(reinterpret_cast<const char*>(fakeHeader.data()), fakeHeader.size());

    ASSERT_TRUE(Read(CTarBuilder().File("././@LongLink", payload, 'L').File("real.txt", "r").End().Bytes()));
    EXPECT_FALSE(m_Archive.Exists("/fake.txt", true, true));
    EXPECT_EQ(Contents("/real.txt"), "r");
}

TEST_F(TARArchiveTest, AMemberBelowAFileIsLeftOut)
{
    // "a/b" would need "a" to be a directory, but "a" is a file, so "a/b" is dropped. Reading
    // continues with "c".
    ASSERT_TRUE(Read(CTarBuilder().File("a", "file").File("a/b", "below").File("c", "c").End().Bytes()));
    EXPECT_EQ(Contents("/a"), "file");
    EXPECT_FALSE(m_Archive.Exists("/a/b", true, true));
    EXPECT_EQ(Contents("/c"), "c");
}

TEST_F(TARArchiveTest, HandlesDeepPaths)
{
    std::string name;
    while (name.size() < 250)
        name += "d/";
    name += "f";
    tHeaderFields fields;
    // Slashes sit at odd indexes, so the last one at or before 154 is at 153. That gives a
    // 153-character prefix and a 97-character name, each fitting its field.
    size_t split = name.rfind('/', 154);
    fields.prefix = name.substr(0, split);
    fields.name = name.substr(split + 1);
    fields.size = OctalSize(1);
    ASSERT_EQ(fields.prefix + "/" + fields.name, name);
    ASSERT_TRUE(Read(CTarBuilder().Block(MakeHeader(fields)).Data("z").End().Bytes()));
    EXPECT_EQ(Contents(name.c_str()), "z");
}

TEST_F(TARArchiveTest, EndsCleanly)
{
    // The cases are one zero block, no end marker, a member hidden after a single zero block, and
    // 300 stray bytes too short for a header. Each must read successfully and keep a.txt.
    std::vector<uint8_t> one = CTarBuilder().File("a.txt", "a").End(1).Bytes();
    std::vector<uint8_t> none = CTarBuilder().File("a.txt", "a").Bytes();
    std::vector<uint8_t> trailing = CTarBuilder().File("a.txt", "a").End(1).File("hidden.txt", "h").Bytes();
    std::vector<uint8_t> shortHeader = CTarBuilder().File("a.txt", "a").Bytes();
    shortHeader.resize(shortHeader.size() + 300, 'x');

    for (const auto* pBytes : {&one, &none, &trailing, &shortHeader})
    {
        ASSERT_TRUE(Read(*pBytes));
        EXPECT_EQ(Contents("/a.txt"), "a");
        EXPECT_FALSE(m_Archive.Exists("/hidden.txt", true, true));
    }
    // An empty stream is a valid archive with no members.
    EXPECT_TRUE(Read({}));
    EXPECT_EQ(m_Archive.GetHeaderCount(), 0);
}

TEST_F(TARArchiveTest, ListsAMemberThatRunsPastTheEnd)
{
    std::vector<uint8_t> bytes = CTarBuilder().File("a.txt", "a").File("cut.bin", std::string(1000, 'z')).Bytes();
    // The first member takes 1024 bytes and cut.bin another 512 + 1024, 2560 in all. Cutting to
    // 2560 - 1024 + 100 = 1636 leaves 100 of cut.bin's data bytes.
    bytes.resize(bytes.size() - 1024 + 100);
    ASSERT_TRUE(Read(bytes));
    EXPECT_EQ(Contents("/a.txt"), "a");
    // The member is still listed and serves only the bytes actually present.
    EXPECT_EQ(Contents("/cut.bin"), std::string(100, 'z'));
}

TEST_F(TARArchiveTest, UnreadableSizesEndTheArchive)
{
    const char* sizes[] = {"77777777777", "0000000001x", " 0000000001", "-0000000001", "\x80\x01"};
    for (const char* szSize : sizes)
    {
        tHeaderFields fields;
        fields.name = "odd.bin";
        fields.size = szSize;
        // Each odd size still lets the read succeed with a.txt intact, but after.txt is never
        // listed.
        ASSERT_TRUE(Read(CTarBuilder().File("a.txt", "a").Block(MakeHeader(fields)).File("after.txt", "b").End().Bytes()))
            << szSize;
        EXPECT_EQ(Contents("/a.txt"), "a") << szSize;
        EXPECT_FALSE(m_Archive.Exists("/after.txt", true, true)) << szSize;
    }
}

TEST_F(TARArchiveTest, SizesPastTheEndDoNotGrowTheStream)
{
    for (const char* szSize : {"77777777777", "00004000000"})
    {
        tHeaderFields fields;
        fields.name = "huge.bin";
        fields.size = szSize;
        // There is no end marker, so the stream stops right after the padded data.
        std::vector<uint8_t> bytes = CTarBuilder().Block(MakeHeader(fields)).Data("tiny").Bytes();

        // A growable stream would extend itself if the reader sought past its end.
        auto pStream = Strong<Stream>::Adopt(new CUnlimitedStream());
        ASSERT_EQ(pStream->Write(bytes.data(), bytes.size()), bytes.size());
        ASSERT_TRUE(pStream->Seek(0, 0));
        CTARArchive archive;
        ASSERT_TRUE(archive.Read(pStream.Get())) << szSize;
        EXPECT_EQ(pStream->GetLength(), static_cast<int64_t>(bytes.size())) << szSize;
        auto pMember = Strong<Stream>::Adopt(archive.Open("/huge.bin", false));
        ASSERT_TRUE(pMember) << szSize;
        // The member opens and starts with the bytes that are really present.
        EXPECT_EQ(ReadAll(pMember.Get()).substr(0, 4), "tiny") << szSize;
    }
}

TEST_F(TARArchiveTest, StartsAtTheStreamPositionAndOutlivesTheArchive)
{
    // 100 filler bytes precede the archive, and the stream is positioned just past them, so
    // reading must begin at the current position, not at offset 0.
    std::vector<uint8_t> bytes(100, 0xEE);
    std::vector<uint8_t> tar = CTarBuilder().File("m.txt", "member").End().Bytes();
    bytes.insert(bytes.end(), tar.begin(), tar.end());
    auto pStream = Strong<Stream>::Adopt(
        new CMemoryStream(nullptr, bytes.data(), bytes.size(), CMemoryStream::ACCESS_READ));
    ASSERT_TRUE(pStream->Seek(100, 0));

    Strong<Stream> pMember;
    {
        CTARArchive archive;
        ASSERT_TRUE(archive.Read(pStream.Get()));
        // The member stream is opened inside the scope and read only after the archive is
        // destroyed.
        pMember = Strong<Stream>::Adopt(archive.Open("/m.txt", false));
    }
    ASSERT_TRUE(pMember);
    EXPECT_EQ(ReadAll(pMember.Get()), "member");
}

TEST_F(TARArchiveTest, ReadingAgainReplacesTheMembers)
{
    ASSERT_TRUE(Read(CTarBuilder().File("old.txt", "o").End().Bytes()));
    ASSERT_TRUE(Read(CTarBuilder().File("new.txt", "n").End().Bytes()));
    EXPECT_FALSE(m_Archive.Exists("/old.txt", true, true));
    EXPECT_EQ(Contents("/new.txt"), "n");
    // Read(nullptr) fails, and it also clears the members from the previous read.
    EXPECT_FALSE(m_Archive.Read(nullptr));
    EXPECT_FALSE(m_Archive.Exists("/new.txt", true, true));
}

TEST_F(TARArchiveTest, EnumeratesOneDirectory)
{
    ASSERT_TRUE(Read(CTarBuilder()
                         .File("top.txt", "t")
                         .File("dir/one.txt", "1")
                         .File("dir/two.txt", "2")
                         .File("dir/sub/three.txt", "3")
                         .End()
                         .Bytes()));

    tListing root;
    EXPECT_TRUE(m_Archive.Enumerate("/", Collect, &root));
    EXPECT_EQ(root.files, (std::set<std::string>{"top.txt"}));
    EXPECT_EQ(root.directories, (std::set<std::string>{"dir"}));
    // The root is reported as the empty directory name.
    EXPECT_EQ(root.directory, "");

    tListing dir;
    EXPECT_TRUE(m_Archive.Enumerate("/dir", Collect, &dir));
    EXPECT_EQ(dir.files, (std::set<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(dir.directories, (std::set<std::string>{"sub"}));
    // Only direct children are listed, and sub appears as a directory. Directory names are given
    // without a leading slash.
    EXPECT_EQ(dir.directory, "dir");

    for (const char* szPath : {"/top.txt", "/missing", "/dir/one.txt", "/dir/sub/three.txt/x"})
    {
        tListing nothing;
        // A file, a missing path or a path below a file lists nothing, but Enumerate still returns
        // true.
        EXPECT_TRUE(m_Archive.Enumerate(szPath, Collect, &nothing)) << szPath;
        EXPECT_EQ(nothing.calls, 0) << szPath;
    }

    tListing stopped;
    stopped.stopAfter = 1;
    // The callback returns false after its first call, so Enumerate stops and returns false. A
    // path without a leading slash is accepted.
    EXPECT_FALSE(m_Archive.Enumerate("dir", Collect, &stopped));
    EXPECT_EQ(stopped.calls, 1);
}

} // namespace
