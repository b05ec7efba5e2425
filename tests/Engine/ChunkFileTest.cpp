// Binary chunk files built byte by byte: layouts of every version, compression, the chunk
// type registry, and truncated or lying input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChunkBytes.h"
#include "Engine/ArgumentKinds.h"
#include "Engine/ArgumentMap.h"
#include "Engine/ChunkFile.h"
#include "Engine/DataChunks.h"
#include "Engine/ElementChunk.h"
#include "Engine/MemoryStream.h"

using namespace Corvane3D;
using namespace ChunkBytes;

namespace {

using ElementPtr = std::unique_ptr<CElementChunk>;
using RootPtr = std::unique_ptr<CRootChunk>;

// Owns the file bytes and a read-only memory stream over them. m_Bytes is declared first, so it is
// moved in before the stream is built over its data(); resizing or reassigning m_Bytes later would
// leave the stream pointing at old storage.
struct ByteStream
{
    explicit ByteStream(Bytes bytes)
        : m_Bytes(std::move(bytes)),
          m_pStream(new CMemoryStream(nullptr, m_Bytes.data(), m_Bytes.size(), CMemoryStream::ACCESS_READ))
    {
    }
    // The destructor body runs before members are destroyed, so the stream is released while the
    // bytes it reads are still alive.
    ~ByteStream() { m_pStream->Release(); }
    Bytes m_Bytes;
    CMemoryStream* m_pStream;
};

// The stream and its bytes are gone when this returns; only the chunk Load produced is kept. Load
// yields an element under the root, and null when the root has no children or its first child is
// not an element, as FirstChunkMustBeAnElement checks.
ElementPtr LoadBytes(const Bytes& bytes)
{
    ByteStream stream(bytes);
    return ElementPtr(CElementChunk::Load(stream.m_pStream));
}

// Unlike LoadBytes, this keeps the whole root chunk, whatever kinds of chunks sit under it; null
// means the file was rejected.
RootPtr ReadRoot(const Bytes& bytes)
{
    ByteStream stream(bytes);
    return RootPtr(CChunkFile::ReadRoot(stream.m_pStream));
}

// root -> config(element: port, name) as in a small configuration file.
Record ConfigTree()
{
    Record port{CHUNK_ELEMENT, "port", ElementPayload("7777", {}), {}};
    Record name{CHUNK_ELEMENT, "name", ElementPayload("My server", {{"lang", "en"}}), {}};
    // The capital in "Mode" lets ExpectConfig show that attribute lookup is case-sensitive.
    Record config{CHUNK_ELEMENT, "config", ElementPayload("", {{"version", "2"}, {"Mode", "race"}}), {port, name}};
    // The root's type 0 is never written: Encode emits a type id only before each child, and
    // StoredFile places the root record straight after the file header.
    return Record{0, "", {}, {config}};
}

// Checks the tree from ConfigTree as loaded from a file of the given version; every element, child
// included, reports that version.
void ExpectConfig(const CElementChunk* pConfig, uint32_t version)
{
    ASSERT_TRUE(pConfig);
    EXPECT_STREQ(pConfig->GetName(), "config");
    // The returned config element reports no parent, although the root was its parent in the file.
    EXPECT_EQ(pConfig->GetParent(), nullptr);
    EXPECT_EQ(pConfig->GetVersion(), version);
    EXPECT_STREQ(pConfig->Attribute("version"), "2");
    EXPECT_STREQ(pConfig->Attribute("Mode"), "race");
    EXPECT_EQ(pConfig->Attribute("mode"), nullptr);
    ASSERT_EQ(pConfig->GetChildCount(), 2u);
    // Element names are matched regardless of case here ("NAME" finds "name"), unlike attribute
    // names.
    CElementChunk* pName = pConfig->FindElement(0, "NAME");
    ASSERT_EQ(pName, pConfig->GetChild(1));
    EXPECT_STREQ(pName->GetValue(), "My server");
    EXPECT_STREQ(pName->Attribute("lang"), "en");
    EXPECT_EQ(pName->GetVersion(), version);
    EXPECT_STREQ(pConfig->FindElement(0, "port")->GetValue(), "7777");
}

// A version 6 record with extra bytes in its header and section.
Bytes RecordV6(const std::string& name, const Bytes& payload, uint16_t headerExtra, uint32_t sectionExtra,
               const std::vector<std::pair<uint32_t, Bytes>>& children)
{
    // Version 6 layout: a 16-bit header length, the name and filler; a 32-bit section length, the
    // payload length, the payload and filler; then a 16-bit child count and each child as a 32-bit
    // type id and its record.
    Writer w;
    // The header length counts the one-byte compact name length, the name and the filler; for
    // "name" with headerExtra 3 that is 1 + 4 + 3 = 8. One length byte is right only for names
    // under 128 bytes.
    w.U16(static_cast<uint16_t>(name.size() + 1 + headerExtra)).String(name);
    for (uint16_t i = 0; i < headerExtra; ++i)
        w.U8(0xEE);
    // The section length counts the 4-byte payload length field too: the root in
    // Version6SkipsExtraHeaderAndSectionBytes, with no payload and sectionExtra 7, announces 4 + 0
    // + 7 = 11.
    w.U32(static_cast<uint32_t>(4 + payload.size() + sectionExtra)).U32(static_cast<uint32_t>(payload.size())).Raw(payload);
    for (uint32_t i = 0; i < sectionExtra; ++i)
        w.U8(0xDD);
    w.U16(static_cast<uint16_t>(children.size()));
    for (const auto& [type, record] : children)
        w.U32(type).Raw(record);
    return w.m_Bytes;
}

} // namespace

// Both file versions, each stored and compressed, must give the same tree, with the file's version
// reported by every element.
TEST(ChunkFile, StoredAndCompressedFilesOfEveryVersionLoadTheSameTree)
{
    Bytes root = ConfigTree().Encode();
    for (uint32_t version : {7u, 8u})
    {
        SCOPED_TRACE(version);
        ElementPtr pStored = LoadBytes(StoredFile(version, root));
        ExpectConfig(pStored.get(), version);
        ElementPtr pCompressed = LoadBytes(CompressedFile(version, root));
        ExpectConfig(pCompressed.get(), version);
    }
}

TEST(ChunkFile, CompressedHeaderValueIsKeptWithTheRoot)
{
    // 0x12345678 is the value CompressedFile writes after the two sizes; a stored file has no such
    // field.
    RootPtr pRoot = ReadRoot(CompressedFile(7, ConfigTree().Encode()));
    ASSERT_TRUE(pRoot);
    EXPECT_TRUE(pRoot->m_bCompressed);
    EXPECT_EQ(pRoot->m_uiCompressedValue, 0x12345678u);
    RootPtr pStored = ReadRoot(StoredFile(7, ConfigTree().Encode()));
    ASSERT_TRUE(pStored);
    EXPECT_FALSE(pStored->m_bCompressed);
}

TEST(ChunkFile, Version6SkipsExtraHeaderAndSectionBytes)
{
    Bytes port = RecordV6("port", ElementPayload("7777", {}), 0, 0, {});
    Bytes name = RecordV6("name", ElementPayload("My server", {{"lang", "en"}}), 3, 0, {});
    Bytes config = RecordV6("config", ElementPayload("", {{"version", "2"}, {"Mode", "race"}}), 2, 5,
                            {{CHUNK_ELEMENT, port}, {CHUNK_ELEMENT, name}});
    // The root carries filler in both its header and its section, so a reader that ignored either
    // length would lose its place before the first child.
    Bytes root = RecordV6("", {}, 1, 7, {{CHUNK_ELEMENT, config}});
    ElementPtr pConfig = LoadBytes(StoredFile(6, root));
    ExpectConfig(pConfig.get(), 6);
    ElementPtr pCompressed = LoadBytes(CompressedFile(6, root));
    ExpectConfig(pCompressed.get(), 6);
}

TEST(ChunkFile, Version6WithInconsistentLengthsFails)
{
    // Header shorter than the name field; section shorter than its own payload.
    Bytes shortHeader = Writer().U16(2).String("name").U32(4).U32(0).U16(0).m_Bytes;
    Bytes shortSection = Writer().U16(1).String("").U32(3).U32(0).U16(0).m_Bytes;
    // A consistent minimal record (header 1 for the empty name's length byte, section 4 for the
    // zero payload length) reads, so the two failures come only from their lengths: header 2 is
    // shorter than the 5 bytes of "name" with its length byte, and section 3 is shorter than the
    // 4-byte payload length.
    EXPECT_TRUE(ReadRoot(StoredFile(6, RecordV6("", {}, 0, 0, {}))));
    EXPECT_FALSE(ReadRoot(StoredFile(6, shortHeader)));
    EXPECT_FALSE(ReadRoot(StoredFile(6, shortSection)));
}

TEST(ChunkFile, FirstChunkMustBeAnElement)
{
    Record tree = ConfigTree();
    // A data chunk placed ahead of config: ReadRoot accepts the tree, but Load wants an element as
    // the first child, and an empty root gives it none.
    tree.m_Children.insert(tree.m_Children.begin(), Record{CHUNK_DATA, "blob", {1, 2, 3}, {}});
    EXPECT_TRUE(ReadRoot(StoredFile(7, tree.Encode())));
    EXPECT_FALSE(LoadBytes(StoredFile(7, tree.Encode())));
    EXPECT_FALSE(LoadBytes(StoredFile(7, Record{0, "", {}, {}}.Encode())));
}

TEST(ChunkFile, UnknownHeadersAreNotChunkFiles)
{
    Bytes root = ConfigTree().Encode();
    // StoredFile puts "HBF" at bytes 0 to 2, the storage marker (0xFF stored, 'Z' compressed) at
    // byte 3 and the little-endian version at bytes 4 to 7, so each copy breaks exactly one header
    // field.
    Bytes version9 = StoredFile(7, root);
    version9[4] = 9;
    Bytes badStorage = StoredFile(7, root);
    badStorage[3] = 0x00;
    Bytes badMagic = StoredFile(7, root);
    badMagic[0] = 'X';
    for (const Bytes& file : {version9, badStorage, badMagic})
    {
        EXPECT_FALSE(ReadRoot(file));
        EXPECT_FALSE(LoadBytes(file));
    }
}

TEST(ChunkFile, EveryChunkKindKeepsItsPayload)
{
    // Texture payload: two 16-bit and three 32-bit values, 16 bytes read into m_uiParam1 to
    // m_uiParam5 in order.
    Bytes texture = Writer().U16(0x0102).U16(0x0304).U32(5).U32(6).U32(0xFFFFFFFF).m_Bytes;
    Record tree{0, "", {}, {
        Record{CHUNK_DATA, "data", {9, 8, 7}, {}},
        Record{CHUNK_IMAGEDATA, "image", {0x89, 'P', 'N', 'G'}, {}},
        Record{CHUNK_HISTORY, "history", Writer().Text("made by hand").m_Bytes, {}},
        Record{CHUNK_TEXTURE, "texture", texture, {}},
        Record{CHUNK_TEXTURE, "texture0", {}, {}},
        Record{4242, "custom", {1, 2}, {Record{CHUNK_DATA, "empty", {}, {}}}},
    }};
    RootPtr pRoot = ReadRoot(StoredFile(7, tree.Encode()));
    ASSERT_TRUE(pRoot);
    ASSERT_EQ(pRoot->GetChildCount(), 6u);

    auto* pData = dynamic_cast<CDataChunk*>(pRoot->GetChild(0));
    ASSERT_TRUE(pData);
    EXPECT_EQ(Bytes(pData->GetData(), pData->GetData() + pData->GetDataLength()), (Bytes{9, 8, 7}));

    auto* pImage = dynamic_cast<CImageDataChunk*>(pRoot->GetChild(1));
    ASSERT_TRUE(pImage);
    EXPECT_EQ(pImage->GetDataLength(), 4u);

    auto* pHistory = dynamic_cast<CHistoryChunk*>(pRoot->GetChild(2));
    ASSERT_TRUE(pHistory);
    EXPECT_STREQ(pHistory->GetText(), "made by hand");

    auto* pTexture = dynamic_cast<CTextureChunk*>(pRoot->GetChild(3));
    ASSERT_TRUE(pTexture);
    EXPECT_EQ(pTexture->m_uiParam1, 0x0102);
    EXPECT_EQ(pTexture->m_uiParam2, 0x0304);
    EXPECT_EQ(pTexture->m_uiParam3, 5u);
    EXPECT_EQ(pTexture->m_uiParam4, 6u);
    EXPECT_EQ(pTexture->m_uiParam5, 0xFFFFFFFFu);
    auto* pEmptyTexture = dynamic_cast<CTextureChunk*>(pRoot->GetChild(4));
    ASSERT_TRUE(pEmptyTexture);
    // An empty texture payload leaves the parameters at zero; the OR is zero only when each of the
    // three is.
    EXPECT_EQ(pEmptyTexture->m_uiParam1 | pEmptyTexture->m_uiParam3 | pEmptyTexture->m_uiParam5, 0u);

    // An unknown type id is kept as raw data under its own id, with its children.
    auto* pCustom = dynamic_cast<CDataChunk*>(pRoot->GetChild(5));
    ASSERT_TRUE(pCustom);
    EXPECT_EQ(pCustom->GetType(), 4242u);
    EXPECT_EQ(pCustom->GetDataLength(), 2u);
    auto* pEmpty = dynamic_cast<CDataChunk*>(pCustom->GetChild(0));
    ASSERT_TRUE(pEmpty);
    // A data chunk with an empty payload reports a null data pointer, not a pointer to zero bytes.
    EXPECT_EQ(pEmpty->GetData(), nullptr);
    // FindChunk locates the child by its CHUNK_DATA type, even under a parent that is itself a
    // data chunk with the custom id.
    EXPECT_EQ(pCustom->FindChunk(CHUNK_DATA, 0), pEmpty);
}

TEST(ChunkFile, NonStringAttributesAreNotText)
{
    // Attribute map: "n" -> integer 5, "s" -> string "x".
    Bytes payload = Writer().String("v").Compact(2).U8(4).String("n").U32(5).U8(2).String("s").String("x").m_Bytes;
    // Kind byte 4 is followed by a 32-bit integer and kind byte 2 by a string, as ElementPayload
    // writes it; the attribute count 2 covers both entries.
    Record tree{0, "", {}, {Record{CHUNK_ELEMENT, "e", payload, {}}}};
    ElementPtr pElement = LoadBytes(StoredFile(7, tree.Encode()));
    ASSERT_TRUE(pElement);
    // Attribute gives text only for string attributes; the integer stays reachable through
    // GetAttributes and converts with ToNumber.
    EXPECT_EQ(pElement->Attribute("n"), nullptr);
    EXPECT_STREQ(pElement->Attribute("s"), "x");
    CArgument* pNumber = pElement->GetAttributes()->Get("n");
    ASSERT_TRUE(pNumber);
    int32_t value = 0;
    EXPECT_TRUE(pNumber->ToNumber(value));
    EXPECT_EQ(value, 5);
}

TEST(ChunkFile, CustomChunkTypesAreCreatedByTheirFactory)
{
    struct CSmall : CChunk { CSmall() : CChunk(0) {} };
    struct CLarge : CChunk { CLarge() : CChunk(0) {} };
    // The registry comes from CChunkTypes::Get(), and nothing here removes entries, so ids 60 and
    // 100000 stay registered in that object after this test.
    CChunkTypes& types = CChunkTypes::Get();
    // A null factory is refused, leaving id 60 free for the registration that follows.
    EXPECT_FALSE(types.RegisterCustomChunk(60, nullptr));
    ASSERT_TRUE(types.RegisterCustomChunk(60, [] { return static_cast<CChunk*>(new CSmall()); }));
    ASSERT_TRUE(types.RegisterCustomChunk(100000, [] { return static_cast<CChunk*>(new CLarge()); }));

    std::unique_ptr<CChunk> pSmall(types._Create(60));
    std::unique_ptr<CChunk> pLarge(types._Create(100000));
    std::unique_ptr<CChunk> pOther(types._Create(100001));
    std::unique_ptr<CChunk> pElement(types._Create(CHUNK_ELEMENT));
    EXPECT_TRUE(dynamic_cast<CSmall*>(pSmall.get()));
    // Both factories construct their chunks with type 0, yet each created chunk reports the id it
    // was created under.
    EXPECT_EQ(pSmall->GetType(), 60u);
    EXPECT_TRUE(dynamic_cast<CLarge*>(pLarge.get()));
    EXPECT_EQ(pLarge->GetType(), 100000u);
    // An id with no factory falls back to a data chunk carrying that id, as unknown ids do when a
    // file is read.
    EXPECT_TRUE(dynamic_cast<CDataChunk*>(pOther.get()));
    EXPECT_EQ(pOther->GetType(), 100001u);
    EXPECT_TRUE(dynamic_cast<CElementChunk*>(pElement.get()));
}

TEST(ChunkFile, EveryTruncationFailsCleanly)
{
    Bytes root = ConfigTree().Encode();
    for (const Bytes& file : {StoredFile(7, root), StoredFile(8, root), CompressedFile(7, root)})
    {
        // Every proper prefix, down to the empty file, must be rejected; the full length is left
        // to the other tests.
        for (size_t length = 0; length < file.size(); ++length)
        {
            SCOPED_TRACE(length);
            EXPECT_FALSE(ReadRoot(Bytes(file.begin(), file.begin() + length)));
        }
    }
}

TEST(ChunkFile, LyingCountsAndLengthsFail)
{
    struct Case { const char* szName; Bytes root; };
    Bytes elementPayload = ElementPayload("v", {{"k", "v"}});
    // Every root here has an empty name and payload, with children written as type id and record.
    // In the attribute cases the payload length exactly covers what follows: 6 is the empty
    // value's length byte plus the five bytes of Compact(0x7FFFFFFF), and 4 is value length,
    // attribute count 1, kind 3 and the empty key, so only the announced count or the kind can
    // make them fail.
    const Case cases[] = {
        {"payload past the end", Writer().String("").U32(1000).U32(0).m_Bytes},
        {"payload length at maximum", Writer().String("").U32(0xFFFFFFFF).U32(0).m_Bytes},
        {"child count at maximum", Writer().String("").U32(0).U32(0xFFFFFFFF).m_Bytes},
        {"child count one too many", Writer().String("").U32(0).U32(2).U32(1).String("").U32(0).U32(0).m_Bytes},
        {"name longer than the file", Writer().Compact(5000).Text("ab").m_Bytes},
        {"attribute count past the payload",
         Writer().String("").U32(0).U32(1).U32(CHUNK_ELEMENT).String("e").U32(6).U8(0).Compact(0x7FFFFFFF).U32(0).m_Bytes},
        {"attribute of unreadable kind",
         Writer().String("").U32(0).U32(1).U32(CHUNK_ELEMENT).String("e").U32(4).U8(0).U8(1).U8(3).String("").U32(0).m_Bytes},
        {"texture payload too short", Writer().String("").U32(0).U32(1).U32(CHUNK_TEXTURE).String("t").U32(3).Raw({1, 2, 3}).U32(0).m_Bytes},
        {"element payload too short",
         Writer().String("").U32(0).U32(1).U32(CHUNK_ELEMENT).String("e").U32(1).Raw({elementPayload[0]}).U32(0).m_Bytes},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // Both entry points must reject each case.
        EXPECT_FALSE(ReadRoot(StoredFile(7, c.root)));
        EXPECT_FALSE(LoadBytes(StoredFile(7, c.root)));
    }
}

TEST(ChunkFile, NestingBeyondTheLimitFails)
{
    // Written front to back: each level is a complete record header announcing one child.
    auto chain = [](uint32_t depth) {
        // An element payload with an empty value and no attributes is two bytes, both zero.
        Bytes payload = ElementPayload("", {});
        Writer w;
        // The root announces one element child; each loop pass writes that child's record and
        // announces its own single element child, so the bytes stay well-formed and only the depth
        // can fail.
        w.String("").U32(0).U32(1).U32(CHUNK_ELEMENT);
        for (uint32_t i = 0; i < depth; ++i)
            w.String("n").U32(static_cast<uint32_t>(payload.size())).Raw(payload).U32(1).U32(CHUNK_ELEMENT);
        w.String("leaf").U32(static_cast<uint32_t>(payload.size())).Raw(payload).U32(0);
        return w.m_Bytes;
    };
    // The root is level 0 and the leaf sits at depth + 1.
    EXPECT_TRUE(LoadBytes(StoredFile(7, chain(CHUNK_MAX_DEPTH - 1))));
    EXPECT_FALSE(LoadBytes(StoredFile(7, chain(CHUNK_MAX_DEPTH))));
    // 5000 levels checks that the limit still holds far past the boundary.
    EXPECT_FALSE(LoadBytes(StoredFile(7, chain(5000))));
}

// A few KiB of compressed file can announce millions of minimal records; what counts is the
// whole tree, not one parent's children.
TEST(ChunkFile, MoreChunksThanTheBudgetFail)
{
    // Each minimal record is 13 bytes: type id 4, empty name 1, payload length 4 and child count
    // 4.
    auto minimalRecords = [](Writer& w, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            w.U32(CHUNK_DATA).String("").U32(0).U32(0);
    };
    auto flat = [&](uint32_t total) {
        Writer w;
        w.String("").U32(0).U32(total);
        minimalRecords(w, total);
        return w.m_Bytes;
    };
    // One data child at the root holds the other total - 1 records, so the chunk total matches
    // flat while the root has a single child.
    auto underOneChild = [&](uint32_t total) {
        Writer w;
        w.String("").U32(0).U32(1).U32(CHUNK_DATA).String("").U32(0).U32(total - 1);
        minimalRecords(w, total - 1);
        return w.m_Bytes;
    };
    // rootChildren 0: the read fails.
    struct Case { const char* szName; Bytes root; size_t rootChildren; };
    // As the cases expect, the root itself is not counted: CHUNK_MAX_COUNT chunks below it are
    // read and one more fails, whether flat or nested.
    const Case cases[] = {
        {"flat at the budget", flat(CHUNK_MAX_COUNT), CHUNK_MAX_COUNT},
        {"flat past the budget", flat(CHUNK_MAX_COUNT + 1), 0},
        {"nested at the budget", underOneChild(CHUNK_MAX_COUNT), 1},
        {"nested past the budget", underOneChild(CHUNK_MAX_COUNT + 1), 0},
        {"flat far past the budget", flat(4000000), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        Bytes file = CompressedFile(7, c.root);
        // Repeated 13-byte records deflate to under 1% of their size, so each case is a small file
        // announcing a large tree.
        EXPECT_LT(file.size(), c.root.size() / 100);
        RootPtr pRoot = ReadRoot(file);
        EXPECT_EQ(pRoot ? pRoot->GetChildCount() : 0u, c.rootChildren);
    }
}

TEST(ChunkFile, BadCompressedBodiesFail)
{
    Bytes root = ConfigTree().Encode();
    Bytes good = CompressedFile(7, root);
    // 8 header bytes (magic, marker, version) plus three 32-bit fields (announced size, packed
    // size, value) for version 7, so the zlib stream starts at byte 20.
    const size_t bodyOffset = 8 + 12;

    Bytes corrupt = good;
    // Starting two bytes in leaves the zlib stream header intact, so the damage lands in the
    // deflate data.
    for (size_t i = bodyOffset + 2; i < corrupt.size(); ++i)
        corrupt[i] ^= 0x5A;
    Bytes badChecksum = good;
    // The last byte of a zlib stream belongs to its Adler-32 checksum.
    badChecksum.back() ^= 0x01;
    Bytes notZlib = good;
    std::fill(notZlib.begin() + bodyOffset, notZlib.end(), 0xFF);
    Bytes compressedPastEnd = good;
    // Bytes 12 and 13 are the low half of the packed size; setting them raises it to at least
    // 65535, more than the packed body holds.
    compressedPastEnd[12] = 0xFF;
    compressedPastEnd[13] = 0xFF;

    const Bytes cases[] = {
        corrupt,
        badChecksum,
        notZlib,
        compressedPastEnd,
        CompressedFile(7, root, 10),                                  // inflates to more than announced
        CompressedFile(7, root, 0),                                   // nothing announced
        CompressedFile(7, root, 3),                                   // not even the type id
        CompressedFile(7, root, CChunkFile::MAX_INFLATED_SIZE + 1ll), // over the cap
        CompressedFile(7, root, 0xFFFFFFFFll),
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FALSE(ReadRoot(cases[i]));
        EXPECT_FALSE(LoadBytes(cases[i]));
    }
}

TEST(ChunkFile, DecompressionBombStopsAtTheAnnouncedSize)
{
    // 32 MiB of zeros squeeze into about 32 KiB; announcing less than that must not inflate it all.
    Bytes zeros(32u << 20, 0);
    Bytes packed = Deflate(zeros);
    Bytes file = Writer().Text("HBF").U8('Z').U32(7).U32(4096).U32(static_cast<uint32_t>(packed.size())).U32(0).Raw(packed).m_Bytes;
    EXPECT_FALSE(ReadRoot(file));
}

TEST(ChunkFile, ReadRecordKeepsTheNameWhenItCannotBeDecoded)
{
    CDataChunk chunk;
    chunk.SetName("kept", 4);
    // Five continuation bytes: an undecodable compact length.
    Bytes bytes = Writer().U8(0x80).U8(0x80).U8(0x80).U8(0x80).U8(0x80).U32(0).U32(0).m_Bytes;
    ByteStream stream(bytes);
    // Read's result is not checked; the test only asks that a name which cannot be decoded leaves
    // the previous name in place.
    chunk.Read(stream.m_pStream);
    EXPECT_STREQ(chunk.GetName(), "kept");
}
