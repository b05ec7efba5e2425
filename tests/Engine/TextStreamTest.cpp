// Text reader (mark detection, characters, lines) and text writer (marks, formatting).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/MemoryStream.h"
#include "Engine/TextReader.h"
#include "Engine/TextWriter.h"
#include "Engine/UnlimitedStream.h"

using namespace Corvane3D;

namespace {

// A stream holding the given bytes, positioned at the start.
CUnlimitedStream* MakeStream(const std::string& bytes)
{
    CUnlimitedStream* pStream = new CUnlimitedStream;
    if (!bytes.empty())
        pStream->Write(bytes.data(), bytes.size());
    pStream->Seek(0, 0);
    return pStream;
}

struct Reader
{
    explicit Reader(const std::string& bytes) : m_pStream(MakeStream(bytes)), m_Reader(m_pStream) { m_pStream->Release(); }
    CUnlimitedStream* m_pStream;
    CTextReader m_Reader;
};

std::string Text(CTextReader& reader) { return std::string(reader.GetText() ? reader.GetText() : "", reader.GetTextLength()); }

std::vector<std::string> ReadAllLines(CTextReader& reader, size_t size = 256)
{
    std::vector<std::string> lines;
    std::vector<char> buffer(size);
    size_t length = 0;
    while (reader.ReadLine(buffer.data(), buffer.size(), length))
    {
        EXPECT_EQ(std::strlen(buffer.data()), length);
        lines.emplace_back(buffer.data(), length);
    }
    return lines;
}

std::string Contents(CUnlimitedStream& stream) { return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetLength()); }

} // namespace

// ---- loading ----

TEST(TextReader, ByteOrderMarks)
{
    struct Case { std::string bytes; bool bLoads; int encoding; bool bBigEndian; std::string text; };
    const Case cases[] = {
        {"\xEF\xBB\xBFhello", true, 1, false, "hello"},
        {"hello", true, 1, false, "hello"},
        {"", true, 1, false, ""},
        {"\xEF\xBB", true, 1, false, "\xEF\xBB"},                           // partial mark is text
        {std::string("\xFF\xFEh\0i\0", 6), true, 2, false, "hi"},
        {std::string("\xFF\xFE" "A\x01" "B\0" "C", 7), true, 2, false, "AB"}, // low 8 bits, odd byte dropped
        {"\xFE\xFFhi", false, 2, true, ""},
        {std::string("\0\0\xFE\xFF", 4) + "x", false, 3, true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Reader r(c.bytes);
        EXPECT_EQ(r.m_Reader.Load(), c.bLoads);
        EXPECT_EQ(r.m_Reader.GetEncoding(), c.encoding);
        EXPECT_EQ(r.m_Reader.IsBigEndian(), c.bBigEndian);
        EXPECT_EQ(Text(r.m_Reader), c.text);
    }
}

TEST(TextReader, LoadsFromTheCurrentPositionOnlyOnce)
{
    CUnlimitedStream* pStream = MakeStream("skip\xEF\xBB\xBFtext");
    pStream->Seek(4, 0);
    CTextReader reader(pStream);
    ASSERT_TRUE(reader.Load());
    EXPECT_EQ(Text(reader), "text");
    pStream->Write("more", 4);
    ASSERT_TRUE(reader.Load());
    EXPECT_EQ(Text(reader), "text");
    pStream->Release();
}

TEST(TextReader, FailedLoadStaysFailed)
{
    Reader r("\xFE\xFF\0a");
    EXPECT_FALSE(r.m_Reader.Load());
    char buffer[8];
    size_t length = 0;
    uint32_t codePoint = 0;
    EXPECT_EQ(r.m_Reader.Read(buffer, sizeof(buffer)), 0u);
    EXPECT_FALSE(r.m_Reader.ReadCharacter(codePoint));
    EXPECT_FALSE(r.m_Reader.ReadLine(buffer, sizeof(buffer), length));
}

TEST(TextReader, ReadLoadsOnFirstUseAndCopiesDecodedBytes)
{
    Reader r("\xEF\xBB\xBF" "abcdef");
    char buffer[4] = {};
    EXPECT_EQ(r.m_Reader.Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(r.m_Reader.Read(buffer, 4), 2u);
    EXPECT_EQ(r.m_Reader.Read(buffer, 4), 0u);
}

TEST(TextReader, KeepsTheStreamAlive)
{
    CUnlimitedStream* pStream = MakeStream("x");
    CTextReader* pReader = new CTextReader(pStream);
    EXPECT_EQ(pStream->GetRefCount(), 2);
    delete pReader;
    EXPECT_EQ(pStream->GetRefCount(), 1);
    pStream->Release();
}

// ---- characters ----

TEST(TextReader, ReadCharacterDecodesUTF8)
{
    Reader r("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    const uint32_t expected[] = {0x41, 0xE9, 0x20AC, 0x1F600};
    for (uint32_t value : expected)
    {
        uint32_t codePoint = 0;
        ASSERT_TRUE(r.m_Reader.ReadCharacter(codePoint));
        EXPECT_EQ(codePoint, value);
    }
    uint32_t codePoint = 0;
    EXPECT_FALSE(r.m_Reader.ReadCharacter(codePoint));
}

TEST(TextReader, ReadCharacterMalformedInput)
{
    struct Case { std::string bytes; bool bOk; uint32_t codePoint; size_t consumed; };
    const Case cases[] = {
        {"\x80z", true, 7, 1},        // stray continuation: skipped, value untouched
        {"\xF8z", true, 7, 1},        // 11111xxx cannot start a sequence
        {"\xC3", false, 7, 1},        // truncated
        {"\xE2\x82", false, 7, 2},
        {"\xC3z", false, 7, 2},       // non-continuation is consumed
        {"\xE2\x82z", false, 7, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Reader r(c.bytes);
        uint32_t codePoint = 7;
        EXPECT_EQ(r.m_Reader.ReadCharacter(codePoint), c.bOk);
        EXPECT_EQ(codePoint, c.codePoint);
        EXPECT_EQ(r.m_Reader.GetPosition(), c.consumed);
    }
}

// ---- lines ----

TEST(TextReader, ReadLineSplitsOnLineFeedAndDropsCarriageReturn)
{
    struct Case { std::string bytes; std::vector<std::string> lines; };
    const Case cases[] = {
        {"ab\r\ncd", {"ab", "cd"}},
        {"ab\ncd\n", {"ab", "cd"}},
        {"\n\n", {"", ""}},
        {"a\rb\n", {"a\rb"}},           // a lone CR stays
        {"x\r", {"x\r"}},
        {"", {}},
        {std::string(63, 'a') + "\r\n" + "z", {std::string(63, 'a'), "z"}}, // CR at the end of a chunk
        {std::string(200, 'q') + "\nend", {std::string(200, 'q'), "end"}},    // spans several chunks
        {std::string(64, 'w'), {std::string(64, 'w')}},                       // ends exactly at a chunk
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Reader r(c.bytes);
        EXPECT_EQ(ReadAllLines(r.m_Reader), c.lines);
    }
}

TEST(TextReader, ReadLineReportsLengthAndFailsAtTheEnd)
{
    Reader r("ab\r\ncd");
    char buffer[16];
    size_t length = 0;
    ASSERT_TRUE(r.m_Reader.ReadLine(buffer, sizeof(buffer), length));
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(length, 2u);
    ASSERT_TRUE(r.m_Reader.ReadLine(buffer, sizeof(buffer), length));
    EXPECT_STREQ(buffer, "cd");
    EXPECT_EQ(length, 2u);
    EXPECT_FALSE(r.m_Reader.ReadLine(buffer, sizeof(buffer), length));
}

TEST(TextReader, ReadLineFailsWhenTheLineDoesNotFit)
{
    Reader r("abcdef\nx");
    char buffer[5];
    size_t length = 0;
    EXPECT_FALSE(r.m_Reader.ReadLine(buffer, sizeof(buffer), length));
    EXPECT_EQ(buffer[4], '\0');
    EXPECT_FALSE(r.m_Reader.ReadLine(buffer, 0, length));
    EXPECT_FALSE(r.m_Reader.ReadLine(nullptr, 8, length));
}

TEST(TextReader, ReadLineNeverWritesPastTheBuffer)
{
    // Guard bytes after a small buffer stay untouched for every size.
    const std::string text = std::string(100, 'k') + "\nshort\n";
    for (size_t size = 1; size < 120; ++size)
    {
        SCOPED_TRACE(size);
        Reader r(text);
        std::vector<char> buffer(size + 8, '#');
        size_t length = 0;
        r.m_Reader.ReadLine(buffer.data(), size, length);
        for (size_t i = size; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], '#');
    }
}

TEST(TextReader, ReadLineContinuesAfterThePartOfTheChunkThatWasLookedAhead)
{
    Reader r("one\ntwo\nthree");
    char buffer[64];
    size_t length;
    ASSERT_TRUE(r.m_Reader.ReadLine(buffer, sizeof(buffer), length));
    uint32_t codePoint = 0;
    ASSERT_TRUE(r.m_Reader.ReadCharacter(codePoint));
    EXPECT_EQ(codePoint, static_cast<uint32_t>('t'));
    EXPECT_EQ(ReadAllLines(r.m_Reader), (std::vector<std::string>{"wo", "three"}));
}

// ---- writer ----

TEST(TextWriter, MarkOnlyAtPositionZero)
{
    CUnlimitedStream* pStream = new CUnlimitedStream;
    {
        CTextWriter writer(pStream);
        ASSERT_TRUE(writer.Write("ab", 2));
        ASSERT_TRUE(writer.Write("cd", 2));
    }
    EXPECT_EQ(Contents(*pStream), "\xEF\xBB\xBF" "abcd");
    {
        CTextWriter appender(pStream);
        ASSERT_TRUE(appender.Write("e", 1));
    }
    EXPECT_EQ(Contents(*pStream), "\xEF\xBB\xBF" "abcde");
    pStream->Release();
}

TEST(TextWriter, MarksForEachEncodingAndOnlyUTF8WritesText)
{
    struct Case { int encoding; bool bBigEndian; bool bOk; std::string bytes; };
    const Case cases[] = {
        {1, false, true, "\xEF\xBB\xBFhi"},
        {1, true, true, "\xEF\xBB\xBFhi"},
        {2, false, false, "\xFF\xFE"},
        {2, true, false, "\xFE\xFF"},
        {3, false, false, std::string("\xFF\xFE\0\0", 4)},
        {3, true, false, std::string("\0\0\xFE\xFF", 4)},
        {7, false, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.encoding << " " << c.bBigEndian);
        CUnlimitedStream* pStream = new CUnlimitedStream;
        CTextWriter writer(pStream, c.encoding, c.bBigEndian);
        EXPECT_EQ(writer.Write("hi", 2), c.bOk);
        EXPECT_EQ(Contents(*pStream), c.bytes);
        pStream->Release();
    }
}

TEST(TextWriter, FailsWhenTheStreamRefusesTheWrite)
{
    char buffer[4] = {};
    CMemoryStream* pStream = new CMemoryStream(nullptr, buffer, sizeof(buffer), CMemoryStream::ACCESS_WRITE);
    CTextWriter writer(pStream);
    EXPECT_FALSE(writer.Write("toolong", 7));
    pStream->Release();
    CTextWriter none(nullptr);
    EXPECT_FALSE(none.Write("x", 1));
}

TEST(TextWriter, PrintFormatsAndCutsAt4095Bytes)
{
    CUnlimitedStream* pStream = new CUnlimitedStream;
    CTextWriter writer(pStream);
    ASSERT_TRUE(writer.Print("%s=%d;", "x", 42));
    EXPECT_EQ(Contents(*pStream), "\xEF\xBB\xBFx=42;");
    const std::string big(5000, 'z');
    ASSERT_TRUE(writer.Print("%s", big.c_str()));
    EXPECT_EQ(pStream->GetLength(), 3 + 5 + 4095);
    pStream->Release();
}

TEST(TextStreams, WriterOutputReadsBackWithoutTheMark)
{
    CUnlimitedStream* pStream = new CUnlimitedStream;
    {
        CTextWriter writer(pStream);
        ASSERT_TRUE(writer.Print("first %d\r\n", 1));
        ASSERT_TRUE(writer.Print("second\n"));
    }
    pStream->Seek(0, 0);
    CTextReader reader(pStream);
    pStream->Release();
    EXPECT_EQ(ReadAllLines(reader), (std::vector<std::string>{"first 1", "second"}));
    EXPECT_EQ(reader.GetEncoding(), 1);
}
