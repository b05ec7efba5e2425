// Script values: kind tables, the wire format of every kind, conversions, copying and
// the handling of hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Engine/Argument.h"
#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentKinds.h"
#include "Engine/ArgumentMap.h"
#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/Reflection.h"
#include "Engine/Scripting.h"
#include "Engine/UnlimitedStream.h"

using namespace Corvane3D;

namespace {

using Bytes = std::vector<uint8_t>;
using Value = Strong<CArgument>;

// Adopts a pointer that already carries the one reference its creator gave it, so the Strong
// handle takes that reference over without adding one. Every value made with new or returned by
// Create or ReadTagged goes through here, which is why the tests can expect a reference count of
// 1.
Value Own(CArgument* p) { return Value::Adopt(p); }

// A read-only stream over a copy of the bytes.
struct ReadOnly
{
    // m_Bytes is declared before m_pStream, so it is built first and the stream points into bytes
    // this object already owns. Swapping the two declarations would point the stream at a vector
    // that has not been filled yet.
    explicit ReadOnly(Bytes bytes)
        : m_Bytes(std::move(bytes)), m_pStream(new CMemoryStream(nullptr, m_Bytes.data(), m_Bytes.size(), CMemoryStream::ACCESS_READ))
    {
    }
    // Drops the reference made by new in the constructor. The stream is released before m_Bytes,
    // the buffer it reads from, is destroyed.
    ~ReadOnly() { m_pStream->Release(); }
    Stream* Get() { return m_pStream; }
    Bytes m_Bytes;
    CMemoryStream* m_pStream;
};

// Writes the value with its leading kind tag into a growing stream and returns whatever bytes were
// produced. It returns them even when WriteTagged fails, so callers that care about success must
// pass pOk.
Bytes Tagged(const CArgument* pValue, bool* pOk = nullptr)
{
    CUnlimitedStream stream;
    bool bOk = pValue->WriteTagged(&stream);
    if (pOk)
        *pOk = bOk;
    return Bytes(stream.GetData(), stream.GetData() + stream.GetLength());
}

// The little-endian bytes of a float's bit pattern, spelled out independently of the streams.
Bytes FloatBytes(uint32_t bits)
{
    // Lowest byte first, e.g. bits 0x3F000000 give {0x00, 0x00, 0x00, 0x3F}, matching the order
    // the wire cases expect for float payloads.
    return {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Resolves ids from a fixed table; an object's current id may differ from the one it was
// first sent under.
class CFakeManager : public INetObjectResolver
{
public:
    // Unknown ids give nullptr, which lets tests decode an element whose object is gone.
    CBaseObject* ResolveNetObject(int32_t iId) override
    {
        auto it = m_Objects.find(iId);
        return it == m_Objects.end() ? nullptr : it->second;
    }
    // Linear search that reports the first id mapped to the object. Re-mapping an object to a new
    // key changes what later writes send.
    bool GetNetObjectId(CBaseObject* pObject, int32_t& iId) override
    {
        for (auto& [id, p] : m_Objects)
        {
            if (p == pObject)
            {
                iId = id;
                return true;
            }
        }
        return false;
    }
    // The test fills this directly. An empty map makes every lookup in both directions fail.
    std::map<int32_t, CBaseObject*> m_Objects;
};

// A VM-side hold that counts how many holds exist, and can refuse to duplicate.
class CFakeHandle : public IScriptValueHandle
{
public:
    // Counts through a reference to a counter owned by the test, so the counter must outlive every
    // handle. A test can then check that clones add a hold and that destroying values brings the
    // count back to zero.
    CFakeHandle(int& iLive, bool bRefuse) : m_iLive(iLive), m_bRefuse(bRefuse) { ++m_iLive; }
    ~CFakeHandle() override { --m_iLive; }
    // A refusing handle returns nullptr. Its successful duplicates never refuse, since they are
    // built with false.
    IScriptValueHandle* Duplicate() const override { return m_bRefuse ? nullptr : new CFakeHandle(m_iLive, false); }
    int& m_iLive;
    bool m_bRefuse;
};

// Makes a context current for the test and captures what it prints.
class CCapturedLog
{
public:
    // m_Context is built before this body runs, so it exists when made current. Stdout capture
    // starts only after that.
    CCapturedLog()
    {
        m_Context.MakeCurrent();
        testing::internal::CaptureStdout();
    }
    // Ends the capture begun in the constructor and returns what was printed, so it is called once
    // per instance, after the code under test runs.
    std::string Take() { return testing::internal::GetCapturedStdout(); }

private:
    Context m_Context;
};

tMatrix4x4 Identity()
{
    // Relies on tMatrix4x4 default-constructing to zeros, since only the diagonal is set here.
    tMatrix4x4 mat;
    // Index i * 5 walks 0, 5, 10, 15, the diagonal of a 16-element matrix in either row or column
    // order.
    for (int i = 0; i < 4; ++i)
        mat.m[i * 5] = 1.0f;
    return mat;
}

CArgument* ArrayOfIntAndHi()
{
    CArgumentArray* pArray = new CArgumentArray;
    // An int argument makes an integer kind (tag 0x04), so the expected bytes below carry a
    // four-byte payload for 5.
    pArray->AddNumber(5);
    pArray->AddString("hi");
    return pArray;
}

CArgument* MapOf(const char* szKey, size_t length, CArgument* pValue)
{
    CArgumentMap* pMap = new CArgumentMap;
    // Takes over the reference pValue was created with; the explicit length lets the key be empty
    // or hold NUL bytes.
    pMap->Set(szKey, length, pValue);
    return pMap;
}

// One transferable kind: a factory that makes a fresh value each call, and the exact bytes
// WriteTagged must produce, tag first.
struct WireCase
{
    const char* szName;
    std::function<CArgument*()> make;
    Bytes tagged;
    // Decode passes this as the flag allowing element values, since tag 0x06 is refused otherwise.
    bool bElement = false; // only readable where element values are supplied
};

std::vector<WireCase> WireCases()
{
    // Seven pieces give 4 + 16 + 4 + 16 + 4 + 16 + 4 = 64 bytes, the 16 floats of Identity(): each
    // run of 16 zero bytes is the four zero floats between two diagonal entries.
    const Bytes identity = Concat({FloatBytes(0x3F800000), Bytes(16, 0), FloatBytes(0x3F800000), Bytes(16, 0),
                                   FloatBytes(0x3F800000), Bytes(16, 0), FloatBytes(0x3F800000)});
    std::string longText(200, 'x');
    // At 200 bytes the length prefix takes two bytes instead of one, so this case covers the
    // multi-byte form of the length count.
    Bytes longString = {0x02, 0xC8, 0x01};
    longString.insert(longString.end(), longText.begin(), longText.end());
    // Element (0x06) is the only case marked bElement. Maps show the layout count, entry tag, key
    // length, key, payload, e.g. a=true is count 1, tag 0x01, length 1, 'a', 0x01.
    return {
        {"nil", [] { return new CArgument(ARGUMENT_NIL); }, {0x00}},
        {"undefined", [] { return new CArgument(ARGUMENT_UNDEFINED); }, {0x0C}},
        {"true", [] { return new CArgumentBoolean(true); }, {0x01, 0x01}},
        {"false", [] { return new CArgumentBoolean(false); }, {0x01, 0x00}},
        {"string", [] { return new CArgumentString("hi"); }, {0x02, 0x02, 0x68, 0x69}},
        {"empty string", [] { return new CArgumentString(""); }, {0x02, 0x00}},
        {"string with NUL", [] { return new CArgumentString("a\0b", 3); }, {0x02, 0x03, 0x61, 0x00, 0x62}},
        {"200-byte string", [longText] { return new CArgumentString(longText.c_str()); }, longString},
        {"integer", [] { return new CArgumentInteger(0x01020304); }, {0x04, 0x04, 0x03, 0x02, 0x01}},
        {"negative integer", [] { return new CArgumentInteger(-2); }, {0x04, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"float", [] { return new CArgumentFloat(1.5f); }, {0x05, 0x00, 0x00, 0xC0, 0x3F}},
        {"element", [] { return new CArgumentNetObject(nullptr, 7, nullptr); }, {0x06, 0x07, 0x00, 0x00, 0x00}, true},
        {"vector2d", [] { return new CArgumentVector2D({1.0f, -2.0f}); },
         Concat({{0x08}, FloatBytes(0x3F800000), FloatBytes(0xC0000000)})},
        {"vector3d", [] { return new CArgumentVector3D({1.0f, 2.0f, 0.5f}); },
         Concat({{0x09}, FloatBytes(0x3F800000), FloatBytes(0x40000000), FloatBytes(0x3F000000)})},
        {"matrix4x4", [] { return new CArgumentMatrix4x4(Identity()); }, Concat({{0x0B}, identity})},
        {"long integer", [] { return new CArgumentLongInteger(-2); }, {0x0F, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"double", [] { return new CArgumentDouble(1.5); }, {0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}},
        {"array of 5 and hi", ArrayOfIntAndHi, {0x11, 0x02, 0x04, 0x05, 0x00, 0x00, 0x00, 0x02, 0x02, 0x68, 0x69}},
        {"empty array", [] { return new CArgumentArray; }, {0x11, 0x00}},
        {"map a=true", [] { return MapOf("a", 1, new CArgumentBoolean(true)); }, {0x12, 0x01, 0x01, 0x01, 0x61, 0x01}},
        {"map with empty key", [] { return MapOf("", 0, new CArgumentInteger(1)); },
         {0x12, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"empty map", [] { return new CArgumentMap; }, {0x12, 0x00}},
        {"function", [] { return new CArgumentFunction; }, {0x13}},
        {"bytes", [] { return new CArgumentBytes("\x00\x01\xFF", 3); }, {0x15, 0x03, 0x00, 0x01, 0xFF}},
        {"empty bytes", [] { return new CArgumentBytes; }, {0x15, 0x00}},
    };
}

// Reads one tagged value from a private copy of the bytes. The stream position afterwards tells
// how many bytes the reader took, so tests can check that it read exactly one value and nothing
// beyond it.
Value Decode(const Bytes& bytes, bool bElements, INetObjectResolver* pManager, int64_t* pConsumed = nullptr)
{
    ReadOnly input(bytes);
    Value value = Own(CArgument::ReadTagged(input.Get(), pManager, bElements));
    if (pConsumed)
        *pConsumed = input.Get()->Tell();
    return value;
}

} // namespace

// Tags 0 to 21 each have an identifier and a script-facing name. Integer and long integer share
// the name "integer", and float and double share "number", so names alone cannot tell those kinds
// apart.
TEST(ArgumentTables, IdentifiersAndTypeNamesCoverEveryTagInOrder)
{
    const char* const identifiers[] = {
        "ARGUMENT_NIL", "ARGUMENT_BOOLEAN", "ARGUMENT_STRING", "ARGUMENT_TABLE", "ARGUMENT_INTEGER",
        "ARGUMENT_FLOAT", "ARGUMENT_NETOBJECT", "ARGUMENT_OBJECT", "ARGUMENT_VECTOR2D", "ARGUMENT_VECTOR3D",
        "ARGUMENT_VECTOR4D", "ARGUMENT_MATRIX4X4", "ARGUMENT_UNDEFINED", "ARGUMENT_LUAREF", "ARGUMENT_JSVALUE",
        "ARGUMENT_LONGINTEGER", "ARGUMENT_DOUBLE", "ARGUMENT_ARRAY", "ARGUMENT_MAP", "ARGUMENT_FUNCTION",
        "ARGUMENT_SQREF", "ARGUMENT_BYTES"};
    const char* const names[] = {"null", "boolean", "string", "table", "integer", "number", "element", "instance",
                                 "Vector2D", "Vector3D", "Vector4D", "Matrix4x4", "undefined", "luaref", "jsvalue",
                                 "integer", "number", "array", "map", "function", "sqref", "bytes"};
    // Only indices 0 to 21 are valid for both tables; 22 and 255 probe the fallbacks just after.
    for (int tag = 0; tag < 22; ++tag)
    {
        EXPECT_STREQ(CArgument::GetTypeIdentifier(uint8_t(tag)), identifiers[tag]) << tag;
        EXPECT_STREQ(CArgument::GetTypeName(uint8_t(tag)), names[tag]) << tag;
    }
    EXPECT_STREQ(CArgument::GetTypeIdentifier(22), "ARGUMENT_UNKNOWN");
    EXPECT_STREQ(CArgument::GetTypeName(255), "unknown");
}

TEST(ArgumentFactory, CreatesExactlyTheReadableKinds)
{
    // Kinds the factory will not make from a tag alone, beside every tag above 21. The same list
    // reappears as the tags that fail inside containers.
    const std::vector<int> refused = {3, 6, 7, 10, 13, 14, 20};
    for (int tag = 0; tag < 256; ++tag)
    {
        Value value = Own(CArgument::Create(uint8_t(tag)));
        bool bRefused = tag > 21 || std::find(refused.begin(), refused.end(), tag) != refused.end();
        if (bRefused)
        {
            EXPECT_FALSE(value) << tag;
            continue;
        }
        ASSERT_TRUE(value) << tag;
        EXPECT_EQ(value->GetType(), tag);
        // A fresh value holds exactly one reference, the one adopted by Own.
        EXPECT_EQ(value->GetRefCount(), 1);
    }
}

TEST(ArgumentWire, EveryTransferableKindEncodesToItsExactBytes)
{
    for (const WireCase& c : WireCases())
    {
        SCOPED_TRACE(c.szName);
        Value value = Own(c.make());
        bool bOk = false;
        EXPECT_EQ(Tagged(value.Get(), &bOk), c.tagged);
        EXPECT_TRUE(bOk);
        // Preset so a GetSize that returned true without writing the size would fail the next
        // check.
        size_t size = 999;
        EXPECT_TRUE(value->GetSize(size));
        // GetSize reports the payload length without the tag byte, e.g. 4 for the five bytes of an
        // integer.
        EXPECT_EQ(size, c.tagged.size() - 1);
    }
}

TEST(ArgumentWire, EveryTransferableKindDecodesAndReencodesIdentically)
{
    CFakeManager manager;
    for (const WireCase& c : WireCases())
    {
        SCOPED_TRACE(c.szName);
        int64_t consumed = 0;
        Value value = Decode(c.tagged, c.bElement, &manager, &consumed);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->GetType(), c.tagged[0]);
        // Consumed must equal the full length: reading fewer or more bytes would corrupt whatever
        // follows in a real stream.
        EXPECT_EQ(consumed, static_cast<int64_t>(c.tagged.size()));
        EXPECT_EQ(Tagged(value.Get()), c.tagged);
    }
}

TEST(ArgumentWire, EveryStrictPrefixOfEveryKindFailsToDecode)
{
    CFakeManager manager;
    for (const WireCase& c : WireCases())
    {
        // Length 0 is included, so an empty stream must fail as well as any cut inside a payload
        // or a length.
        for (size_t length = 0; length < c.tagged.size(); ++length)
        {
            Bytes prefix(c.tagged.begin(), c.tagged.begin() + length);
            EXPECT_FALSE(Decode(prefix, c.bElement, &manager)) << c.szName << " cut to " << length;
        }
    }
}

TEST(ArgumentWire, DecodedPayloadsHoldTheWrittenValues)
{
    // Any nonzero byte after the boolean tag reads as true, not just 0x01.
    Value boolean = Decode({0x01, 0x07}, false, nullptr);
    ASSERT_TRUE(boolean);
    EXPECT_TRUE(boolean->ToBoolean());

    Value text = Decode({0x02, 0x03, 0x61, 0x00, 0x62}, false, nullptr);
    size_t length = 0;
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text->ToString(&length), 3), std::string("a\0b", 3));
    EXPECT_EQ(length, 3u);
    // The stored text is followed by a terminating NUL after its three bytes, even though it holds
    // a NUL of its own.
    EXPECT_EQ(text->ToString()[3], '\0');

    Value bytes = Decode({0x15, 0x00}, false, nullptr);
    ASSERT_TRUE(bytes);
    // An empty byte block still gives a non-null pointer with length 0, so callers can tell it
    // from a wrong kind, where ToBytes returns nullptr.
    EXPECT_NE(bytes->ToBytes(&length), nullptr);
    EXPECT_EQ(length, 0u);

    Value vector = Decode(Concat({{0x09}, FloatBytes(0x3F800000), FloatBytes(0x40000000), FloatBytes(0x3F000000)}), false, nullptr);
    ASSERT_TRUE(vector);
    tVector3D vec = vector->ToVector3D();
    EXPECT_EQ(vec.x, 1.0f);
    EXPECT_EQ(vec.y, 2.0f);
    EXPECT_EQ(vec.z, 0.5f);

    Value function = Decode({0x13}, false, nullptr);
    ASSERT_TRUE(function);
    EXPECT_TRUE(function->IsFunction());
    // A decoded function carries no callable; only the kind crosses the wire.
    EXPECT_EQ(function->ToFunction(), nullptr);
}

TEST(ArgumentWire, NestedContainersRoundTripWithTheirContents)
{
    Strong<CArgumentArray> inner = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    inner->AddNumber(int64_t(-5));
    inner->AddVector2D({3.0f, 4.0f});
    CArgumentMap* pMap = new CArgumentMap;
    // The map gets a clone, so the later comparison checks the decoded list against the untouched
    // original in inner.
    pMap->Set("list", inner->Clone());
    pMap->Set("name", new CArgumentString("bob"));
    pMap->Set("pi", new CArgumentDouble(3.25));
    CArgumentArray outer;
    // Append takes over pMap's creation reference, so outer owns the map and its contents.
    outer.Append(pMap);
    outer.AddBoolean(false);
    outer.AddNull();

    Bytes encoded = Tagged(&outer);
    Value decoded = Decode(encoded, false, nullptr);
    ASSERT_TRUE(decoded);
    // The cast is valid only because the encoded top tag is an array; the count check follows
    // before any element is used.
    CArgumentArray* pDecoded = static_cast<CArgumentArray*>(decoded.Get());
    ASSERT_EQ(pDecoded->GetCount(), 3u);
    CArgumentMap* pDecodedMap = static_cast<CArgumentMap*>(pDecoded->Get(0));
    ASSERT_TRUE(pDecodedMap->IsMap());
    EXPECT_STREQ(pDecodedMap->Get("name")->ToString(), "bob");
    CArgument* pList = pDecodedMap->Get("list");
    ASSERT_TRUE(pList && pList->IsArray());
    EXPECT_EQ(Tagged(pList), Tagged(inner.Get()));
    double pi = 0;
    EXPECT_TRUE(pDecodedMap->Get("pi")->ToNumber(pi));
    EXPECT_EQ(pi, 3.25);
    EXPECT_TRUE(pDecoded->Get(2)->IsNull());
    size_t size = 0;
    EXPECT_TRUE(outer.GetSize(size));
    // The nested size must equal the written payload, so GetSize and the writer have to agree at
    // every level.
    EXPECT_EQ(size, encoded.size() - 1);
}

TEST(ArgumentWire, MapDecodingDoesNotDependOnEntryOrder)
{
    // b=2 written before a=1.
    Value value = Decode({0x12, 0x02, 0x04, 0x01, 0x62, 0x02, 0x00, 0x00, 0x00, 0x04, 0x01, 0x61, 0x01, 0x00, 0x00, 0x00},
                         false, nullptr);
    // Lookup is by key, so the order entries were written in does not matter.
    ASSERT_TRUE(value);
    CArgumentMap* pMap = static_cast<CArgumentMap*>(value.Get());
    int32_t a = 0, b = 0;
    EXPECT_TRUE(pMap->Get("a")->ToNumber(a));
    EXPECT_TRUE(pMap->Get("b")->ToNumber(b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST(ArgumentWire, ArrayWithUnreadableSecondElementFailsAndNamesIt)
{
    CCapturedLog log;
    // Count 2, the integer 5, then tag 0x03, which the factory refuses. The log numbers elements
    // from 1, so the second element is reported as "Argument 2 of 2".
    Value value = Decode({0x11, 0x02, 0x04, 0x05, 0x00, 0x00, 0x00, 0x03}, false, nullptr);
    std::string printed = log.Take();
    EXPECT_FALSE(value);
    EXPECT_NE(printed.find("CArgument::Create(ARGUMENT_TABLE) - Failed. (Argument 2 of 2)"), std::string::npos) << printed;
}

TEST(ArgumentWire, MapWithElementValueFailsOnTheGenericPath)
{
    CFakeManager manager;
    CCapturedLog log;
    // Even with a manager supplied, an element inside a map goes through Create, which refuses tag
    // 0x06, so the whole map fails.
    Value value = Decode({0x12, 0x01, 0x06, 0x01, 0x61, 0x07, 0x00, 0x00, 0x00}, false, &manager);
    std::string printed = log.Take();
    EXPECT_FALSE(value);
    EXPECT_NE(printed.find("CArgument::Create(ARGUMENT_NETOBJECT) - Failed"), std::string::npos) << printed;
}

TEST(ArgumentWire, UnreadableTagsInsideContainersFailTheWholeRead)
{
    // Each tag is tried as an array element, as a map value behind an empty key, and on its own at
    // the top level, with zero bytes as the payload.
    for (int tag : {3, 6, 7, 10, 13, 14, 20, 22, 255})
    {
        Bytes array = {0x11, 0x01, uint8_t(tag), 0x00, 0x00, 0x00, 0x00};
        Bytes map = {0x12, 0x01, uint8_t(tag), 0x00, 0x00, 0x00, 0x00, 0x00};
        EXPECT_FALSE(Decode(array, false, nullptr)) << tag;
        EXPECT_FALSE(Decode(map, false, nullptr)) << tag;
        EXPECT_FALSE(Decode({uint8_t(tag), 0, 0, 0, 0}, false, nullptr)) << tag;
    }
}

TEST(ArgumentWire, InstancesAndScriptVMValuesRefuseToBeWritten)
{
    int iLive = 0;
    Strong<CBaseObject> object = Strong<CBaseObject>::Adopt(new CBaseObject);
    std::vector<Value> values;
    values.push_back(Own(new CArgumentObject(object.Get())));
    values.push_back(Own(new CArgumentLuaRef(new CFakeHandle(iLive, false))));
    values.push_back(Own(new CArgumentJSValue(new CFakeHandle(iLive, false))));
    values.push_back(Own(new CArgumentSqRef(new CFakeHandle(iLive, false))));
    for (const Value& value : values)
    {
        SCOPED_TRACE(CArgument::GetTypeIdentifier(value->GetType()));
        bool bOk = true;
        Tagged(value.Get(), &bOk);
        EXPECT_FALSE(bOk);
        size_t size;
        EXPECT_FALSE(value->GetSize(size));

        CArgumentArray array;
        array.AddNumber(1);
        // Add stores a clone, and instances are cloned by sharing their object, so the unwritable
        // kind is really inside the array.
        array.Add(value.Get());
        Tagged(&array, &bOk);
        EXPECT_FALSE(bOk);
        EXPECT_FALSE(array.GetSize(size));

        CArgumentMap map;
        // Clone of the script values duplicates their handle, so none of these handles refuses and
        // the map always gets an entry.
        map.Set("k", value->Clone());
        Tagged(&map, &bOk);
        EXPECT_FALSE(bOk);
    }
}

TEST(ArgumentWire, ArraysBeyondTheOneByteCountRefuseToBeWritten)
{
    CArgumentArray array;
    // 255 is the largest count one byte can carry.
    for (int i = 0; i < 255; ++i)
        array.AddBoolean(true);
    size_t size = 0;
    EXPECT_TRUE(array.GetSize(size));
    // One count byte plus 255 booleans of tag and payload byte each: 1 + 255 * 2 = 511.
    EXPECT_EQ(size, 1u + 255u * 2u);
    bool bOk = false;
    Bytes bytes = Tagged(&array, &bOk);
    EXPECT_TRUE(bOk);
    EXPECT_EQ(bytes[1], 0xFF);

    // The 256th element no longer fits the count byte, so both sizing and writing fail rather than
    // write a wrapped count.
    array.AddBoolean(true);
    EXPECT_FALSE(array.GetSize(size));
    Tagged(&array, &bOk);
    EXPECT_FALSE(bOk);
}

namespace {

// depth nested containers of one kind, innermost empty. A parent writes its child's tag, so
// each level below the top is the count 1, the child's tag and (for maps) the empty key.
Bytes NestedBytes(int depth, bool bMaps)
{
    // Worked example: depth 3 of maps gives 12 01 12 00 01 12 00 00. Each inner level adds count
    // 1, the tag and an empty key, and the closing 00 is the innermost empty count.
    const uint8_t tag = bMaps ? 0x12 : 0x11;
    Bytes bytes = {tag};
    for (int level = 1; level < depth; ++level)
    {
        bytes.insert(bytes.end(), {0x01, tag});
        if (bMaps)
            bytes.push_back(0x00);
    }
    // The innermost container is empty, so its count is zero.
    bytes.push_back(0x00);
    return bytes;
}

CArgument* NestedArrays(int depth)
{
    CArgumentArray* pArray = new CArgumentArray;
    // Depth 1 is a single empty array, so depth n holds n arrays in total, matching NestedBytes(n,
    // false).
    if (depth > 1)
        pArray->Append(NestedArrays(depth - 1));
    return pArray;
}

} // namespace

TEST(ArgumentLimits, NestingUpToTheLimitDecodesAndBeyondFails)
{
    for (bool bMaps : {false, true})
    {
        SCOPED_TRACE(bMaps ? "maps" : "arrays");
        // Exactly ARGUMENT_MAX_NESTING levels, counting the outermost, are accepted; one more is
        // refused.
        EXPECT_TRUE(Decode(NestedBytes(int(ARGUMENT_MAX_NESTING), bMaps), false, nullptr));
        EXPECT_FALSE(Decode(NestedBytes(int(ARGUMENT_MAX_NESTING) + 1, bMaps), false, nullptr));
        // A very deep input must be refused as well, not just one level past the limit.
        EXPECT_FALSE(Decode(NestedBytes(100000, bMaps), false, nullptr));
        // A refused read leaves no depth behind.
        EXPECT_TRUE(Decode(NestedBytes(int(ARGUMENT_MAX_NESTING), bMaps), false, nullptr));
    }
}

TEST(ArgumentLimits, NestingBeyondTheLimitIsNotWritten)
{
    // The deepest value that may still be written; its bytes must match what the decoder accepts
    // at that depth.
    Value deepest = Own(NestedArrays(int(ARGUMENT_MAX_NESTING)));
    bool bOk = false;
    EXPECT_EQ(Tagged(deepest.Get(), &bOk), NestedBytes(int(ARGUMENT_MAX_NESTING), false));
    EXPECT_TRUE(bOk);
    Value tooDeep = Own(NestedArrays(int(ARGUMENT_MAX_NESTING) + 1));
    Tagged(tooDeep.Get(), &bOk);
    EXPECT_FALSE(bOk);
    size_t size;
    // Sizing uses the same depth limit as writing, so a failing GetSize and a failing write agree.
    EXPECT_FALSE(tooDeep->GetSize(size));
}

TEST(ArgumentLimits, HugeAnnouncedCountsAndLengthsFailWithoutAllocating)
{
    // Each entry announces far more data than follows it; decoding must fail from the short input.
    // The test sees only the failure, not how much was allocated.
    const std::vector<Bytes> hostile = {
        {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01, 0x00, 0x01, 0x01},       // map of 4 billion entries
        {0x12, 0x80, 0x80, 0x80, 0x80, 0x01},                               // over-long compact count
        {0x11, 0xFF, 0x01, 0x01},                                           // array of 255, one present
        {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x61},                         // 4 GB string
        {0x15, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00},                   // 4 GB byte block
        {0x12, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},                   // 4 GB key
    };
    for (const Bytes& bytes : hostile)
        EXPECT_FALSE(Decode(bytes, false, nullptr)) << int(bytes[0]) << " " << bytes.size();
}

TEST(ArgumentLimits, FailedContainerReadLeavesTheContainerEmpty)
{
    // The existing element must be gone after a failed read, not kept beside partial results.
    CArgumentArray array;
    array.AddNumber(1);
    // Read here takes the payload without a kind tag: count 2, the integer 5, then an integer tag
    // with only one of its four bytes.
    ReadOnly input({0x02, 0x04, 0x05, 0x00, 0x00, 0x00, 0x04, 0x06});
    EXPECT_FALSE(array.Read(input.Get()));
    EXPECT_EQ(array.GetCount(), 0u);

    CArgumentMap map;
    map.Set("old", new CArgumentInteger(1));
    // Count 2, a full entry a=true, then a second boolean entry cut off before its key length.
    ReadOnly mapInput({0x02, 0x01, 0x01, 0x61, 0x01, 0x01});
    EXPECT_FALSE(map.Read(mapInput.Get()));
    EXPECT_EQ(map.GetCount(), 0u);
}

namespace {

// The value each of the six targets must hold after ToNumber for one source value.
struct NumberCase
{
    const char* szName;
    std::function<CArgument*()> make;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    float f;
    double d;
};

} // namespace

TEST(ArgumentConversion, ToNumberFollowsTheCConversionsAndStaysDefinedOutOfRange)
{
    // 2^63, one past INT64_MAX, which still fits uint64 exactly.
    const double twoPow63 = 9223372036854775808.0;
    // In range, conversion truncates toward zero (2.9 gives 2, -0.5 gives 0). Signed targets clamp
    // at their bounds, and a 64-bit source keeps only its low 32 bits in 32-bit targets (2^32+5
    // gives 5). Negatives into unsigned targets give the values listed, e.g. -2.9 gives
    // 0xFFFFFFFE.
    const NumberCase cases[] = {
        {"int -7", [] { return new CArgumentInteger(-7); }, -7, 0xFFFFFFF9u, -7, 0xFFFFFFFFFFFFFFF9ull, -7.0f, -7.0},
        {"long 2^32+5", [] { return new CArgumentLongInteger(0x100000005ll); }, 5, 5u, 0x100000005ll, 0x100000005ull,
         4294967296.0f, 4294967301.0},
        {"long -1", [] { return new CArgumentLongInteger(-1); }, -1, 0xFFFFFFFFu, -1, UINT64_MAX, -1.0f, -1.0},
        {"double 2.9", [] { return new CArgumentDouble(2.9); }, 2, 2u, 2, 2u, 2.9f, 2.9},
        {"double -2.9", [] { return new CArgumentDouble(-2.9); }, -2, 0xFFFFFFFEu, -2, 0xFFFFFFFFFFFFFFFEull, -2.9f, -2.9},
        {"float 3.75", [] { return new CArgumentFloat(3.75f); }, 3, 3u, 3, 3u, 3.75f, 3.75},
        {"float -0.5", [] { return new CArgumentFloat(-0.5f); }, 0, 0u, 0, 0u, -0.5f, -0.5},
        {"double 2^63", [twoPow63] { return new CArgumentDouble(twoPow63); }, INT32_MAX, 0xFFFFFFFFu, INT64_MAX,
         0x8000000000000000ull, 9223372036854775808.0f, twoPow63},
        {"double 1.5e19", [] { return new CArgumentDouble(1.5e19); }, INT32_MAX, 0xFFFFFFFFu, INT64_MAX,
         15000000000000000000ull, 1.5e19f, 1.5e19},
        {"double 1e300", [] { return new CArgumentDouble(1e300); }, INT32_MAX, 0xFFFFFFFFu, INT64_MAX, UINT64_MAX,
         INFINITY, 1e300},
        {"double -1e300", [] { return new CArgumentDouble(-1e300); }, INT32_MIN, 0u, INT64_MIN, 0x8000000000000000ull,
         -INFINITY, -1e300},
        {"float 3e9", [] { return new CArgumentFloat(3e9f); }, INT32_MAX, 3000000000u, 3000000000ll, 3000000000ull,
         3e9f, double(3e9f)},
    };
    for (const NumberCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        Value value = Own(c.make());
        // Every target starts at 1, so a conversion that left it untouched would show up in the
        // checks.
        int32_t i32 = 1;
        uint32_t u32 = 1;
        int64_t i64 = 1;
        uint64_t u64 = 1;
        float f = 1;
        double d = 1;
        EXPECT_TRUE(value->ToNumber(i32) && value->ToNumber(u32) && value->ToNumber(i64) && value->ToNumber(u64) &&
                    value->ToNumber(f) && value->ToNumber(d));
        EXPECT_EQ(i32, c.i32);
        EXPECT_EQ(u32, c.u32);
        EXPECT_EQ(i64, c.i64);
        EXPECT_EQ(u64, c.u64);
        EXPECT_EQ(f, c.f);
        EXPECT_EQ(d, c.d);
    }
}

TEST(ArgumentConversion, NaNConvertsToZeroForIntegerTargets)
{
    // NaN has no integer counterpart, so integer targets are expected to get 0 while the float
    // target stays NaN.
    Value value = Own(new CArgumentDouble(std::numeric_limits<double>::quiet_NaN()));
    int32_t i32 = 1;
    uint32_t u32 = 1;
    int64_t i64 = 1;
    uint64_t u64 = 1;
    float f = 0;
    EXPECT_TRUE(value->ToNumber(i32) && value->ToNumber(u32) && value->ToNumber(i64) && value->ToNumber(u64) &&
                value->ToNumber(f));
    EXPECT_EQ(i32, 0);
    EXPECT_EQ(u32, 0u);
    EXPECT_EQ(i64, 0);
    EXPECT_EQ(u64, 0u);
    EXPECT_TRUE(std::isnan(f));
}

TEST(ArgumentConversion, NoImplicitConversionBetweenKinds)
{
    Value text = Own(new CArgumentString("5"));
    Value number = Own(new CArgumentInteger(1));
    Value boolean = Own(new CArgumentBoolean(true));
    int32_t i = 7;
    // A failed conversion still writes 0 into the target, replacing the preset 7, and a
    // numeric-looking string is not parsed.
    EXPECT_FALSE(text->ToNumber(i));
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(boolean->ToNumber(i));
    EXPECT_FALSE(number->ToBoolean());
    EXPECT_EQ(number->ToString(), nullptr);
    EXPECT_EQ(text->ToBytes(), nullptr);
    EXPECT_EQ(number->ToObject(), nullptr);
    EXPECT_EQ(number->ToFunction(), nullptr);
    // A wrong-kind vector read gives a zero vector instead of failing.
    EXPECT_EQ(text->ToVector3D().x, 0.0f);
}

TEST(ArgumentConversion, WrongKindAccessIsReportedAsAnAssertion)
{
    bool bWasShowing = g_bShowAsserts;
    // Assertion text is printed only while g_bShowAsserts is set. The old value is restored before
    // any check runs, so a failing expectation cannot leave the flag changed for later tests.
    g_bShowAsserts = true;
    CCapturedLog log;
    Value number = Own(new CArgumentInteger(1));
    Value text = Own(new CArgumentString("x"));
    // Results are ignored; only the printed condition names matter here.
    number->ToString();
    text->ToVector2D();
    double d;
    text->ToNumber(d);
    std::string printed = log.Take();
    g_bShowAsserts = bWasShowing;
    EXPECT_NE(printed.find("IsString()"), std::string::npos);
    EXPECT_NE(printed.find("IsVector2D()"), std::string::npos);
    EXPECT_NE(printed.find("IsNumber()"), std::string::npos);
}

TEST(ArgumentKinds, KindTestsMatchTheTags)
{
    struct Row
    {
        uint8_t tag;
        bool bNull, bNumber, bObject;
    };
    // Undefined counts as null, all four numeric kinds count as numbers, and both element and
    // instance count as objects. Strings and arrays are none of these.
    const Row rows[] = {{0, true, false, false},  {12, true, false, false}, {4, false, true, false},
                        {5, false, true, false},  {15, false, true, false}, {16, false, true, false},
                        {6, false, false, true},  {7, false, false, true},  {2, false, false, false},
                        {17, false, false, false}};
    Strong<CBaseObject> object = Strong<CBaseObject>::Adopt(new CBaseObject);
    for (const Row& row : rows)
    {
        // Tags 6 and 7 cannot come from Create, as the factory test shows, so they are built
        // directly.
        Value value = Own(row.tag == 7 ? new CArgumentObject(object.Get())
                          : row.tag == 6 ? new CArgumentNetObject()
                                         : CArgument::Create(row.tag));
        ASSERT_TRUE(value);
        EXPECT_EQ(value->IsNull(), row.bNull) << int(row.tag);
        EXPECT_EQ(value->IsNumber(), row.bNumber) << int(row.tag);
        EXPECT_EQ(value->IsObject(), row.bObject) << int(row.tag);
    }
}

TEST(ArgumentClone, EveryTransferableKindClonesToAnIndependentEqualValue)
{
    CFakeManager manager;
    for (const WireCase& c : WireCases())
    {
        SCOPED_TRACE(c.szName);
        Value value = Own(c.make());
        // The manager must carry over to the clone, which is checked below.
        value->SetNetObjectManager(&manager);
        Value clone = Own(value->Clone());
        ASSERT_TRUE(clone);
        EXPECT_NE(clone.Get(), value.Get());
        EXPECT_EQ(clone->GetRefCount(), 1);
        EXPECT_EQ(clone->GetType(), value->GetType());
        EXPECT_EQ(clone->GetNetObjectManager(), &manager);
        // The clone's bytes must match the original's exact encoding, so no field is lost in
        // copying.
        EXPECT_EQ(Tagged(clone.Get()), c.tagged);
    }
}

TEST(ArgumentClone, MapHoldingAnArrayClonesDeeply)
{
    CArgumentMap map;
    map.Set("list", ArrayOfIntAndHi());
    map.Set("text", new CArgumentString("abc"));
    Value clone = Own(map.Clone());
    CArgumentMap* pClone = static_cast<CArgumentMap*>(clone.Get());
    CArgumentArray* pOriginalList = static_cast<CArgumentArray*>(map.Get("list"));
    CArgumentArray* pClonedList = static_cast<CArgumentArray*>(pClone->Get("list"));
    ASSERT_TRUE(pClonedList);
    EXPECT_NE(pClonedList, pOriginalList);
    EXPECT_EQ(Tagged(pClonedList), Tagged(pOriginalList));
    // Different pointers show the string was copied, not shared.
    EXPECT_NE(pClone->Get("text")->ToString(), map.Get("text")->ToString());

    pOriginalList->AddBoolean(true);
    map.Remove("text");
    // The clone keeps its two elements and its text even though the original list grew and lost
    // its text entry.
    EXPECT_EQ(pClonedList->GetCount(), 2u);
    EXPECT_STREQ(pClone->Get("text")->ToString(), "abc");
}

namespace {

// A function value that is never called; only its reference count matters here.
class CIdleFunction : public CFunction
{
public:
    // Built with no VM state; Invoke always fails, so this function is only ever held, never run.
    CIdleFunction() : CFunction(nullptr, nullptr) {}

protected:
    bool Invoke(CArgumentArray*, CReturnValue*) override { return false; }
};

} // namespace

TEST(ArgumentClone, ReferenceKindsShareTheirTarget)
{
    Strong<CBaseObject> object = Strong<CBaseObject>::Adopt(new CBaseObject);
    CFakeManager manager;
    manager.m_Objects[9] = object.Get();
    Value instance = Own(new CArgumentObject(object.Get()));
    Value element = Own(new CArgumentNetObject(object.Get(), 9, &manager));
    Strong<CFunction> pFunction = Strong<CFunction>::Adopt(new CIdleFunction);
    Value function = Own(new CArgumentFunction(pFunction.Get()));
    // Three references: the test's own, the instance, and the element. The function has the test's
    // and the argument's.
    EXPECT_EQ(object->GetRefCount(), 3);
    EXPECT_EQ(pFunction->GetRefCount(), 2);
    {
        Value instanceClone = Own(instance->Clone());
        Value elementClone = Own(element->Clone());
        Value functionClone = Own(function->Clone());
        // Each clone adds one reference to the shared target instead of copying it. Leaving the
        // scope must drop those references again.
        EXPECT_EQ(object->GetRefCount(), 5);
        EXPECT_EQ(pFunction->GetRefCount(), 3);
        EXPECT_EQ(instanceClone->ToObject(), object.Get());
        EXPECT_EQ(elementClone->ToObject(), object.Get());
        // The element clone keeps the stored id and the manager along with the object.
        EXPECT_EQ(static_cast<CArgumentNetObject*>(elementClone.Get())->GetId(), 9);
        EXPECT_EQ(elementClone->GetNetObjectManager(), &manager);
        EXPECT_EQ(functionClone->ToFunction(), pFunction.Get());
    }
    EXPECT_EQ(object->GetRefCount(), 3);
    EXPECT_EQ(pFunction->GetRefCount(), 2);
}

TEST(ArgumentClone, ScriptVMValuesDuplicateTheirHoldOrFail)
{
    int iLive = 0;
    {
        Value lua = Own(new CArgumentLuaRef(new CFakeHandle(iLive, false)));
        Value clone = Own(lua->Clone());
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->GetType(), ARGUMENT_LUAREF);
        // The clone holds its own duplicated handle, so two handles are live.
        EXPECT_EQ(iLive, 2);
        EXPECT_NE(static_cast<CArgumentScriptValue*>(clone.Get())->GetHandle(),
                  static_cast<CArgumentScriptValue*>(lua.Get())->GetHandle());

        Value refusing = Own(new CArgumentSqRef(new CFakeHandle(iLive, true)));
        // When the handle refuses to duplicate, Clone returns nothing.
        EXPECT_FALSE(refusing->Clone());
        CArgumentArray array;
        array.Add(refusing.Get());
        ASSERT_EQ(array.GetCount(), 1u);
        // Add clones its argument, and a failed clone is stored as undefined, so the array still
        // gains one slot.
        EXPECT_EQ(array.Get(0)->GetType(), ARGUMENT_UNDEFINED);
    }
    // Zero means every handle was destroyed, including the refusing one and any held through the
    // array.
    EXPECT_EQ(iLive, 0);
}

TEST(ArgumentMapTest, SettingTheSameValueTwiceKeepsItsCountAndReplacingReleases)
{
    // The argument is taken as a starting size; the behaviour checked below does not depend on it.
    CArgumentMap map(16);
    CArgument* pFirst = new CArgumentInteger(1);
    pFirst->AddRef(); // the test's own hold, to watch the count
    map.Set("k", pFirst);
    EXPECT_EQ(pFirst->GetRefCount(), 2);
    // Setting the pointer already stored under the key neither adds nor drops a reference.
    map.Set("k", pFirst);
    EXPECT_EQ(pFirst->GetRefCount(), 2);
    EXPECT_EQ(map.Get("k"), pFirst);

    map.Set("k", new CArgumentInteger(2));
    // Replacing the value releases the old one, leaving only the test's own hold, which is dropped
    // next.
    EXPECT_EQ(pFirst->GetRefCount(), 1);
    pFirst->Release();
    int32_t i = 0;
    EXPECT_TRUE(map.Get("k")->ToNumber(i));
    EXPECT_EQ(i, 2);
    EXPECT_EQ(map.GetCount(), 1u);
}

TEST(ArgumentMapTest, RemoveGetAndBinaryKeys)
{
    CArgumentMap map;
    // The explicit length keeps the embedded NUL, so "a\0b" and "a" are separate keys.
    map.Set("a\0b", 3, new CArgumentInteger(1));
    map.Set("a", new CArgumentInteger(2));
    EXPECT_EQ(map.GetCount(), 2u);
    EXPECT_NE(map.Get("a\0b", 3), map.Get("a"));
    EXPECT_EQ(map.Get("missing"), nullptr);
    EXPECT_FALSE(map.Remove("missing"));
    EXPECT_TRUE(map.Remove("a"));
    EXPECT_FALSE(map.Remove("a"));
    // Setting nullptr removes the entry, leaving the map empty.
    map.Set("a\0b", 3, nullptr);
    EXPECT_EQ(map.GetCount(), 0u);
}

TEST(ArgumentArrayTest, AddersMakeTheirKinds)
{
    CArgumentArray array;
    array.AddNull();
    array.AddUndefined();
    array.AddBoolean(true);
    array.AddNumber(int32_t(1));
    array.AddNumber(int64_t(1));
    array.AddNumber(1.0f);
    array.AddNumber(1.0);
    array.AddString("s");
    // Only the first byte of "st" is stored, so this entry is just "s".
    array.AddString("st", 1);
    array.AddBytes("b", 1);
    array.AddVector2D({});
    array.AddVector3D({});
    array.AddMatrix4x4({});
    // A null object becomes nil (tag 0), not an instance.
    array.AddObject(nullptr);
    // int32 gives integer (4), int64 gives long integer (15), float gives float (5) and double
    // gives double (16).
    const uint8_t expected[] = {0, 12, 1, 4, 15, 5, 16, 2, 2, 21, 8, 9, 11, 0};
    ASSERT_EQ(array.GetCount(), std::size(expected));
    for (size_t i = 0; i < array.GetCount(); ++i)
        EXPECT_EQ(array.Get(i)->GetType(), expected[i]) << i;
    size_t length = 0;
    EXPECT_STREQ(array.Get(8)->ToString(&length), "s");
    EXPECT_EQ(length, 1u);
    // An index past the end gives nullptr instead of failing.
    EXPECT_EQ(array.Get(99), nullptr);
}

TEST(ArgumentArrayTest, AddClonesResizeReleasesAndMoveTransfers)
{
    Value value = Own(new CArgumentString("x"));
    CArgumentArray array;
    array.Add(value.Get());
    // Add stores a clone, so the original keeps a single reference.
    EXPECT_NE(array.Get(0), value.Get());
    EXPECT_EQ(value->GetRefCount(), 1);

    CArgument* pHeld = new CArgumentInteger(3);
    pHeld->AddRef();
    // Append takes over the extra reference without adding one, leaving two: the array's and the
    // test's.
    array.Append(pHeld);
    CArgumentArray target;
    target.AddBoolean(true);
    // Move replaces target's contents with array's, dropping target's boolean, and hands over the
    // references without changing their counts.
    array.Move(&target);
    EXPECT_EQ(array.GetCount(), 0u);
    ASSERT_EQ(target.GetCount(), 2u);
    EXPECT_EQ(target.Get(1), pHeld);
    EXPECT_EQ(pHeld->GetRefCount(), 2);

    // Resize leaves the array with no elements and releases those it held, so only the test's
    // reference on pHeld remains.
    target.Resize(4);
    EXPECT_EQ(target.GetCount(), 0u);
    EXPECT_EQ(pHeld->GetRefCount(), 1);
    pHeld->Release();
}

TEST(ArgumentObjects, PlainObjectsBecomeInstancesHoldingOneReference)
{
    Strong<CBaseObject> object = Strong<CBaseObject>::Adopt(new CBaseObject);
    {
        // Creating from an object gives an instance that holds one extra reference to it.
        Value value = Own(CArgument::Create(object.Get()));
        ASSERT_TRUE(value);
        EXPECT_EQ(value->GetType(), ARGUMENT_OBJECT);
        EXPECT_EQ(value->ToObject(), object.Get());
        EXPECT_EQ(object->GetRefCount(), 2);
        CArgumentArray array;
        array.AddObject(object.Get());
        EXPECT_EQ(array.Get(0)->GetType(), ARGUMENT_OBJECT);
        EXPECT_EQ(object->GetRefCount(), 3);
    }
    // Leaving the scope releases both the instance and the array entry, returning to the test's
    // single hold.
    EXPECT_EQ(object->GetRefCount(), 1);
    // The cast picks the object overload of Create for a null pointer, which gives nil.
    Value nil = Own(CArgument::Create(static_cast<CBaseObject*>(nullptr)));
    EXPECT_EQ(nil->GetType(), ARGUMENT_NIL);
}

TEST(ArgumentObjects, ElementValuesResolveThroughTheManager)
{
    Strong<CBaseObject> object = Strong<CBaseObject>::Adopt(new CBaseObject);
    CFakeManager manager;
    manager.m_Objects[7] = object.Get();

    // Id 7 is known, so the element holds the object and adds a reference to it.
    Value known = Decode({0x06, 0x07, 0x00, 0x00, 0x00}, true, &manager);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->ToObject(), object.Get());
    EXPECT_EQ(object->GetRefCount(), 2);

    // An unknown id still decodes, keeping the id with no object.
    Value unknown = Decode({0x06, 0x08, 0x00, 0x00, 0x00}, true, &manager);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->ToObject(), nullptr);
    EXPECT_EQ(static_cast<CArgumentNetObject*>(unknown.Get())->GetId(), 8);

    // Without a manager no element value can be made.
    EXPECT_FALSE(Decode({0x06, 0x07, 0x00, 0x00, 0x00}, true, nullptr));

    // The element's current id is written; the stored one once the manager no longer knows it.
    manager.m_Objects.clear();
    manager.m_Objects[42] = object.Get();
    // The id is looked up again through the manager at write time, so the object's new key 42 is
    // written.
    EXPECT_EQ(Tagged(known.Get()), (Bytes{0x06, 42, 0x00, 0x00, 0x00}));
    manager.m_Objects.clear();
    EXPECT_EQ(Tagged(known.Get()), (Bytes{0x06, 0x07, 0x00, 0x00, 0x00}));
}

TEST(ArgumentObjects, ToObjectWithAClassWalksTheParentChain)
{
    ReflectedClass parent("Parent", nullptr);
    ReflectedClass child("Child", &parent);
    ReflectedClass unrelated("Unrelated", nullptr);
    Strong<CBaseObject> object = Strong<CBaseObject>::Adopt(new CBaseObject);
    object->SetReflectedClass(&child);
    Value value = Own(CArgument::Create(object.Get()));

    // A class matches when it is the object's own class or any class above it in the parent chain.
    EXPECT_EQ(value->ToObject(&child), object.Get());
    EXPECT_EQ(value->ToObject(&parent), object.Get());
    EXPECT_EQ(value->ToObject(&unrelated), nullptr);
    object->SetReflectedClass(&parent);
    // A subclass does not match an object whose class is its parent.
    EXPECT_EQ(value->ToObject(&child), nullptr);
}
