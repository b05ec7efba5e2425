// Stream classes and the primitive encodings every binary format is built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "Engine/MemoryStream.h"
#include "Engine/StandardStream.h"
#include "Engine/Stream.h"
#include "Engine/StreamRangeStream.h"
#include "Engine/Strings.h"
#include "Engine/UnlimitedStream.h"

using namespace Corvane3D;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Contents(CUnlimitedStream& stream)
{
    return Bytes(stream.GetData(), stream.GetData() + stream.GetLength());
}

// A read-only stream over a copy of the bytes, owned by the test.
struct ReadOnly
{
    // Members are initialised in declaration order, so m_Bytes already holds the moved bytes when
    // the stream is built over m_Bytes.data(). The destructor body releases the stream before
    // m_Bytes is destroyed, so the stream never outlives the storage it reads.
    explicit ReadOnly(Bytes bytes) : m_Bytes(std::move(bytes)), m_pStream(new CMemoryStream(nullptr, m_Bytes.data(), m_Bytes.size(), CMemoryStream::ACCESS_READ)) {}
    ~ReadOnly() { m_pStream->Release(); }
    // Returns the base Stream pointer so tests exercise the shared encoding helpers rather than
    // anything specific to CMemoryStream.
    Stream* operator->() { return m_pStream; }
    Bytes m_Bytes;
    CMemoryStream* m_pStream;
};

// Counts its own destruction so tests can see references being kept and released.
class CTracked : public CRefCounted
{
public:
    // Holds a reference to the caller's flag, so that flag must outlive the object. The test reads
    // it after the last Release to see whether destruction happened.
    explicit CTracked(bool& bDestroyed) : m_bDestroyed(bDestroyed) {}
    ~CTracked() override { m_bDestroyed = true; }
    bool& m_bDestroyed;
};

// Passes through to a memory stream and remembers the largest read asked of it.
class CRecordingStream : public Stream
{
public:
    // m_Bytes is declared before m_Inner, so the copy exists before the inner stream is pointed at
    // its data.
    explicit CRecordingStream(const Bytes& bytes)
        : m_Bytes(bytes), m_Inner(nullptr, m_Bytes.data(), m_Bytes.size(), CMemoryStream::ACCESS_READ)
    {
    }
    // Records the size asked for, not the size returned. This lets a test prove that no large body
    // read was ever attempted.
    size_t Read(void* pBuffer, size_t size) override
    {
        m_iLargestRead = std::max(m_iLargestRead, size);
        return m_Inner.Read(pBuffer, size);
    }
    size_t Write(const void* pData, size_t size) override { return 0; }
    // Seek and Tell are forwarded so the base class can work out the length through the inner
    // stream.
    bool Seek(int64_t offset, int whence) override { return m_Inner.Seek(offset, whence); }
    int64_t Tell() override { return m_Inner.Tell(); }
    Bytes m_Bytes;
    CMemoryStream m_Inner;
    size_t m_iLargestRead = 0;
};

} // namespace

// ---- primitive encodings ----

TEST(StreamEncoding, CompactUInt32KnownVectors)
{
    // Each byte carries seven value bits, lowest group first, and the high bit marks that another
    // byte follows. For example, 300 = 2*128 + 44, so 44|0x80 = 0xAC comes first, then 0x02. The
    // largest value needs five bytes, and the last holds only the top four bits (0x0F).
    struct Case { uint32_t value; Bytes bytes; };
    const Case cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {0x10000000, {0x80, 0x80, 0x80, 0x80, 0x01}},
        {4294967295u, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const Case& c : cases)
    {
        // Labels any failure in this iteration with the value being checked.
        SCOPED_TRACE(c.value);
        CUnlimitedStream stream;
        ASSERT_TRUE(stream.WriteCompactUInt32(c.value));
        EXPECT_EQ(Contents(stream), c.bytes);
        // The predicted size must equal the number of bytes actually written, for every case.
        EXPECT_EQ(Stream::GetCompactUInt32Size(c.value), c.bytes.size());

        ReadOnly reader(c.bytes);
        // The nonzero seed makes the value-0 case fail if the reader returns true without
        // assigning.
        uint32_t value = 12345;
        ASSERT_TRUE(reader->ReadCompactUInt32(value));
        EXPECT_EQ(value, c.value);
        // Checks that the reader consumed exactly the encoding and nothing beyond it.
        EXPECT_EQ(reader->Tell(), static_cast<int64_t>(c.bytes.size()));
    }
}

TEST(StreamEncoding, CompactUInt32RejectsBadInput)
{
    // The fifth byte can only supply bits 28 to 31, so it must be below 0x10. 0x7F fails for the
    // same reason as 0x10.
    const Bytes cases[] = {
        {},                                   // nothing at all
        {0x80},                               // truncated after a continuation
        {0xFF, 0xFF, 0xFF, 0xFF},             // truncated before the fifth byte
        {0x80, 0x80, 0x80, 0x80, 0x80},       // fifth byte still continues
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, // over-long even though a terminator follows
        {0xFF, 0xFF, 0xFF, 0xFF, 0x10},       // bits beyond 32 would be lost
        {0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
    };
    for (const Bytes& bytes : cases)
    {
        SCOPED_TRACE(testing::PrintToString(bytes));
        ReadOnly reader(bytes);
        // The sentinel shows that a failed decode leaves the output untouched.
        uint32_t value = 77;
        EXPECT_FALSE(reader->ReadCompactUInt32(value));
        EXPECT_EQ(value, 77u);
    }
}

TEST(StreamEncoding, CompactUInt32AcceptsNonMinimalForm)
{
    // Decodes to 1 followed by two empty seven-bit groups. Trailing zero groups are accepted as
    // long as the total stays within five bytes.
    ReadOnly reader({0x81, 0x80, 0x00});
    uint32_t value = 0;
    ASSERT_TRUE(reader->ReadCompactUInt32(value));
    EXPECT_EQ(value, 1u);
}

TEST(StreamEncoding, FixedWidthIntegersAreLittleEndianTwosComplement)
{
    CUnlimitedStream stream;
    ASSERT_TRUE(stream.WriteUInt8(0xAB));
    ASSERT_TRUE(stream.WriteUInt16(0x1234));
    ASSERT_TRUE(stream.WriteUInt32(0x89ABCDEF));
    ASSERT_TRUE(stream.WriteUInt64(0x0102030405060708ull));
    ASSERT_TRUE(stream.WriteInt8(-2));
    ASSERT_TRUE(stream.WriteInt16(-2));
    ASSERT_TRUE(stream.WriteInt32(-2));
    // The minimum int64 is a single top bit, so only its last little-endian byte is nonzero
    // (0x80).
    ASSERT_TRUE(stream.WriteInt64(std::numeric_limits<int64_t>::min()));
    const Bytes expected = {
        0xAB,
        0x34, 0x12,
        0xEF, 0xCD, 0xAB, 0x89,
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
        0xFE,
        0xFE, 0xFF,
        0xFE, 0xFF, 0xFF, 0xFF,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
    };
    EXPECT_EQ(Contents(stream), expected);

    // Whence 0 counts from the start, 1 from the current position and 2 from the end, as the
    // seek-rule cases below show.
    ASSERT_TRUE(stream.Seek(0, 0));
    uint8_t u8; uint16_t u16; uint32_t u32; uint64_t u64;
    int8_t i8; int16_t i16; int32_t i32; int64_t i64;
    // The && chain reads in order and stops at the first failure. Each successful read advances
    // the position by its width.
    ASSERT_TRUE(stream.ReadUInt8(u8) && stream.ReadUInt16(u16) && stream.ReadUInt32(u32) && stream.ReadUInt64(u64));
    ASSERT_TRUE(stream.ReadInt8(i8) && stream.ReadInt16(i16) && stream.ReadInt32(i32) && stream.ReadInt64(i64));
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(u32, 0x89ABCDEFu);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(i8, -2);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
}

TEST(StreamEncoding, FloatsAreIEEELittleEndian)
{
    CUnlimitedStream stream;
    ASSERT_TRUE(stream.WriteFloat(1.0f));
    ASSERT_TRUE(stream.WriteDouble(-2.5));
    // These are the standard IEEE bit patterns: 1.0f is 0x3F800000 and -2.5 is 0xC004000000000000,
    // each stored lowest byte first.
    const Bytes expected = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0};
    EXPECT_EQ(Contents(stream), expected);

    // These bytes are a quiet NaN as a float and negative infinity as a double. Special values
    // pass through unchanged.
    ReadOnly reader({0x00, 0x00, 0xC0, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xFF});
    float f = 0;
    double d = 0;
    ASSERT_TRUE(reader->ReadFloat(f));
    ASSERT_TRUE(reader->ReadDouble(d));
    EXPECT_TRUE(std::isnan(f));
    EXPECT_TRUE(std::isinf(d) && d < 0);
}

TEST(StreamEncoding, BooleansWriteZeroOrOneAndReadAnyNonZeroAsTrue)
{
    CUnlimitedStream stream;
    ASSERT_TRUE(stream.WriteBoolean(true));
    ASSERT_TRUE(stream.WriteBoolean(false));
    EXPECT_EQ(Contents(stream), (Bytes{1, 0}));

    ReadOnly reader({0x00, 0x01, 0x02, 0xFF});
    const bool expected[] = {false, true, true, true};
    for (bool bExpected : expected)
    {
        // Seeding with the opposite value shows that each read really assigns the output.
        bool b = !bExpected;
        ASSERT_TRUE(reader->ReadBoolean(b));
        EXPECT_EQ(b, bExpected);
    }
    bool b;
    // All four bytes have been consumed, so a further boolean read finds nothing.
    EXPECT_FALSE(reader->ReadBoolean(b));
}

TEST(StreamEncoding, ShortReadsFailForEveryWidth)
{
    // Three bytes is shorter than every width tried here.
    ReadOnly reader({1, 2, 3});
    uint32_t u32;
    uint64_t u64;
    double d;
    EXPECT_FALSE(reader->ReadUInt32(u32));
    // Seeking back to 0 makes each check start from the same place, whatever a failed read left
    // behind.
    ASSERT_TRUE(reader->Seek(0, 0));
    EXPECT_FALSE(reader->ReadUInt64(u64));
    ASSERT_TRUE(reader->Seek(0, 0));
    EXPECT_FALSE(reader->ReadDouble(d));
}

TEST(StreamEncoding, StringsRoundTripWithCompactLength)
{
    // Lengths 127 and 128 straddle the point where the length prefix grows from one byte to two.
    // The embedded NUL shows that strings are delimited by length, not by a terminator.
    const std::string cases[] = {"", "a", "h\xC3\xA9llo", std::string(127, 'x'), std::string(128, 'y'), std::string("nul\0inside", 10)};
    for (const std::string& text : cases)
    {
        SCOPED_TRACE(text.size());
        CUnlimitedStream stream;
        ASSERT_TRUE(stream.WriteString(text.data(), text.size()));
        Bytes bytes = Contents(stream);
        // For example, 128 characters give a 2-byte prefix plus 128 bytes, 130 in all.
        ASSERT_EQ(bytes.size(), Stream::GetCompactUInt32Size(static_cast<uint32_t>(text.size())) + text.size());
        EXPECT_EQ(std::string(bytes.end() - text.size(), bytes.end()), text);

        ASSERT_TRUE(stream.Seek(0, 0));
        char* szText = nullptr;
        // The length seed of 99 shows the output length is overwritten on success.
        size_t length = 99;
        ASSERT_TRUE(stream.ReadString(szText, length));
        ASSERT_NE(szText, nullptr);
        EXPECT_EQ(std::string(szText, length), text);
        // The returned buffer has a terminating NUL one past the length; the test frees it with
        // _GFree.
        EXPECT_EQ(szText[length], '\0');
        _GFree(szText);
    }
}

TEST(StreamEncoding, EmptyStringIsTheSingleByteZero)
{
    CUnlimitedStream stream;
    ASSERT_TRUE(stream.WriteString("", 0));
    EXPECT_EQ(Contents(stream), Bytes{0x00});
}

TEST(StreamEncoding, StringReadFailsWhenTheStreamHoldsLessThanAnnounced)
{
    // The fourth case is an empty stream, where even the length prefix is missing.
    const Bytes cases[] = {
        {0x03, 'a', 'b'},                         // one byte short
        {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a'},      // claims 4 GB: must fail without allocating it
        {0x80, 0x80, 0x80, 0x80, 0x80},           // length itself undecodable
        {},
    };
    for (const Bytes& bytes : cases)
    {
        SCOPED_TRACE(testing::PrintToString(bytes));
        ReadOnly reader(bytes);
        // A non-null pointer and nonzero length are seeded to show that failure resets both
        // outputs. The pointer is only compared, never dereferenced.
        char* szText = reinterpret_cast<char*>(1);
        size_t length = 5;
        EXPECT_FALSE(reader->ReadString(szText, length));
        EXPECT_EQ(szText, nullptr);
        EXPECT_EQ(length, 0u);
    }
}

TEST(StreamEncoding, StringLengthIsCheckedBeforeTheBodyIsAllocatedOrRead)
{
    // Goes through the base GetLength (seek to the end and back) as any stream class would.
    CRecordingStream* pStream = new CRecordingStream({0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a', 'b'});
    char* szText = nullptr;
    size_t length = 0;
    EXPECT_FALSE(pStream->ReadString(szText, length));
    // A largest read of 1 means the prefix was read one byte at a time and the body read never
    // started. The announced length exceeds the two bytes left, and the stream is left just after
    // the five-byte prefix.
    EXPECT_EQ(pStream->m_iLargestRead, 1u);
    EXPECT_EQ(pStream->Tell(), 5);
    // The stream is reference counted, so it is freed through Release rather than delete.
    pStream->Release();
}

TEST(StreamEncoding, WriteStringRefusesNullTextWithLength)
{
    CUnlimitedStream stream;
    // Null text with a nonzero length is refused before the length prefix is written, so the
    // stream stays empty.
    EXPECT_FALSE(stream.WriteString(nullptr, 3));
    EXPECT_EQ(stream.GetLength(), 0);
}

TEST(StreamEncoding, PrimitiveWritesFailOnAFullStream)
{
    uint8_t buffer[3] = {};
    CMemoryStream stream(nullptr, buffer, sizeof(buffer), CMemoryStream::ACCESS_WRITE);
    // Four bytes do not fit in three, and the write is all or nothing: the position does not move.
    EXPECT_FALSE(stream.WriteUInt32(1));
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_FALSE(stream.WriteString("abc", 3)); // length byte fits, text does not
}

// ---- CMemoryStream ----

TEST(MemoryStream, WritesMustFitTheWindow)
{
    uint8_t buffer[4] = {};
    // The window is the four-byte buffer; writes may never extend past it.
    CMemoryStream stream(nullptr, buffer, sizeof(buffer), CMemoryStream::ACCESS_READ | CMemoryStream::ACCESS_WRITE);
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    // An oversized write copies nothing, so the buffer and position stay as they were.
    EXPECT_EQ(stream.Write(five, 5), 0u);
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(stream.Write(five, 4), 4u);
    EXPECT_EQ(std::memcmp(buffer, five, 4), 0);
    // The window is full, so even one more byte is refused. The length stays at the window size.
    EXPECT_EQ(stream.Write(five, 1), 0u);
    EXPECT_EQ(stream.GetLength(), 4);
}

TEST(MemoryStream, AccessFlagsAreEnforced)
{
    uint8_t buffer[4] = {9, 9, 9, 9};
    uint8_t scratch[4] = {};
    CMemoryStream readOnly(nullptr, buffer, sizeof(buffer), CMemoryStream::ACCESS_READ);
    // Without ACCESS_WRITE the write returns 0 and the buffer keeps its 9s.
    EXPECT_EQ(readOnly.Write(scratch, 1), 0u);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(readOnly.Read(scratch, 4), 4u);

    CMemoryStream writeOnly(nullptr, buffer, sizeof(buffer), CMemoryStream::ACCESS_WRITE);
    // Without ACCESS_READ the read returns 0 and the position stays at 0.
    EXPECT_EQ(writeOnly.Read(scratch, 1), 0u);
    EXPECT_EQ(writeOnly.Tell(), 0);
}

TEST(MemoryStream, ReadsClampAtTheEndAndSeekBeyondIsAllowed)
{
    uint8_t buffer[4] = {1, 2, 3, 4};
    uint8_t out[8] = {};
    CMemoryStream stream(nullptr, buffer, sizeof(buffer), CMemoryStream::ACCESS_READ | CMemoryStream::ACCESS_WRITE);
    ASSERT_TRUE(stream.Seek(2, 0));
    // From offset 2, only two of the eight requested bytes remain.
    EXPECT_EQ(stream.Read(out, 8), 2u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(stream.Read(out, 8), 0u);
    // Seeking past the end succeeds, but this stream cannot grow. Reads and writes there return 0,
    // and the length stays 4.
    ASSERT_TRUE(stream.Seek(100, 0));
    EXPECT_EQ(stream.Tell(), 100);
    EXPECT_EQ(stream.Read(out, 1), 0u);
    EXPECT_EQ(stream.Write(out, 1), 0u);
    EXPECT_EQ(stream.GetLength(), 4);
}

TEST(MemoryStream, OwnerIsKeptAliveUntilTheStreamDies)
{
    bool bDestroyed = false;
    CTracked* pOwner = new CTracked(bDestroyed);
    uint8_t buffer[1] = {};
    CMemoryStream* pStream = new CMemoryStream(pOwner, buffer, 1, CMemoryStream::ACCESS_READ);
    // The owner starts with one reference and the stream adds its own, hence 2.
    EXPECT_EQ(pOwner->GetRefCount(), 2);
    // Dropping the test's reference leaves the stream's reference, which keeps the owner alive
    // until the stream is released.
    pOwner->Release();
    EXPECT_FALSE(bDestroyed);
    pStream->Release();
    EXPECT_TRUE(bDestroyed);
}

// Every stream class shares these seek rules.
template <typename TFactory>
void CheckSeekRules(TFactory makeStream)
{
    // Each factory returns a stream of length 10 holding one reference, which the Release at the
    // end drops.
    Stream* pStream = makeStream();
    ASSERT_TRUE(pStream->Seek(3, 0));
    // Every failing case must leave the position at 3.
    struct Case { int64_t offset; int whence; bool bOk; int64_t position; };
    const Case cases[] = {
        {-4, 1, false, 3},           // would go negative from the current position
        {-1, 0, false, 3},           // negative absolute
        {-11, 2, false, 3},          // negative from the end (length 10)
        {1, 3, false, 3},            // unknown origin
        {1, -1, false, 3},
        {std::numeric_limits<int64_t>::max(), 1, false, 3}, // would overflow
        {-2, 1, true, 1},
        {-10, 2, true, 0},
        {-1, 2, true, 9},
        {0, 0, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.offset << " whence " << c.whence);
        EXPECT_EQ(pStream->Seek(c.offset, c.whence), c.bOk);
        EXPECT_EQ(pStream->Tell(), c.position);
        // After a successful seek the position is reset to 3, so the next case starts from the
        // same place.
        if (c.bOk)
        {
            ASSERT_TRUE(pStream->Seek(3, 0));
        }
    }
    pStream->Release();
}

TEST(SeekRules, MemoryStream)
{
    // Static storage lets the capture-less lambda name the buffer and keeps it alive for the
    // stream's whole life.
    static uint8_t buffer[10];
    CheckSeekRules([] { return new CMemoryStream(nullptr, buffer, sizeof(buffer), CMemoryStream::ACCESS_READ); });
}

TEST(SeekRules, UnlimitedStream)
{
    CheckSeekRules([] {
        CUnlimitedStream* pStream = new CUnlimitedStream;
        uint8_t bytes[10] = {};
        // Ten zero bytes give the stream its length of 10. CheckSeekRules sets the position
        // itself.
        pStream->Write(bytes, sizeof(bytes));
        return pStream;
    });
}

TEST(SeekRules, RangeStream)
{
    CheckSeekRules([] {
        CUnlimitedStream* pParent = new CUnlimitedStream;
        uint8_t bytes[30] = {};
        pParent->Write(bytes, sizeof(bytes));
        // Bytes 5 to 14 of the 30-byte parent form a range of length 10. The parent is released
        // right away because the range keeps its own reference, as KeepsItsParentAlive checks.
        CStreamRangeStream* pRange = new CStreamRangeStream(pParent, 5, 10);
        pParent->Release();
        return pRange;
    });
}

TEST(SeekRules, StandardStream)
{
    CheckSeekRules([] {
        FILE* pFile = std::tmpfile();
        // The ten digits give this stream the length of 10 that the seek rules expect.
        std::fwrite("0123456789", 1, 10, pFile);
        return new CStandardStream(pFile);
    });
}

// ---- CUnlimitedStream ----

TEST(UnlimitedStream, StartsWithTheInlineBufferAndDoublesOnGrowth)
{
    CUnlimitedStream stream;
    // A new stream starts on its 256-byte inline buffer. Exactly 256 bytes fit without moving it.
    EXPECT_EQ(stream.GetCapacity(), 256u);
    const uint8_t* pInline = stream.GetData();

    Bytes data(256, 0x11);
    ASSERT_EQ(stream.Write(data.data(), data.size()), 256u);
    EXPECT_EQ(stream.GetCapacity(), 256u);
    EXPECT_EQ(stream.GetData(), pInline);

    // The 257th byte doubles capacity to 512 and moves the data off the inline buffer. Both the
    // first and the 257th byte survive the move.
    ASSERT_EQ(stream.Write(data.data(), 1), 1u);
    EXPECT_EQ(stream.GetCapacity(), 512u);
    EXPECT_NE(stream.GetData(), pInline);
    EXPECT_EQ(stream.GetData()[0], 0x11);
    EXPECT_EQ(stream.GetData()[256], 0x11);
}

TEST(UnlimitedStream, SeekPastTheEndExtendsWithZeros)
{
    CUnlimitedStream stream;
    Bytes data(300, 0xAA);
    ASSERT_EQ(stream.Write(data.data(), data.size()), 300u);
    // 300 bytes exceed 256, so capacity doubles once, to 512.
    EXPECT_EQ(stream.GetCapacity(), 512u);
    EXPECT_EQ(stream.GetLength(), 300);

    // Seeking to 600 extends the length at once. The next write needs 601 bytes, beyond 512, so
    // capacity doubles to 1024.
    ASSERT_TRUE(stream.Seek(600, 0));
    EXPECT_EQ(stream.GetLength(), 600);
    ASSERT_EQ(stream.Write(data.data(), 1), 1u);
    EXPECT_EQ(stream.GetCapacity(), 1024u);
    EXPECT_EQ(stream.GetLength(), 601);

    ASSERT_TRUE(stream.Seek(300, 0));
    Bytes gap(300, 0xFF);
    // Bytes 300 to 599 were never written and must read back as zeros.
    ASSERT_EQ(stream.Read(gap.data(), gap.size()), 300u);
    EXPECT_EQ(gap, Bytes(300, 0));
}

TEST(UnlimitedStream, GapIsZeroEvenOverPreviouslyUsedCapacity)
{
    // Length never shrinks, but make sure a gap inside the inline buffer is cleared too.
    CUnlimitedStream stream;
    ASSERT_TRUE(stream.Seek(10, 0));
    // The output is pre-filled with ones so the read must overwrite every byte with zero.
    uint8_t out[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(stream.Seek(0, 0));
    ASSERT_EQ(stream.Read(out, 10), 10u);
    EXPECT_EQ(Bytes(out, out + 10), Bytes(10, 0));
}

TEST(UnlimitedStream, OverwriteInsideKeepsTheLength)
{
    CUnlimitedStream stream;
    ASSERT_EQ(stream.Write("abcdef", 6), 6u);
    ASSERT_TRUE(stream.Seek(1, 0));
    // Overwriting inside the data leaves the length at 6 and moves the position from 1 to 3.
    ASSERT_EQ(stream.Write("XY", 2), 2u);
    EXPECT_EQ(stream.GetLength(), 6);
    EXPECT_EQ(stream.Tell(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetData()), 6), "aXYdef");
}

TEST(UnlimitedStream, HugeSeekOrWriteFailsWithoutMoving)
{
    CUnlimitedStream stream;
    ASSERT_EQ(stream.Write("ab", 2), 2u);
    // A seek to 2^50 is refused, and both position and length stay at 2.
    EXPECT_FALSE(stream.Seek(int64_t(1) << 50, 0));
    EXPECT_EQ(stream.Tell(), 2);
    EXPECT_EQ(stream.GetLength(), 2);
    // An impossible size is refused before anything is copied, so 0 is returned and the length is
    // unchanged.
    EXPECT_EQ(stream.Write("x", std::numeric_limits<size_t>::max()), 0u);
    EXPECT_EQ(stream.GetLength(), 2);
}

TEST(UnlimitedStream, WriteToCopiesOnlyWithinTheWrittenLength)
{
    CUnlimitedStream source;
    ASSERT_EQ(source.Write("0123456789", 10), 10u);
    // WriteTo copies size bytes starting at offset within the source's 10 written bytes, all or
    // nothing. For example, {4, 3} copies bytes 3 to 6, which is "3456". {0, 10} is an empty copy
    // at the very end and succeeds, while {1, 10} would read past the end.
    struct Case { size_t size; size_t offset; bool bOk; std::string copied; };
    const Case cases[] = {
        {4, 3, true, "3456"},
        {10, 0, true, "0123456789"},
        {0, 10, true, ""},
        {1, 10, false, ""},
        {11, 0, false, ""},
        {std::numeric_limits<size_t>::max(), 2, false, ""}, // offset + size would wrap
        {2, std::numeric_limits<size_t>::max(), false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << "@" << c.offset);
        CUnlimitedStream target;
        EXPECT_EQ(source.WriteTo(&target, c.size, c.offset), c.bOk);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.GetData()), target.GetLength()), c.copied);
    }
    // A null target fails even for a copy that would otherwise be in range.
    EXPECT_FALSE(source.WriteTo(nullptr, 1, 0));
}

// ---- CStreamRangeStream ----

class RangeStreamTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each byte holds its own offset, so any value read reveals where it came from. The range
        // covers offsets 10 to 19.
        for (int i = 0; i < 100; ++i)
            m_Bytes[i] = static_cast<uint8_t>(i);
        m_pParent = new CMemoryStream(nullptr, m_Bytes, sizeof(m_Bytes), CMemoryStream::ACCESS_READ | CMemoryStream::ACCESS_WRITE);
        m_pRange = new CStreamRangeStream(m_pParent, 10, 10);
    }
    void TearDown() override
    {
        // The range is released before the parent, and each Release drops the reference the test
        // took with new.
        m_pRange->Release();
        m_pParent->Release();
    }
    uint8_t m_Bytes[100];
    CMemoryStream* m_pParent;
    CStreamRangeStream* m_pRange;
};

TEST_F(RangeStreamTest, ReadsAreClampedToTheRange)
{
    EXPECT_EQ(m_pRange->GetLength(), 10);
    uint8_t out[20] = {};
    // A request for 20 bytes yields only the range's 10, which are parent bytes 10 to 19.
    EXPECT_EQ(m_pRange->Read(out, 20), 10u);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[9], 19);
    EXPECT_EQ(m_pRange->Tell(), 10);
    EXPECT_EQ(m_pRange->Read(out, 1), 0u);

    // The position is 7 within the range, parent offset 17, so three bytes remain.
    ASSERT_TRUE(m_pRange->Seek(-3, 2));
    EXPECT_EQ(m_pRange->Read(out, 20), 3u);
    EXPECT_EQ(out[0], 17);
}

TEST_F(RangeStreamTest, WritesAreAllOrNothing)
{
    const uint8_t data[11] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // Eleven bytes exceed the ten-byte range, so nothing is written and the position stays 0.
    EXPECT_EQ(m_pRange->Write(data, 11), 0u);
    EXPECT_EQ(m_pRange->Tell(), 0);
    EXPECT_EQ(m_Bytes[10], 10);

    ASSERT_TRUE(m_pRange->Seek(8, 0));
    // Three bytes from range position 8 would cross the end at 10, so nothing is written. Two
    // bytes fit exactly and fill parent offsets 18 and 19, while 20 lies outside the range and is
    // untouched.
    EXPECT_EQ(m_pRange->Write(data, 3), 0u);
    EXPECT_EQ(m_Bytes[18], 18);
    EXPECT_EQ(m_pRange->Write(data, 2), 2u);
    EXPECT_EQ(m_Bytes[18], 0xEE);
    EXPECT_EQ(m_Bytes[19], 0xEE);
    EXPECT_EQ(m_Bytes[20], 20);
}

TEST_F(RangeStreamTest, SeeksTheParentBeforeEveryAccess)
{
    uint8_t out = 0;
    ASSERT_TRUE(m_pRange->Seek(5, 0));
    ASSERT_TRUE(m_pParent->Seek(90, 0));
    // The read still returns parent byte 15, the range start 10 plus position 5, because the range
    // repositions the parent itself.
    ASSERT_EQ(m_pRange->Read(&out, 1), 1u);
    EXPECT_EQ(out, 15);
}

TEST_F(RangeStreamTest, KeepsItsParentAlive)
{
    bool bDestroyed = false;
    CTracked* pOwner = new CTracked(bDestroyed);
    // Owner, parent and range form a chain. Once the test releases its references, only the range
    // holds the parent, and the parent holds the owner.
    CMemoryStream* pParent = new CMemoryStream(pOwner, m_Bytes, sizeof(m_Bytes), CMemoryStream::ACCESS_READ);
    pOwner->Release();
    CStreamRangeStream* pRange = new CStreamRangeStream(pParent, 0, 5);
    pParent->Release();
    EXPECT_FALSE(bDestroyed);
    uint8_t out[5];
    EXPECT_EQ(pRange->Read(out, 5), 5u);
    pRange->Release();
    EXPECT_TRUE(bDestroyed);
}

TEST(RangeStream, NegativeOrOverflowingBoundsAreClamped)
{
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CMemoryStream parent(nullptr, bytes, sizeof(bytes), CMemoryStream::ACCESS_READ);
    // A negative start and a negative length produce an empty range.
    CStreamRangeStream negative(&parent, -5, -1);
    EXPECT_EQ(negative.GetLength(), 0);
    CStreamRangeStream huge(&parent, 4, std::numeric_limits<int64_t>::max());
    uint8_t out[8] = {};
    // Only 4 bytes come back because the parent memory stream ends after byte 8.
    EXPECT_EQ(huge.Read(out, 8), 4u);
    EXPECT_EQ(out[0], 5);
    // Seeking far inside the (clamped) range must not overflow the parent offset.
    ASSERT_TRUE(huge.Seek(-1, 2));
    // One before the range's end lies far past the parent's data, so the read returns 0 rather
    // than wrapping around.
    EXPECT_EQ(huge.Read(out, 1), 0u);
}

// ---- CStandardStream ----

TEST(StandardStream, OpenFailsForMissingFile)
{
    EXPECT_EQ(CStandardStream::Open("/nonexistent-folder/none.bin", "rb"), nullptr);
    // A null path is rejected just like a missing file.
    EXPECT_EQ(CStandardStream::Open(nullptr, "rb"), nullptr);
}

TEST(StandardStream, RoundTripsThroughAFile)
{
    // The process id in the name keeps concurrent test runs from sharing the file.
    std::string path = (std::filesystem::temp_directory_path() / ("stream_test_" + std::to_string(::getpid()) + ".bin")).string();
    CStandardStream* pWriter = CStandardStream::Open(path.c_str(), "wb");
    ASSERT_NE(pWriter, nullptr);
    // Open hands back a single reference, so one Release ends the stream.
    EXPECT_EQ(pWriter->GetRefCount(), 1);
    ASSERT_TRUE(pWriter->WriteString("hello", 5));
    ASSERT_TRUE(pWriter->WriteUInt32(0xDEADBEEF));
    // 1 length byte + 5 characters + 4 bytes of the uint32 = 10.
    EXPECT_EQ(pWriter->GetLength(), 10);
    EXPECT_EQ(pWriter->Tell(), 10);
    pWriter->Release();

    CStandardStream* pReader = CStandardStream::Open(path.c_str(), "r+b");
    ASSERT_NE(pReader, nullptr);
    char* szText = nullptr;
    size_t length = 0;
    ASSERT_TRUE(pReader->ReadString(szText, length));
    EXPECT_STREQ(szText, "hello");
    _GFree(szText);
    // Switching from reading to writing without an explicit seek must still work.
    ASSERT_TRUE(pReader->WriteUInt8(0x42));
    ASSERT_TRUE(pReader->Seek(0, 0));
    uint8_t bytes[10] = {};
    EXPECT_EQ(pReader->Read(bytes, 10), 10u);
    // After the string the position is 6, so the write replaced the first byte of the
    // little-endian 0xDEADBEEF. The next byte, 0xBE, is untouched.
    EXPECT_EQ(bytes[6], 0x42);
    EXPECT_EQ(bytes[7], 0xBE);
    pReader->Release();
    // The temporary file is deleted once both streams are released.
    std::filesystem::remove(path);
}
