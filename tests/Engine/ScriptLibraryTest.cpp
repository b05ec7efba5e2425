// The built-in script library, called the way a bridge calls it: through CNativeState frames
// on a scripting host without engines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/MemoryStream.h"
#include "Engine/ScriptLibrary.h"
#include "Engine/ScriptLibraryParts.h"
#include "Engine/Scripting.h"
#include "Engine/UnlimitedStream.h"

using namespace Corvane3D;

namespace {

using Bytes = std::vector<uint8_t>;

// ---- building arguments ----

struct tBytesArg
{
    Bytes m_Bytes;
};
struct tNull
{
};

void Append(CArgumentArray& list, int32_t value) { list.AddNumber(value); }
void Append(CArgumentArray& list, int64_t value) { list.AddNumber(value); }
void Append(CArgumentArray& list, float value) { list.AddNumber(value); }
void Append(CArgumentArray& list, double value) { list.AddNumber(value); }
void Append(CArgumentArray& list, bool value) { list.AddBoolean(value); }
void Append(CArgumentArray& list, const char* szText) { list.AddString(szText); }
void Append(CArgumentArray& list, const std::string& text) { list.AddString(text.data(), text.size()); }
void Append(CArgumentArray& list, const tBytesArg& bytes) { list.AddBytes(bytes.m_Bytes.data(), bytes.m_Bytes.size()); }
void Append(CArgumentArray& list, tNull) { list.AddNull(); }
void Append(CArgumentArray& list, const tVector2D& value) { list.AddVector2D(value); }
void Append(CArgumentArray& list, const tVector3D& value) { list.AddVector3D(value); }
void Append(CArgumentArray& list, const tMatrix4x4& value) { list.AddMatrix4x4(value); }
void Append(CArgumentArray& list, CBaseObject* pObject) { list.AddObject(pObject); }
void Append(CArgumentArray& list, CArgument* pValue) { list.Add(pValue); }

template <typename... TArgs>
Strong<CArgumentArray> Args(const TArgs&... args)
{
    Strong<CArgumentArray> pList = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    (Append(*pList, args), ...);
    return pList;
}

// An array value of numbers, as scripts pass vectors written as tables.
template <typename... TNumbers>
Strong<CArgument> NumberArray(TNumbers... numbers)
{
    Strong<CArgumentArray> pList = Args(numbers...);
    return Strong<CArgument>(pList.Get());
}

// What one call left behind: its success, the error text and the result list.
struct tCall
{
    bool m_bOk = false;
    std::string m_Error;
    Strong<CReturnValue> m_pResult = Strong<CReturnValue>::Adopt(new CReturnValue);

    CArgument* Result() const { return m_pResult->GetReturnArgument(); }
    template <typename T>
    T Number() const
    {
        T value{};
        EXPECT_TRUE(Result() && Result()->IsNumber());
        if (Result() && Result()->IsNumber())
            Result()->ToNumber(value);
        return value;
    }
    std::string Text() const
    {
        EXPECT_TRUE(Result() && Result()->IsString());
        if (!Result() || !Result()->IsString())
            return "";
        size_t length = 0;
        const char* szText = Result()->ToString(&length);
        return std::string(szText, length);
    }
    CBaseObject* Object() const
    {
        EXPECT_TRUE(Result() && Result()->IsObject());
        return Result() && Result()->IsObject() ? Result()->ToObject() : nullptr;
    }
    bool IsNullResult() const { return Result() && Result()->IsNull(); }
};

// An engine that only counts collections, for collectAllGarbage.
class CCountingVM : public CScriptingVM
{
public:
    CCountingVM(CScripting* pScripting, const char* szName, std::vector<std::string>& log)
        : CScriptingVM(pScripting, szName), m_Log(log)
    {
    }
    bool DefineClasses() override { return true; }
    void CollectGarbage() override { m_Log.push_back(GetName()); }
    CScriptEnvironment* CreateEnvironment(const char*) override { return nullptr; }

private:
    std::vector<std::string>& m_Log;
};

class ScriptLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Context.MakeCurrent(); }

    ReflectedClass* Class(const char* szName) const { return m_Scripting.m_Global.GetClass(szName); }

    // Runs one registered function the way a bridge does and checks the bridge contract: the
    // result and the error flag disagree.
    tCall Run(const ReflectedFunction* pFunction, CBaseObject* pThis, CArgumentArray* pArguments)
    {
        tCall call;
        EXPECT_NE(nullptr, pFunction);
        if (!pFunction)
            return call;
        CNativeState state(&m_Scripting, pArguments);
        state.SetThis(pThis);
        int32_t iCount = pArguments ? static_cast<int32_t>(pArguments->GetCount()) : 0;
        call.m_bOk = pFunction->Call(&state, iCount);
        EXPECT_NE(call.m_bOk, state.HasError());
        call.m_Error = call.m_bOk ? "" : GetLastErrorText();
        state.m_RVal.Move(call.m_pResult.Get());
        return call;
    }

    template <typename... TArgs>
    tCall Global(const char* szName, const TArgs&... args)
    {
        return Run(m_Scripting.m_Global.GetFunction(szName), nullptr, Args(args...).Get());
    }

    template <typename... TArgs>
    tCall Method(CBaseObject* pThis, const char* szClass, const char* szName, const TArgs&... args)
    {
        return Run(Class(szClass)->GetFunction(szName), pThis, Args(args...).Get());
    }

    tCall GetProperty(const ReflectedProperty* pProperty, CBaseObject* pThis)
    {
        tCall call;
        EXPECT_NE(nullptr, pProperty);
        if (!pProperty)
            return call;
        CNativeState state(&m_Scripting, nullptr);
        state.SetThis(pThis);
        call.m_bOk = pProperty->Get(&state);
        call.m_Error = call.m_bOk ? "" : GetLastErrorText();
        state.m_RVal.Move(call.m_pResult.Get());
        return call;
    }

    template <typename T>
    tCall SetProperty(const ReflectedProperty* pProperty, CBaseObject* pThis, const T& value)
    {
        tCall call;
        Strong<CArgumentArray> pArguments = Args(value);
        CNativeState state(&m_Scripting, pArguments.Get());
        state.SetThis(pThis);
        call.m_bOk = pProperty->Set(&state);
        call.m_Error = call.m_bOk ? "" : GetLastErrorText();
        return call;
    }

    // A new instance through the class's constructor.
    template <typename... TArgs>
    Strong<CBaseObject> New(const char* szClass, const TArgs&... args)
    {
        tCall call = Run(&Class(szClass)->m_Constructor, nullptr, Args(args...).Get());
        EXPECT_TRUE(call.m_bOk) << call.m_Error;
        return Strong<CBaseObject>(call.m_bOk ? call.Object() : nullptr);
    }

    // A script stream over pStream, as file functions hand them out.
    Strong<CBaseObject> NewStream(Stream* pStream)
    {
        CNativeState state(&m_Scripting, nullptr);
        state.ReturnStream(pStream);
        return Strong<CBaseObject>(state.GetReturnArgument()->ToObject());
    }

    Context m_Context;
    CScripting m_Scripting;
};

template <typename T>
T& ValueOf(CBaseObject* pObject)
{
    return static_cast<CObjectValue<T>*>(pObject)->m_Value;
}

void ExpectVector(const tVector3D& expected, const tVector3D& actual, float tolerance = 1e-5f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

tMatrix4x4 Identity()
{
    tMatrix4x4 m;
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

// ==== registration ====

TEST_F(ScriptLibraryTest, RegistersInTheDocumentedOrder)
{
    std::vector<std::string> functions;
    for (const ReflectedFunction* pFunction : m_Scripting.m_Global.m_Functions)
        functions.push_back(pFunction->m_Function.GetName());
    EXPECT_EQ((std::vector<std::string>{"toColour", "collectAllGarbage", "inPoly"}), functions);

    std::vector<std::string> classes;
    for (const ReflectedClass* pClass : m_Scripting.m_Global.m_Classes)
        classes.push_back(pClass->GetName());
    EXPECT_EQ((std::vector<std::string>{"Stream", "TextReader", "Matrix4x4", "Vec2", "Vec3"}), classes);

    EXPECT_EQ(Class("Stream"), m_Scripting.m_Global.m_pStreamClass);
    EXPECT_EQ(Class("Matrix4x4"), m_Scripting.m_Global.m_pMatrix4x4Class);
    EXPECT_EQ(Class("Vec2"), m_Scripting.m_Global.m_pVector2DClass);
    EXPECT_EQ(Class("Vec3"), m_Scripting.m_Global.m_pVector3DClass);
    EXPECT_EQ(Class("TextReader"), m_Scripting.m_pTextReaderClass);
    EXPECT_FALSE(Class("Stream")->m_Constructor.IsSet());

    // The global property comes later, from the resource manager.
    EXPECT_EQ(nullptr, m_Scripting.m_Global.GetProperty("platform"));
    RegisterPlatformProperty(&m_Scripting);
    tCall platform = GetProperty(m_Scripting.m_Global.GetProperty("platform"), nullptr);
    EXPECT_EQ("Linux", platform.Text());
    EXPECT_TRUE(m_Scripting.m_Global.GetProperty("platform")->IsReadOnly());
}

TEST_F(ScriptLibraryTest, PlatformNamespaces)
{
    ReflectedNamespace* pSdl = m_Scripting.m_Global.GetNamespace("sdl");
    ReflectedNamespace* pPlatform = m_Scripting.m_Global.GetNamespace("platform");
    ASSERT_NE(nullptr, pSdl);
    ASSERT_NE(nullptr, pPlatform);
    EXPECT_EQ("Linux", GetProperty(pSdl->GetProperty("platform"), nullptr).Text());
    EXPECT_EQ("Linux", GetProperty(pPlatform->GetProperty("name"), nullptr).Text());
    EXPECT_EQ(0, GetProperty(pPlatform->GetProperty("modState"), nullptr).Number<int32_t>());
    EXPECT_EQ(0, Run(pSdl->GetFunction("getModState"), nullptr, nullptr).Number<int32_t>());

    int64_t first = GetProperty(pSdl->GetProperty("ticks"), nullptr).Number<int64_t>();
    int64_t second = GetProperty(pPlatform->GetProperty("ticks"), nullptr).Number<int64_t>();
    EXPECT_GE(first, 0);
    EXPECT_GE(second, first);
    for (const ReflectedProperty* pProperty : pPlatform->m_Properties)
        EXPECT_TRUE(pProperty->IsReadOnly()) << pProperty->GetName();
}

// ==== global functions ====

TEST_F(ScriptLibraryTest, ToColourPacksArgbModulo256)
{
    CDefineHandlers defines;
    RegisterLibraryConstants(defines);
    uint32_t uRed = 0;
    for (const CDefineHandlers::tDefine& define : defines)
    {
        if (define.m_Name == "COLOUR_RED")
            uRed = define.GetUnsigned();
    }
    ASSERT_EQ(0xFFFF0000u, uRed);
    EXPECT_EQ(uRed, static_cast<uint32_t>(Global("toColour", 255, 0, 0).Number<int32_t>()));

    struct
    {
        int32_t r, g, b, a;
        uint32_t uExpected;
    } cases[] = {
        {0, 0, 0, 0, 0x00000000u},
        {1, 2, 3, 4, 0x04010203u},
        {256 + 255, -1, 0, 255, 0xFFFFFF00u},
        {0, 0, 255, 128, 0x800000FFu},
    };
    for (const auto& c : cases)
    {
        tCall call = Global("toColour", c.r, c.g, c.b, c.a);
        ASSERT_TRUE(call.m_bOk) << call.m_Error;
        EXPECT_EQ(c.uExpected, static_cast<uint32_t>(call.Number<int32_t>())) << c.r << " " << c.g << " " << c.b;
    }
    // Opaque colours are negative as signed numbers; 2.9 is taken as 2.
    EXPECT_LT(Global("toColour", 0, 0, 0).Number<int32_t>(), 0);
    EXPECT_EQ(0x02000000, Global("toColour", 0.0, 0.0, 0.0, 2.9).Number<int32_t>());

    EXPECT_EQ("Expected integer for argument 1", Global("toColour", "red", 0, 0).m_Error);
    EXPECT_EQ("Expected integer for argument 3", Global("toColour", 1, 2).m_Error);
    EXPECT_EQ("Expected integer for argument 4", Global("toColour", 1, 2, 3, true).m_Error);
}

TEST_F(ScriptLibraryTest, CollectAllGarbageAsksEveryEngineInOrder)
{
    std::vector<std::string> log;
    m_Scripting.AddVM(new CCountingVM(&m_Scripting, "Lua", log));
    m_Scripting.AddVM(new CCountingVM(&m_Scripting, "Squirrel", log));
    tCall call = Global("collectAllGarbage");
    EXPECT_TRUE(call.m_bOk);
    EXPECT_EQ(nullptr, call.Result());
    EXPECT_EQ((std::vector<std::string>{"Lua", "Squirrel"}), log);
}

TEST_F(ScriptLibraryTest, InPoly)
{
    const tVector2D square[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    // A U shape: the notch between x 1 and 2 reaches down to y 1.
    const tVector2D notched[] = {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
    struct
    {
        tVector2D point;
        const tVector2D* pVertices;
        size_t count;
        bool bExpected;
    } cases[] = {
        {{1, 1}, square, 4, true},
        {{3, 1}, square, 4, false},
        {{1, -1}, square, 4, false},
        {{1, 1}, square, 0, false},
        {{0.5f, 2}, notched, 8, true},
        {{1.5f, 2}, notched, 8, false},
        {{1.5f, 0.5f}, notched, 8, true},
    };
    for (const auto& c : cases)
    {
        Strong<CArgumentArray> pArguments = Args(c.point);
        for (size_t i = 0; i < c.count; ++i)
            pArguments->AddVector2D(c.pVertices[i]);
        tCall call = Run(m_Scripting.m_Global.GetFunction("inPoly"), nullptr, pArguments.Get());
        ASSERT_TRUE(call.m_bOk) << call.m_Error;
        ASSERT_TRUE(call.Result()->IsBoolean());
        EXPECT_EQ(c.bExpected, call.Result()->ToBoolean()) << c.point.x << ", " << c.point.y;
    }

    // Points given as arrays of two numbers count as vectors.
    tCall fromArrays = Global("inPoly", NumberArray(1, 1).Get(), NumberArray(0, 0).Get(), NumberArray(2, 0).Get(),
        NumberArray(2.0, 2.0).Get(), NumberArray(0.0f, 2.0f).Get());
    ASSERT_TRUE(fromArrays.m_bOk) << fromArrays.m_Error;
    EXPECT_TRUE(fromArrays.Result()->ToBoolean());

    EXPECT_EQ("Expected Vector2D for argument 1", Global("inPoly").m_Error);
    EXPECT_EQ("Expected Vector2D for argument 3", Global("inPoly", tVector2D{}, tVector2D{}, "x").m_Error);
    EXPECT_EQ("Expected Vector2D for argument 2",
        Global("inPoly", tVector2D{}, NumberArray(1, 2, 3).Get()).m_Error);
    EXPECT_EQ("Expected Vector2D for argument 2", Global("inPoly", tVector2D{}, NumberArray(1, "2").Get()).m_Error);
}

TEST_F(ScriptLibraryTest, InPolyRefusesMoreThan128Vertices)
{
    for (size_t count : {size_t(128), size_t(129), size_t(250)})
    {
        Strong<CArgumentArray> pArguments = Args(tVector2D{0.5f, 0.5f});
        for (size_t i = 0; i < count; ++i)
        {
            float fAngle = 6.2831853f * i / count;
            pArguments->AddVector2D({std::cos(fAngle), std::sin(fAngle)});
        }
        tCall call = Run(m_Scripting.m_Global.GetFunction("inPoly"), nullptr, pArguments.Get());
        if (count <= 128)
        {
            ASSERT_TRUE(call.m_bOk) << call.m_Error;
            EXPECT_TRUE(call.Result()->ToBoolean());
        }
        else
        {
            EXPECT_FALSE(call.m_bOk);
            EXPECT_NE(std::string::npos, call.m_Error.find("at most 128 vertices")) << call.m_Error;
        }
    }
}

// ==== streams ====

// A script stream over a fixed window of bytes (reads and writes stay inside it).
class ScriptStreamTest : public ScriptLibraryTest
{
protected:
    Strong<CBaseObject> Over(Bytes bytes, uint32_t access = CMemoryStream::ACCESS_READ | CMemoryStream::ACCESS_WRITE)
    {
        m_Windows.push_back(std::make_unique<Bytes>(std::move(bytes)));
        Bytes& window = *m_Windows.back();
        Strong<Stream> pStream =
            Strong<Stream>::Adopt(new CMemoryStream(nullptr, window.data(), window.size(), access));
        return NewStream(pStream.Get());
    }

    // A script stream that grows as it is written.
    Strong<CBaseObject> Growing()
    {
        Strong<Stream> pStream = Strong<Stream>::Adopt(new CUnlimitedStream);
        return NewStream(pStream.Get());
    }

    Stream* StreamOf(CBaseObject* pObject) { return static_cast<CScriptStream*>(pObject)->GetStream(); }

    template <typename... TArgs>
    tCall Call(CBaseObject* pStream, const char* szName, const TArgs&... args)
    {
        return Method(pStream, "Stream", szName, args...);
    }

    tCall Property(CBaseObject* pStream, const char* szName)
    {
        return GetProperty(Class("Stream")->GetProperty(szName), pStream);
    }

    std::vector<std::unique_ptr<Bytes>> m_Windows;
};

TEST_F(ScriptStreamTest, StringsRoundTrip)
{
    for (const std::string& text : {std::string(), std::string("hello"), std::string(200, 'x'),
             std::string("nul\0inside", 10)})
    {
        Strong<CBaseObject> pStream = Growing();
        ASSERT_TRUE(Call(pStream.Get(), "writeString", text).m_bOk);
        // The length prefix: one byte below 128, two for 200 (C8 01).
        int64_t expectedLength = static_cast<int64_t>(text.size() + (text.size() < 128 ? 1 : 2));
        EXPECT_EQ(expectedLength, Property(pStream.Get(), "length").Number<int64_t>());
        ASSERT_TRUE(StreamOf(pStream.Get())->Seek(0, 0));
        tCall read = Call(pStream.Get(), "readString");
        ASSERT_TRUE(read.m_bOk) << read.m_Error;
        EXPECT_EQ(text, read.Text());
        ASSERT_TRUE(Call(pStream.Get(), "close").m_bOk);
    }
    Strong<CBaseObject> pStream = Growing();
    ASSERT_TRUE(Call(pStream.Get(), "writeString", std::string(200, 'x')).m_bOk);
    StreamOf(pStream.Get())->Seek(0, 0);
    tCall prefix = Call(pStream.Get(), "readBytes", 2);
    ASSERT_TRUE(prefix.m_bOk);
    size_t length = 0;
    const uint8_t* pPrefix = prefix.Result()->ToBytes(&length);
    ASSERT_EQ(2u, length);
    EXPECT_EQ(0xC8, pPrefix[0]);
    EXPECT_EQ(0x01, pPrefix[1]);
    Call(pStream.Get(), "close");
}

TEST_F(ScriptStreamTest, ReadsIntegersAndReals)
{
    const Bytes ones = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    struct
    {
        const char* szMethod;
        uint8_t uTag;
        int64_t iExpected;
    } cases[] = {
        {"readInt8", ARGUMENT_INTEGER, -1},
        {"readUInt8", ARGUMENT_INTEGER, 255},
        {"readInt16", ARGUMENT_INTEGER, -1},
        {"readUInt16", ARGUMENT_INTEGER, 65535},
        {"readInt32", ARGUMENT_INTEGER, -1},
        {"readUInt32", ARGUMENT_LONGINTEGER, 4294967295},
        {"readInt64", ARGUMENT_LONGINTEGER, -1},
        {"readUInt64", ARGUMENT_LONGINTEGER, -1},
    };
    for (const auto& c : cases)
    {
        Strong<CBaseObject> pStream = Over(ones);
        tCall call = Call(pStream.Get(), c.szMethod);
        ASSERT_TRUE(call.m_bOk) << c.szMethod << ": " << call.m_Error;
        EXPECT_EQ(c.uTag, call.Result()->GetType()) << c.szMethod;
        EXPECT_EQ(c.iExpected, call.Number<int64_t>()) << c.szMethod;
        Call(pStream.Get(), "close");
    }

    // Below 2^31 an unsigned 32-bit value is an ordinary integer; reads are little-endian.
    Strong<CBaseObject> pStream = Over({0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF});
    tCall small = Call(pStream.Get(), "readUInt32");
    EXPECT_EQ(ARGUMENT_INTEGER, small.Result()->GetType());
    EXPECT_EQ(0x04030201, small.Number<int32_t>());
    tCall single = Call(pStream.Get(), "readFloat");
    EXPECT_EQ(ARGUMENT_FLOAT, single.Result()->GetType());
    EXPECT_EQ(1.0f, single.Number<float>());
    tCall twice = Call(pStream.Get(), "readDouble");
    EXPECT_EQ(ARGUMENT_DOUBLE, twice.Result()->GetType());
    EXPECT_EQ(-1.0, twice.Number<double>());
    EXPECT_EQ(16, Property(pStream.Get(), "position").Number<int64_t>());
    Call(pStream.Get(), "close");
}

TEST_F(ScriptStreamTest, ShortReadsFail)
{
    const char* const rgszReaders[] = {"readInt8", "readUInt8", "readInt16", "readUInt16", "readInt32", "readUInt32",
        "readInt64", "readUInt64", "readFloat", "readDouble"};
    for (const char* szReader : rgszReaders)
    {
        Strong<CBaseObject> pStream = Over({});
        EXPECT_EQ("unable to read", Call(pStream.Get(), szReader).m_Error) << szReader;
        Call(pStream.Get(), "close");
    }
    Strong<CBaseObject> pStream = Over({1, 2, 3});
    EXPECT_EQ("unable to read", Call(pStream.Get(), "readBytes", 4).m_Error);
    // A count far beyond the stream is refused before anything is reserved for it.
    EXPECT_EQ("unable to read", Call(pStream.Get(), "readBytes", int64_t(4000000000)).m_Error);
    EXPECT_EQ("Expected integer for argument 1", Call(pStream.Get(), "readBytes", "3").m_Error);
    tCall all = Call(pStream.Get(), "readBytes", 3);
    ASSERT_TRUE(all.m_bOk) << all.m_Error;
    ASSERT_TRUE(all.Result()->IsBytes());
    size_t length = 0;
    const uint8_t* pBytes = all.Result()->ToBytes(&length);
    EXPECT_EQ((Bytes{1, 2, 3}), Bytes(pBytes, pBytes + length));
    tCall none = Call(pStream.Get(), "readBytes", 0);
    ASSERT_TRUE(none.m_bOk);
    EXPECT_TRUE(none.Result()->IsBytes());
    Call(pStream.Get(), "close");

    // A length prefix that announces more than the stream holds.
    Strong<CBaseObject> pTruncated = Over({0x05, 'a', 'b'});
    EXPECT_EQ("unable to read string", Call(pTruncated.Get(), "readString").m_Error);
    Call(pTruncated.Get(), "close");
}

TEST_F(ScriptStreamTest, WritesTruncateToTheWidthOfTheName)
{
    Strong<CBaseObject> pStream = Growing();
    ASSERT_TRUE(Call(pStream.Get(), "writeInt8", 300).m_bOk);
    ASSERT_TRUE(Call(pStream.Get(), "writeUInt16", 0x12345).m_bOk);
    ASSERT_TRUE(Call(pStream.Get(), "writeUInt32", 4294967295.0).m_bOk);
    ASSERT_TRUE(Call(pStream.Get(), "writeInt64", int64_t(-2)).m_bOk);
    ASSERT_TRUE(Call(pStream.Get(), "writeFloat", 1).m_bOk);
    ASSERT_TRUE(Call(pStream.Get(), "writeDouble", 2.5f).m_bOk);
    ASSERT_TRUE(Call(pStream.Get(), "writeBytes", "ab").m_bOk);
    ASSERT_TRUE(Call(pStream.Get(), "writeBytes", tBytesArg{{0, 0xFE}}).m_bOk);
    ASSERT_TRUE(Call(pStream.Get(), "writeBytes", tBytesArg{}).m_bOk);
    const Bytes expected = {0x2C, 0x45, 0x23, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0x04, 0x40, 'a', 'b', 0x00, 0xFE};
    CUnlimitedStream* pData = static_cast<CUnlimitedStream*>(StreamOf(pStream.Get()));
    EXPECT_EQ(expected, Bytes(pData->GetData(), pData->GetData() + pData->GetLength()));

    EXPECT_EQ("Expected integer for argument 1", Call(pStream.Get(), "writeUInt32", "1").m_Error);
    EXPECT_EQ("Expected integer for argument 1", Call(pStream.Get(), "writeInt8").m_Error);
    EXPECT_EQ("Expected number for argument 1", Call(pStream.Get(), "writeFloat", true).m_Error);
    EXPECT_EQ("Expected bytes for argument 1", Call(pStream.Get(), "writeBytes", 5).m_Error);
    EXPECT_EQ("Expected string for argument 1", Call(pStream.Get(), "writeString", tBytesArg{{1}}).m_Error);
    Call(pStream.Get(), "close");
}

TEST_F(ScriptStreamTest, ShortWritesFail)
{
    struct
    {
        const char* szMethod;
        Strong<CArgumentArray> pArguments;
        const char* szError;
    } cases[] = {
        {"writeInt32", Args(1), "unable to write"},
        {"writeDouble", Args(1.0), "unable to write"},
        {"writeBytes", Args("abc"), "unable to write bytes"},
        {"writeString", Args("ab"), "unable to write string"},
    };
    for (const auto& c : cases)
    {
        Strong<CBaseObject> pStream = Over({0, 0});
        tCall call = Run(Class("Stream")->GetFunction(c.szMethod), pStream.Get(), c.pArguments.Get());
        EXPECT_EQ(c.szError, call.m_Error) << c.szMethod;
        Call(pStream.Get(), "close");
    }
}

TEST_F(ScriptStreamTest, ClosedStreams)
{
    Strong<CBaseObject> pStream = Over({1, 2, 3, 4});
    EXPECT_EQ(4, Property(pStream.Get(), "length").Number<int64_t>());
    EXPECT_EQ(ARGUMENT_LONGINTEGER, Property(pStream.Get(), "length").Result()->GetType());
    ASSERT_TRUE(Call(pStream.Get(), "close").m_bOk);
    EXPECT_EQ(nullptr, StreamOf(pStream.Get()));
    EXPECT_EQ("stream already closed", Call(pStream.Get(), "close").m_Error);
    EXPECT_EQ("stream already closed", Property(pStream.Get(), "length").m_Error);
    EXPECT_EQ("stream already closed", Property(pStream.Get(), "position").m_Error);
    for (const char* szMethod : {"readInt8", "readString", "readLine", "readDouble"})
        EXPECT_EQ("stream closed", Call(pStream.Get(), szMethod).m_Error) << szMethod;
    EXPECT_EQ("stream closed", Call(pStream.Get(), "readBytes", 1).m_Error);
    EXPECT_EQ("stream closed", Call(pStream.Get(), "writeUInt8", 1).m_Error);
    EXPECT_EQ("stream closed", Call(pStream.Get(), "writeString", "x").m_Error);
    EXPECT_EQ("stream closed", Call(pStream.Get(), "writeBytes", "x").m_Error);

    // A null stream gives an object that is closed from the start.
    Strong<CBaseObject> pNothing = NewStream(nullptr);
    EXPECT_EQ("stream already closed", Call(pNothing.Get(), "close").m_Error);
}

TEST_F(ScriptStreamTest, MethodsNeedAStreamAsThis)
{
    Strong<CBaseObject> pVector = New("Vec3");
    EXPECT_EQ("Stream expected for 'this'", Call(pVector.Get(), "readInt8").m_Error);
    EXPECT_EQ("'this' is null", Call(nullptr, "close").m_Error);
    EXPECT_EQ("Stream expected for 'this'", Property(pVector.Get(), "length").m_Error);
}

TEST_F(ScriptStreamTest, ReadLineUsesOneTextReader)
{
    Strong<CBaseObject> pStream = Over({'a', '\r', '\n', 'b', 'c', '\n', 'd'});
    EXPECT_EQ("a", Call(pStream.Get(), "readLine").Text());
    EXPECT_EQ("bc", Call(pStream.Get(), "readLine").Text());
    EXPECT_EQ("d", Call(pStream.Get(), "readLine").Text());
    EXPECT_TRUE(Call(pStream.Get(), "readLine").IsNullResult());
    Call(pStream.Get(), "close");
}

TEST_F(ScriptStreamTest, CollectingAnOpenStreamLogsAnError)
{
    Strong<CBaseObject> pOpen = Over({1});
    Strong<CBaseObject> pClosed = Over({1});
    Call(pClosed.Get(), "close");
    testing::internal::CaptureStdout();
    pClosed.Reset();
    std::string quiet = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    pOpen.Reset();
    std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_EQ("", quiet);
    EXPECT_NE(std::string::npos, logged.find("Script stream closed via garbage collection!")) << logged;
}

// ==== text readers ====

TEST_F(ScriptStreamTest, TextReader)
{
    const std::string text = "first\nsecond\n\xC3\xA9z";
    Strong<CBaseObject> pStream = Over(Bytes(text.begin(), text.end()));
    Strong<CBaseObject> pReader = New("TextReader", pStream.Get());
    ASSERT_NE(nullptr, pReader.Get());
    EXPECT_EQ("first", Method(pReader.Get(), "TextReader", "readLine").Text());
    EXPECT_EQ('s', Method(pReader.Get(), "TextReader", "readCharacter").Number<int32_t>());
    EXPECT_EQ("econd\n\xC3\xA9z", Method(pReader.Get(), "TextReader", "loadText").Text());
    EXPECT_TRUE(Method(pReader.Get(), "TextReader", "loadText").IsNullResult());
    EXPECT_TRUE(Method(pReader.Get(), "TextReader", "readLine").IsNullResult());
    EXPECT_TRUE(Method(pReader.Get(), "TextReader", "readCharacter").IsNullResult());

    ASSERT_TRUE(Method(pReader.Get(), "TextReader", "close").m_bOk);
    EXPECT_TRUE(Method(pReader.Get(), "TextReader", "close").m_bOk);
    for (const char* szMethod : {"loadText", "readLine", "readCharacter"})
        EXPECT_EQ("TextReader is closed", Method(pReader.Get(), "TextReader", szMethod).m_Error) << szMethod;
    Call(pStream.Get(), "close");
}

TEST_F(ScriptStreamTest, TextReaderDecodesCharacters)
{
    const std::string text = "\xC3\xA9\xE2\x82\xAC!";
    Strong<CBaseObject> pStream = Over(Bytes(text.begin(), text.end()));
    Strong<CBaseObject> pReader = New("TextReader", pStream.Get());
    EXPECT_EQ(0xE9, Method(pReader.Get(), "TextReader", "readCharacter").Number<int32_t>());
    EXPECT_EQ(0x20AC, Method(pReader.Get(), "TextReader", "readCharacter").Number<int32_t>());
    EXPECT_EQ('!', Method(pReader.Get(), "TextReader", "readCharacter").Number<int32_t>());
    Call(pStream.Get(), "close");
}

TEST_F(ScriptStreamTest, TextReaderNeedsAnOpenStream)
{
    ReflectedFunction& constructor = Class("TextReader")->m_Constructor;
    EXPECT_EQ("Expected Stream for argument 1", Run(&constructor, nullptr, Args(5).Get()).m_Error);
    EXPECT_EQ("Expected Stream for argument 1", Run(&constructor, nullptr, Args().Get()).m_Error);
    Strong<CBaseObject> pVector = New("Vec2");
    EXPECT_EQ("Expected Stream for argument 1", Run(&constructor, nullptr, Args(pVector.Get()).Get()).m_Error);
    Strong<CBaseObject> pStream = Over({'a'});
    Call(pStream.Get(), "close");
    EXPECT_EQ("Stream closed", Run(&constructor, nullptr, Args(pStream.Get()).Get()).m_Error);
    EXPECT_EQ("TextReader expected for 'this'", Method(pVector.Get(), "TextReader", "readLine").m_Error);
}

// ==== the reflection namespace over library classes ====

TEST_F(ScriptLibraryTest, ReflectionFunctionsRefuse)
{
    ReflectedNamespace* pReflection = m_Scripting.m_pReflectionNamespace;
    Strong<CBaseObject> pStream = NewStream(nullptr);
    Strong<CBaseObject> pVector = New("Vec3");
    struct
    {
        const char* szFunction;
        Strong<CArgumentArray> pArguments;
        const char* szError;
    } cases[] = {
        {"clone", Args(5), "Expected Object for argument 1"},
        {"clone", Args(pStream.Get()), "Class is not cloneable"},
        {"tostring", Args(pStream.Get()), "Class doesn't implement ToString"},
        {"tostring", Args(tMatrix4x4{}), "Class doesn't implement ToString"},
        {"move", Args(pVector.Get(), pVector.Get()), "Cannot move to same place"},
        {"move", Args(pVector.Get(), 1), "Expected Object for argument 2"},
    };
    for (const auto& c : cases)
    {
        tCall call = Run(pReflection->GetFunction(c.szFunction), nullptr, c.pArguments.Get());
        EXPECT_EQ(c.szError, call.m_Error) << c.szFunction;
    }
    EXPECT_EQ(nullptr, Reflection::Construct(&m_Scripting, Class("Stream")));
    EXPECT_STREQ("Class is not constructable", GetLastErrorText());
}

TEST_F(ScriptLibraryTest, BoxedValuesRoundTrip)
{
    // Scripts hand vectors and matrices to natives as values and get objects back.
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(new CArgumentVector3D(tVector3D{1, 2, 3}));
    Strong<CBaseObject> pBoxed = Strong<CBaseObject>::Adopt(Reflection::Box(&m_Scripting, pValue.Get()));
    ASSERT_NE(nullptr, pBoxed.Get());
    EXPECT_EQ(Class("Vec3"), pBoxed->GetReflectedClass());
    Strong<CArgument> pBack = Strong<CArgument>::Adopt(Reflection::ToArgument(pBoxed.Get(), &m_Scripting));
    ASSERT_TRUE(pBack->IsVector3D());
    ExpectVector({1, 2, 3}, pBack->ToVector3D());

    Strong<CArgument> pMatrixValue = Strong<CArgument>::Adopt(new CArgumentMatrix4x4(tMatrix4x4{}));
    Strong<CBaseObject> pMatrix = Strong<CBaseObject>::Adopt(Reflection::Box(&m_Scripting, pMatrixValue.Get()));
    ASSERT_NE(nullptr, pMatrix.Get());
    // The boxed value replaces the identity a new matrix starts with.
    EXPECT_EQ(0.0f, ValueOf<tMatrix4x4>(pMatrix.Get()).m[0]);
}

// ==== vectors ====

TEST_F(ScriptLibraryTest, VectorConstructorsFillMissingComponentsWithZero)
{
    struct
    {
        Strong<CArgumentArray> pArguments;
        tVector3D expected;
    } cases[] = {
        {Args(), {0, 0, 0}},
        {Args(1), {1, 0, 0}},
        {Args(1.5, 2), {1.5f, 2, 0}},
        {Args(1, 2, int64_t(3)), {1, 2, 3}},
    };
    for (const auto& c : cases)
    {
        tCall call = Run(&Class("Vec3")->m_Constructor, nullptr, c.pArguments.Get());
        ASSERT_TRUE(call.m_bOk) << call.m_Error;
        EXPECT_EQ(Class("Vec3"), call.Object()->GetReflectedClass());
        ExpectVector(c.expected, ValueOf<tVector3D>(call.Object()));
    }
    Strong<CBaseObject> pVec2 = New("Vec2", 3, 4);
    EXPECT_EQ(3.0f, ValueOf<tVector2D>(pVec2.Get()).x);
    EXPECT_EQ(4.0f, ValueOf<tVector2D>(pVec2.Get()).y);
    ReflectedFunction& vec2 = Class("Vec2")->m_Constructor;
    ReflectedFunction& vec3 = Class("Vec3")->m_Constructor;
    EXPECT_EQ("Expected number for argument 2", Run(&vec2, nullptr, Args(1, "2").Get()).m_Error);
    EXPECT_EQ("Expected number for argument 1", Run(&vec3, nullptr, Args(tNull{}).Get()).m_Error);
}

TEST_F(ScriptLibraryTest, VectorProperties)
{
    Strong<CBaseObject> pVector = New("Vec3", 3, 4, 12);
    ReflectedClass* pClass = Class("Vec3");
    EXPECT_EQ(4.0f, GetProperty(pClass->GetProperty("y"), pVector.Get()).Number<float>());
    EXPECT_EQ(13.0f, GetProperty(pClass->GetProperty("length"), pVector.Get()).Number<float>());
    EXPECT_EQ(169.0f, GetProperty(pClass->GetProperty("squaredLength"), pVector.Get()).Number<float>());
    EXPECT_TRUE(pClass->GetProperty("length")->IsReadOnly());
    EXPECT_TRUE(pClass->GetProperty("squaredLength")->IsReadOnly());
    ASSERT_TRUE(SetProperty(pClass->GetProperty("z"), pVector.Get(), -1).m_bOk);
    EXPECT_EQ(-1.0f, ValueOf<tVector3D>(pVector.Get()).z);
    EXPECT_EQ("Expected number for argument 1", SetProperty(pClass->GetProperty("x"), pVector.Get(), "1").m_Error);

    Strong<CBaseObject> pVec2 = New("Vec2");
    ASSERT_TRUE(SetProperty(Class("Vec2")->GetProperty("x"), pVec2.Get(), 2.5).m_bOk);
    EXPECT_EQ(2.5f, GetProperty(Class("Vec2")->GetProperty("x"), pVec2.Get()).Number<float>());
    EXPECT_EQ("Vec2 expected for 'this'", GetProperty(Class("Vec2")->GetProperty("x"), pVector.Get()).m_Error);
}

TEST_F(ScriptLibraryTest, VectorText)
{
    Strong<CBaseObject> pVec3 = New("Vec3", 1, -2.5, 1.0 / 3);
    EXPECT_EQ("X: 1.000 Y: -2.500 Z: 0.333", Run(&Class("Vec3")->m_ToString, pVec3.Get(), nullptr).Text());
    Strong<CBaseObject> pVec2 = New("Vec2", 1e30, 0);
    EXPECT_EQ("X: 1000000015047466219876688855040.000 Y: 0.000",
        Run(&Class("Vec2")->m_ToString, pVec2.Get(), nullptr).Text());
    // Three huge components do not fit into 128 bytes.
    Strong<CBaseObject> pHuge = New("Vec3", 3e38, -3e38, 3e38);
    EXPECT_EQ("Unable to generate the string", Run(&Class("Vec3")->m_ToString, pHuge.Get(), nullptr).m_Error);

    // Through the reflection namespace a vector value is boxed and turned into text.
    ReflectedNamespace* pReflection = m_Scripting.m_pReflectionNamespace;
    tCall text = Run(pReflection->GetFunction("tostring"), nullptr, Args(tVector3D{1, 2, 3}).Get());
    EXPECT_EQ("X: 1.000 Y: 2.000 Z: 3.000", text.Text());
    tCall text2 = Run(pReflection->GetFunction("tostring"), nullptr, Args(pVec2.Get()).Get());
    EXPECT_TRUE(text2.m_bOk) << text2.m_Error;
}

TEST_F(ScriptLibraryTest, CloneCopies)
{
    ReflectedFunction* pClone = m_Scripting.m_pReflectionNamespace->GetFunction("clone");
    Strong<CBaseObject> pVector = New("Vec3", 1, 2, 3);
    tCall copy = Run(pClone, nullptr, Args(pVector.Get()).Get());
    ASSERT_TRUE(copy.m_bOk) << copy.m_Error;
    ASSERT_NE(pVector.Get(), copy.Object());
    ValueOf<tVector3D>(pVector.Get()).x = 7;
    ExpectVector({1, 2, 3}, ValueOf<tVector3D>(copy.Object()));

    Strong<CBaseObject> pMatrix = New("Matrix4x4");
    ValueOf<tMatrix4x4>(pMatrix.Get()).m[3] = 9;
    tCall matrixCopy = Run(&Class("Matrix4x4")->m_Clone, pMatrix.Get(), nullptr);
    ASSERT_TRUE(matrixCopy.m_bOk) << matrixCopy.m_Error;
    EXPECT_EQ(9.0f, ValueOf<tMatrix4x4>(matrixCopy.Object()).m[3]);
    EXPECT_EQ(Class("Matrix4x4"), matrixCopy.Object()->GetReflectedClass());

    Strong<CBaseObject> pVec2 = New("Vec2", 5, 6);
    tCall vec2Copy = Run(&Class("Vec2")->m_Clone, pVec2.Get(), nullptr);
    EXPECT_EQ(6.0f, ValueOf<tVector2D>(vec2Copy.Object()).y);
}

TEST_F(ScriptLibraryTest, Vector3DMeasures)
{
    Strong<CBaseObject> pVector = New("Vec3", 1, -2, 3);
    const tVector3D other = {4, 2, -1};
    struct
    {
        const char* szMethod;
        float fExpected;
    } cases[] = {
        {"distance", std::sqrt(41.0f)},
        {"squaredDistance", 41},
        {"dotProduct", -3},
        {"absDotProduct", 11},
    };
    for (const auto& c : cases)
    {
        tCall call = Method(pVector.Get(), "Vec3", c.szMethod, other);
        ASSERT_TRUE(call.m_bOk) << c.szMethod << ": " << call.m_Error;
        EXPECT_EQ(ARGUMENT_FLOAT, call.Result()->GetType());
        EXPECT_FLOAT_EQ(c.fExpected, call.Number<float>()) << c.szMethod;
    }
    // Vector arguments may be arrays of exactly three numbers.
    tCall fromArray = Method(pVector.Get(), "Vec3", "dotProduct", NumberArray(4, 2.0, -1.0f).Get());
    EXPECT_FLOAT_EQ(-3.0f, fromArray.Number<float>());
    EXPECT_EQ("Expected Vector3D for argument 1",
        Method(pVector.Get(), "Vec3", "distance", NumberArray(4, "2", 1).Get()).m_Error);
    EXPECT_EQ("Expected Vector3D for argument 1",
        Method(pVector.Get(), "Vec3", "distance", NumberArray(4, 2).Get()).m_Error);
    EXPECT_EQ("Expected Vector3D for argument 1",
        Method(pVector.Get(), "Vec3", "distance", NumberArray(4, 2, 1, 0).Get()).m_Error);
    EXPECT_EQ("Expected Vector3D for argument 1", Method(pVector.Get(), "Vec3", "distance", tVector2D{1, 2}).m_Error);
    EXPECT_EQ("Expected Vector3D for argument 1", Method(pVector.Get(), "Vec3", "crossProduct").m_Error);
    EXPECT_EQ("Vec3 expected for 'this'", Method(New("Vec2").Get(), "Vec3", "distance", other).m_Error);
}

TEST_F(ScriptLibraryTest, Vector3DResults)
{
    Strong<CBaseObject> pVector = New("Vec3", 1, 2, 3);
    const float fHalfPi = 1.5707964f;
    struct
    {
        const char* szMethod;
        Strong<CArgumentArray> pArguments;
        tVector3D expected;
    } cases[] = {
        {"crossProduct", Args(tVector3D{0, 1, 0}), {-3, 0, 1}},
        {"midPoint", Args(tVector3D{3, 0, -3}), {2, 1, 0}},
        {"addPolar", Args(2, fHalfPi), {1, 4, 3}},
        {"addSpherical", Args(2, fHalfPi, 0), {3, 2, 3}},
        {"addSpherical", Args(2, 0, 0), {1, 2, 5}},
        {"interpolate", Args(tVector3D{3, 4, 5}, 0.5), {2, 3, 4}},
        {"interpolate", Args(tVector3D{3, 4, 5}, 2), {3, 4, 5}},
        {"interpolate", Args(tVector3D{3, 4, 5}, -3), {-1, 0, 1}},
        {"extrapolate", Args(tVector3D{3, 4, 5}, 2), {5, 6, 7}},
        {"cartesianToPolar", Args(), {std::sqrt(5.0f), std::atan2(2.0f, 1.0f), 3}},
        {"cartesianToSpherical", Args(), {std::sqrt(14.0f), std::acos(3 / std::sqrt(14.0f)), std::atan2(2.0f, 1.0f)}},
    };
    for (const auto& c : cases)
    {
        tCall call = Run(Class("Vec3")->GetFunction(c.szMethod), pVector.Get(), c.pArguments.Get());
        ASSERT_TRUE(call.m_bOk) << c.szMethod << ": " << call.m_Error;
        // Results are new objects; 'this' stays as it was.
        ASSERT_NE(pVector.Get(), call.Object());
        EXPECT_EQ(Class("Vec3"), call.Object()->GetReflectedClass());
        SCOPED_TRACE(c.szMethod);
        ExpectVector(c.expected, ValueOf<tVector3D>(call.Object()));
    }
    ExpectVector({1, 2, 3}, ValueOf<tVector3D>(pVector.Get()));

    // The zero vector has no direction; it gives numbers, not NaN.
    Strong<CBaseObject> pZero = New("Vec3");
    ExpectVector({0, 0, 0}, ValueOf<tVector3D>(Method(pZero.Get(), "Vec3", "cartesianToSpherical").Object()));
}

TEST_F(ScriptLibraryTest, NormaliseWorksInPlace)
{
    Strong<CBaseObject> pVector = New("Vec3", 3, 0, -4);
    EXPECT_FLOAT_EQ(5.0f, Method(pVector.Get(), "Vec3", "normalise").Number<float>());
    ExpectVector({0.6f, 0, -0.8f}, ValueOf<tVector3D>(pVector.Get()));
    Strong<CBaseObject> pZero = New("Vec3");
    EXPECT_EQ(0.0f, Method(pZero.Get(), "Vec3", "normalise").Number<float>());
    ExpectVector({0, 0, 0}, ValueOf<tVector3D>(pZero.Get()));
}

TEST_F(ScriptLibraryTest, SphericalInterpolationTurnsTowardTheTarget)
{
    const float fRoot = std::sqrt(0.5f);
    struct
    {
        const char* szMethod;
        tVector3D from, to;
        float t;
        tVector3D expected;
    } cases[] = {
        {"sphericalInterpolate", {1, 0, 0}, {0, 1, 0}, 0, {1, 0, 0}},
        {"sphericalInterpolate", {1, 0, 0}, {0, 1, 0}, 0.5f, {fRoot, fRoot, 0}},
        {"sphericalInterpolate", {1, 0, 0}, {0, 1, 0}, 1, {0, 1, 0}},
        {"sphericalInterpolate", {1, 0, 0}, {0, 1, 0}, 2, {0, 1, 0}},
        {"sphericalExtrapolate", {1, 0, 0}, {0, 1, 0}, 2, {-1, 0, 0}},
        {"sphericalInterpolate", {1, 0, 0}, {0.6f, 0.8f, 0}, 1, {0.6f, 0.8f, 0}},
        {"sphericalInterpolate", {0, 0, 1}, {0, 0, 1}, 0.5f, {0, 0, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.szMethod) + " t=" + std::to_string(c.t));
        Strong<CBaseObject> pVector = New("Vec3", c.from.x, c.from.y, c.from.z);
        tCall call = Method(pVector.Get(), "Vec3", c.szMethod, c.to, c.t);
        ASSERT_TRUE(call.m_bOk) << call.m_Error;
        ExpectVector(c.expected, ValueOf<tVector3D>(call.Object()));
    }

    Strong<CBaseObject> pVec2 = New("Vec2", 1, 0);
    tCall half = Method(pVec2.Get(), "Vec2", "sphericalInterpolate", tVector2D{0, 1}, 0.5);
    ASSERT_TRUE(half.m_bOk) << half.m_Error;
    EXPECT_NEAR(fRoot, ValueOf<tVector2D>(half.Object()).x, 1e-5f);
    EXPECT_NEAR(fRoot, ValueOf<tVector2D>(half.Object()).y, 1e-5f);
}

TEST_F(ScriptLibraryTest, Vector2DResults)
{
    Strong<CBaseObject> pVector = New("Vec2", 1, 2);
    struct
    {
        const char* szMethod;
        Strong<CArgumentArray> pArguments;
        tVector2D expected;
    } cases[] = {
        {"addPolar", Args(2, 0), {3, 2}},
        {"interpolate", Args(tVector2D{3, 4}, 2), {3, 4}},
        {"interpolate", Args(NumberArray(3, 4).Get(), 0.5), {2, 3}},
        {"extrapolate", Args(tVector2D{3, 4}, 2), {5, 6}},
        {"cartesianToPolar", Args(), {std::sqrt(5.0f), std::atan2(2.0f, 1.0f)}},
    };
    for (const auto& c : cases)
    {
        tCall call = Run(Class("Vec2")->GetFunction(c.szMethod), pVector.Get(), c.pArguments.Get());
        ASSERT_TRUE(call.m_bOk) << c.szMethod << ": " << call.m_Error;
        EXPECT_EQ(Class("Vec2"), call.Object()->GetReflectedClass());
        EXPECT_NEAR(c.expected.x, ValueOf<tVector2D>(call.Object()).x, 1e-5f) << c.szMethod;
        EXPECT_NEAR(c.expected.y, ValueOf<tVector2D>(call.Object()).y, 1e-5f) << c.szMethod;
    }
    EXPECT_EQ("Expected Vector2D for argument 1",
        Method(pVector.Get(), "Vec2", "interpolate", tVector3D{}, 1).m_Error);
    EXPECT_EQ("Expected number for argument 2", Method(pVector.Get(), "Vec2", "extrapolate", tVector2D{}).m_Error);
    EXPECT_EQ("Expected number for argument 2", Method(pVector.Get(), "Vec2", "addPolar", 1).m_Error);
}

// ==== matrices ====

class ScriptMatrixTest : public ScriptLibraryTest
{
protected:
    template <typename... TArgs>
    tCall Call(CBaseObject* pMatrix, const char* szName, const TArgs&... args)
    {
        return Method(pMatrix, "Matrix4x4", szName, args...);
    }

    tMatrix4x4 Make(const char* szSetter, const tVector3D& v)
    {
        Strong<CBaseObject> pMatrix = New("Matrix4x4");
        EXPECT_TRUE(Call(pMatrix.Get(), szSetter, v).m_bOk);
        return ValueOf<tMatrix4x4>(pMatrix.Get());
    }

    tVector3D Transform(const tMatrix4x4& m, const tVector3D& v)
    {
        Strong<CBaseObject> pMatrix = New("Matrix4x4");
        ValueOf<tMatrix4x4>(pMatrix.Get()) = m;
        tCall call = Call(pMatrix.Get(), "transformCoordinate", v);
        EXPECT_TRUE(call.m_bOk) << call.m_Error;
        EXPECT_EQ(Class("Vec3"), call.Object()->GetReflectedClass());
        return ValueOf<tVector3D>(call.Object());
    }
};

void ExpectMatrix(const tMatrix4x4& expected, const tMatrix4x4& actual, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected.m[i], actual.m[i], tolerance) << "element " << i;
}

TEST_F(ScriptMatrixTest, NewMatrixIsTheIdentity)
{
    Strong<CBaseObject> pMatrix = New("Matrix4x4");
    ExpectMatrix(Identity(), ValueOf<tMatrix4x4>(pMatrix.Get()));
    ValueOf<tMatrix4x4>(pMatrix.Get()).m[1] = 5;
    ASSERT_TRUE(Call(pMatrix.Get(), "setIdentity").m_bOk);
    ExpectMatrix(Identity(), ValueOf<tMatrix4x4>(pMatrix.Get()));
}

TEST_F(ScriptMatrixTest, ElementsAreAddressedByRowAndColumn)
{
    Strong<CBaseObject> pMatrix = New("Matrix4x4");
    ASSERT_TRUE(SetProperty(Class("Matrix4x4")->GetProperty("m23"), pMatrix.Get(), 7).m_bOk);
    EXPECT_EQ(7.0f, Call(pMatrix.Get(), "getElement", 6).Number<float>());
    ASSERT_TRUE(Call(pMatrix.Get(), "setElement", 12, 2.5).m_bOk);
    EXPECT_EQ(2.5f, GetProperty(Class("Matrix4x4")->GetProperty("m41"), pMatrix.Get()).Number<float>());
    EXPECT_EQ(1.0f, GetProperty(Class("Matrix4x4")->GetProperty("m44"), pMatrix.Get()).Number<float>());
    EXPECT_EQ(0.0f, Call(pMatrix.Get(), "getElement", 15.0 - 14.0).Number<float>());
    EXPECT_EQ(16u, Class("Matrix4x4")->m_Properties.size());

    for (int32_t iIndex : {16, -1, 1000})
    {
        EXPECT_EQ("invalid index", Call(pMatrix.Get(), "getElement", iIndex).m_Error) << iIndex;
        EXPECT_EQ("invalid index", Call(pMatrix.Get(), "setElement", iIndex, 1).m_Error) << iIndex;
    }
    EXPECT_EQ("invalid index", Call(pMatrix.Get(), "getVector3", 4).m_Error);
    EXPECT_EQ("Expected integer for argument 1", Call(pMatrix.Get(), "getElement").m_Error);
    EXPECT_EQ("Expected number for argument 2", Call(pMatrix.Get(), "setElement", 1).m_Error);
    EXPECT_EQ("Matrix4x4 expected for 'this'", Call(New("Vec3").Get(), "getElement", 0).m_Error);
}

TEST_F(ScriptMatrixTest, RowFourHoldsTheTranslation)
{
    Strong<CBaseObject> pMatrix = New("Matrix4x4");
    ASSERT_TRUE(Call(pMatrix.Get(), "setTranslate", tVector3D{1, 2, 3}).m_bOk);
    tCall row = Call(pMatrix.Get(), "getVector3", 3);
    ASSERT_TRUE(row.m_bOk) << row.m_Error;
    ExpectVector({1, 2, 3}, ValueOf<tVector3D>(row.Object()));
    ExpectVector({1, 0, 0}, ValueOf<tVector3D>(Call(pMatrix.Get(), "getVector3", 0).Object()));
    ExpectVector({2, 3, 4}, Transform(ValueOf<tMatrix4x4>(pMatrix.Get()), {1, 1, 1}));
    ExpectVector({2, 6, -3}, Transform(Make("setScale", {2, 3, -1}), {1, 2, 3}));
}

TEST_F(ScriptMatrixTest, RotationsFollowTheRowVectorConvention)
{
    const float fHalfPi = 1.5707964f;
    struct
    {
        const char* szSetter;
        float fAngle;
        tVector3D point;
        tVector3D expected;
    } cases[] = {
        {"setRotateZ", fHalfPi, {1, 0, 0}, {0, 1, 0}},
        {"setRotateX", fHalfPi, {0, 1, 0}, {0, 0, 1}},
        {"setRotateY", fHalfPi, {0, 0, 1}, {1, 0, 0}},
    };
    for (const auto& c : cases)
    {
        Strong<CBaseObject> pMatrix = New("Matrix4x4");
        ASSERT_TRUE(Call(pMatrix.Get(), c.szSetter, c.fAngle).m_bOk);
        SCOPED_TRACE(c.szSetter);
        ExpectVector(c.expected, Transform(ValueOf<tMatrix4x4>(pMatrix.Get()), c.point));
    }
    // X first, then Y, then Z: (0, 1, 0) turns to (0, 0, 1) about X and stays there about Z.
    ExpectVector({0, 0, 1}, Transform(Make("setRotate", {fHalfPi, 0, fHalfPi}), {0, 1, 0}));
    ExpectVector({0, 0, 1}, Transform(Make("setRotate", {fHalfPi, 0, 0}), {0, 1, 0}));
    ExpectVector({-1, 0, 0}, Transform(Make("setRotate", {0, 0, fHalfPi}), {0, 1, 0}));
}

TEST_F(ScriptMatrixTest, ProductsApplyTheLeftMatrixFirst)
{
    const float fHalfPi = 1.5707964f;
    tMatrix4x4 translate = Make("setTranslate", {1, 0, 0});
    Strong<CBaseObject> pRotate = New("Matrix4x4");
    ASSERT_TRUE(Call(pRotate.Get(), "setRotateZ", fHalfPi).m_bOk);
    tMatrix4x4 rotate = ValueOf<tMatrix4x4>(pRotate.Get());
    tMatrix4x4 scale = Make("setScale", {2, 2, 2});

    Strong<CBaseObject> pMatrix = New("Matrix4x4");
    ASSERT_TRUE(Call(pMatrix.Get(), "setMultiply", translate, rotate).m_bOk);
    ExpectVector({0, 2, 0}, Transform(ValueOf<tMatrix4x4>(pMatrix.Get()), {1, 0, 0}));
    ASSERT_TRUE(Call(pMatrix.Get(), "setMultiply", translate, rotate, scale).m_bOk);
    ExpectVector({0, 4, 0}, Transform(ValueOf<tMatrix4x4>(pMatrix.Get()), {1, 0, 0}));

    ASSERT_TRUE(Call(pMatrix.Get(), "setMultiply", rotate, translate).m_bOk);
    ExpectVector({1, 1, 0}, Transform(ValueOf<tMatrix4x4>(pMatrix.Get()), {1, 0, 0}));
    ASSERT_TRUE(Call(pMatrix.Get(), "multiply", scale, translate).m_bOk);
    ExpectVector({3, 2, 0}, Transform(ValueOf<tMatrix4x4>(pMatrix.Get()), {1, 0, 0}));

    // No further matrix changes nothing; a bad argument fails and leaves 'this' alone.
    tMatrix4x4 before = ValueOf<tMatrix4x4>(pMatrix.Get());
    ASSERT_TRUE(Call(pMatrix.Get(), "multiply").m_bOk);
    EXPECT_EQ("Expected Matrix4x4 for argument 2", Call(pMatrix.Get(), "multiply", scale, 5).m_Error);
    EXPECT_EQ("Expected Matrix4x4 for argument 2", Call(pMatrix.Get(), "setMultiply", scale).m_Error);
    EXPECT_EQ("Expected Matrix4x4 for argument 3",
        Call(pMatrix.Get(), "setMultiply", scale, scale, tVector3D{}).m_Error);
    ExpectMatrix(before, ValueOf<tMatrix4x4>(pMatrix.Get()), 0);
}

TEST_F(ScriptMatrixTest, Inverse)
{
    Strong<CBaseObject> pMatrix = New("Matrix4x4");
    tCall identity = Call(pMatrix.Get(), "setInverse", Identity());
    ASSERT_TRUE(identity.m_bOk) << identity.m_Error;
    EXPECT_EQ(1.0f, identity.Number<float>());
    ExpectMatrix(Identity(), ValueOf<tMatrix4x4>(pMatrix.Get()), 0);

    // Scale by 2, 4, 0.5, then rotate and translate: the inverse undoes the transform.
    Strong<CBaseObject> pTransform = New("Matrix4x4");
    Strong<CBaseObject> pRotate = New("Matrix4x4");
    Call(pRotate.Get(), "setRotateY", 0.7f);
    ASSERT_TRUE(Call(pTransform.Get(), "setMultiply", Make("setScale", {2, 4, 0.5f}),
        ValueOf<tMatrix4x4>(pRotate.Get()), Make("setTranslate", {5, -6, 7})).m_bOk);
    tMatrix4x4 transform = ValueOf<tMatrix4x4>(pTransform.Get());
    tCall inverse = Call(pMatrix.Get(), "setInverse", transform);
    ASSERT_TRUE(inverse.m_bOk) << inverse.m_Error;
    EXPECT_NEAR(4.0f, inverse.Number<float>(), 1e-5f);
    tVector3D moved = Transform(transform, {1, 2, 3});
    ExpectVector({1, 2, 3}, Transform(ValueOf<tMatrix4x4>(pMatrix.Get()), moved), 1e-4f);

    // A singular matrix has no inverse: null, and 'this' keeps its value.
    tMatrix4x4 before = ValueOf<tMatrix4x4>(pMatrix.Get());
    for (const tMatrix4x4& singular : {tMatrix4x4{}, Make("setScale", {1, 0, 1})})
    {
        tCall none = Call(pMatrix.Get(), "setInverse", singular);
        ASSERT_TRUE(none.m_bOk) << none.m_Error;
        EXPECT_TRUE(none.IsNullResult());
        ExpectMatrix(before, ValueOf<tMatrix4x4>(pMatrix.Get()), 0);
    }
    EXPECT_EQ("Expected Matrix4x4 for argument 1", Call(pMatrix.Get(), "setInverse", pMatrix.Get()).m_Error);
}

} // namespace
