/*
 * Defines the tagged value used to pass script and network arguments. Each CArgument carries a
 * one-byte kind (m_uType) and the resolver used for net objects, and subclasses supply the
 * payload. Decoding starts at ReadTagged, which reads the kind byte, builds an empty value through
 * Create or CreateWithElements, hands it the resolver and lets its Read fill the payload;
 * WriteTagged writes the same layout. The To* accessors downcast by kind and fall back to empty
 * results. ToNumber converts any of the four numeric kinds, with saturating rules for floating
 * input. The base class itself serves only the payload-less nil and undefined kinds.
 */
#include "Engine/Argument.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentKinds.h"
#include "Engine/ArgumentMap.h"
#include "Engine/Assert.h"
#include "Engine/Reflection.h"
#include "Engine/Scripting.h"
#include "Engine/Stream.h"

namespace Corvane3D {

namespace {

// Indexed by kind value, so the order must follow the ARGUMENT_ kind numbering; GetTypeIdentifier
// reads it for log messages.
const char* const g_rgszTypeIdentifiers[ARGUMENT_TYPE_COUNT] = {
    "ARGUMENT_NIL", "ARGUMENT_BOOLEAN", "ARGUMENT_STRING", "ARGUMENT_TABLE", "ARGUMENT_INTEGER",
    "ARGUMENT_FLOAT", "ARGUMENT_NETOBJECT", "ARGUMENT_OBJECT", "ARGUMENT_VECTOR2D", "ARGUMENT_VECTOR3D",
    "ARGUMENT_VECTOR4D", "ARGUMENT_MATRIX4X4", "ARGUMENT_UNDEFINED", "ARGUMENT_LUAREF", "ARGUMENT_JSVALUE",
    "ARGUMENT_LONGINTEGER", "ARGUMENT_DOUBLE", "ARGUMENT_ARRAY", "ARGUMENT_MAP", "ARGUMENT_FUNCTION",
    "ARGUMENT_SQREF", "ARGUMENT_BYTES",
};

// Script-facing names, also indexed by kind. Both integer kinds read as integer and both floating
// kinds as number, so these names are not unique the way the identifiers are.
const char* const g_rgszTypeNames[ARGUMENT_TYPE_COUNT] = {
    "null", "boolean", "string", "table", "integer", "number", "element", "instance",
    "Vector2D", "Vector3D", "Vector4D", "Matrix4x4", "undefined", "luaref", "jsvalue",
    "integer", "number", "array", "map", "function", "sqref", "bytes",
};

// Bounds of the int64 and uint64 ranges as exact doubles; 2^63 itself does not fit an int64, hence
// the >= tests below.
constexpr double TWO_POW_63 = 9223372036854775808.0;
constexpr double TWO_POW_64 = 18446744073709551616.0;

// The plain C conversion is undefined for NaN and out-of-range values, which scripts can
// pass freely: those give 0 or saturate instead.
int64_t TruncateToInt64(double dValue)
{
    if (std::isnan(dValue))
        return 0;
    if (dValue >= TWO_POW_63)
        return INT64_MAX;
    if (dValue < -TWO_POW_63)
        return INT64_MIN;
    // Example: 1e19 saturates to INT64_MAX, while -3.9 truncates toward zero to -3.
    return static_cast<int64_t>(dValue);
}

int32_t TruncateToInt32(double dValue)
{
    if (std::isnan(dValue))
        return 0;
    // Anything strictly between -2147483649 and 2147483648 truncates into range, e.g.
    // -2147483648.7 gives INT32_MIN by truncation, while 3e9 saturates to INT32_MAX.
    if (dValue >= 2147483648.0)
        return INT32_MAX;
    if (dValue <= -2147483649.0)
        return INT32_MIN;
    return static_cast<int32_t>(dValue);
}

uint64_t TruncateToUInt64(double dValue)
{
    if (std::isnan(dValue))
        return 0;
    if (dValue >= TWO_POW_64)
        return UINT64_MAX;
    // In [2^63, 2^64) the subtraction is exact, so the remainder fits an int64 and the top bit is
    // added back; e.g. 2^63 + 2048 gives 0x8000000000000800.
    if (dValue >= TWO_POW_63)
        return static_cast<uint64_t>(static_cast<int64_t>(dValue - TWO_POW_63)) + (uint64_t(1) << 63);
    // Negative inputs go through the int64 path and then the unsigned cast, e.g. -1.0 becomes
    // UINT64_MAX.
    return static_cast<uint64_t>(TruncateToInt64(dValue));
}

float NarrowToFloat(double dValue)
{
    // Narrowing an out-of-range double is undefined in C++, so finite values past the float range
    // map to signed infinity; NaN fails both tests and passes through the cast.
    if (dValue > FLT_MAX)
        return INFINITY;
    if (dValue < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(dValue);
}

template <typename T>
T FromFloating(double dValue);
template <> int32_t FromFloating<int32_t>(double dValue) { return TruncateToInt32(dValue); }
// Goes through int64 and keeps the low 32 bits, e.g. 4294967301.0 becomes 5.
template <> uint32_t FromFloating<uint32_t>(double dValue) { return static_cast<uint32_t>(TruncateToInt64(dValue)); }
template <> int64_t FromFloating<int64_t>(double dValue) { return TruncateToInt64(dValue); }
template <> uint64_t FromFloating<uint64_t>(double dValue) { return TruncateToUInt64(dValue); }
template <> float FromFloating<float>(double dValue) { return NarrowToFloat(dValue); }
template <> double FromFloating<double>(double dValue) { return dValue; }

// Integers narrow by keeping the low bits (well defined since C++20).
template <typename T>
bool ConvertNumber(const CArgument* pArgument, T& value)
{
    // Picks the stored kind, then applies either a plain integer cast or the saturating floating
    // path for T.
    switch (pArgument->GetType())
    {
    case ARGUMENT_INTEGER:
        value = static_cast<T>(static_cast<const CArgumentInteger*>(pArgument)->GetValue());
        return true;
    case ARGUMENT_LONGINTEGER:
        value = static_cast<T>(static_cast<const CArgumentLongInteger*>(pArgument)->GetValue());
        return true;
    case ARGUMENT_FLOAT:
        value = FromFloating<T>(static_cast<const CArgumentFloat*>(pArgument)->GetValue());
        return true;
    case ARGUMENT_DOUBLE:
        value = FromFloating<T>(static_cast<const CArgumentDouble*>(pArgument)->GetValue());
        return true;
    // Every numeric kind is handled above, so reaching here means a non-number was passed; the out
    // value is still zeroed.
    default:
        GASSERT(pArgument->IsNumber());
        value = 0;
        return false;
    }
}

} // namespace

// ---- the payload-less base: nil and undefined ----

bool CArgument::Read(Stream* pStream)
{
    // Nil and undefined carry no payload, so reading consumes nothing and succeeds just when
    // IsNull holds.
    return IsNull();
}

bool CArgument::GetSize(size_t& size) const
{
    size = 0;
    return IsNull();
}

bool CArgument::Write(Stream* pStream) const
{
    return IsNull();
}

CArgument* CArgument::Clone() const
{
    // Kinds with payloads override Clone; for any other kind reaching the base, nullptr signals
    // that no copy was made.
    if (!IsNull())
        return nullptr;
    return WithContextOf(new CArgument(m_uType));
}

// Copies the resolver onto a fresh clone so that net objects inside it resolve the same way; a
// null clone is passed through unchanged.
CArgument* CArgument::WithContextOf(CArgument* pClone) const
{
    if (pClone)
        pClone->m_pNetObjectManager = m_pNetObjectManager;
    return pClone;
}

// ---- tables and factories ----

const char* CArgument::GetTypeIdentifier(uint8_t type)
{
    // Unknown kind values from the wire fall back to a fixed label instead of indexing past the
    // table.
    return type < ARGUMENT_TYPE_COUNT ? g_rgszTypeIdentifiers[type] : "ARGUMENT_UNKNOWN";
}

const char* CArgument::GetTypeName(uint8_t type)
{
    return type < ARGUMENT_TYPE_COUNT ? g_rgszTypeNames[type] : "unknown";
}

// Kinds not listed here, such as tables, net objects, instances, Vector4D and script references,
// yield nullptr, which every reader treats as a failed decode.
CArgument* CArgument::Create(uint8_t type)
{
    switch (type)
    {
    case ARGUMENT_NIL:
    case ARGUMENT_UNDEFINED: return new CArgument(type);
    case ARGUMENT_BOOLEAN: return new CArgumentBoolean;
    case ARGUMENT_STRING: return new CArgumentString;
    case ARGUMENT_INTEGER: return new CArgumentInteger;
    case ARGUMENT_FLOAT: return new CArgumentFloat;
    case ARGUMENT_VECTOR2D: return new CArgumentVector2D;
    case ARGUMENT_VECTOR3D: return new CArgumentVector3D;
    case ARGUMENT_MATRIX4X4: return new CArgumentMatrix4x4;
    case ARGUMENT_LONGINTEGER: return new CArgumentLongInteger;
    case ARGUMENT_DOUBLE: return new CArgumentDouble;
    case ARGUMENT_ARRAY: return new CArgumentArray;
    case ARGUMENT_MAP: return new CArgumentMap;
    case ARGUMENT_FUNCTION: return new CArgumentFunction;
    case ARGUMENT_BYTES: return new CArgumentBytes;
    default: return nullptr;
    }
}

CArgument* CArgument::CreateWithElements(uint8_t type, INetObjectResolver* pManager)
{
    // A net object needs a resolver to map ids to objects, so without one nothing is built.
    if (type != ARGUMENT_NETOBJECT)
        return Create(type);
    if (!pManager)
        return nullptr;
    CArgument* pValue = new CArgumentNetObject;
    pValue->SetNetObjectManager(pManager);
    return pValue;
}

CArgument* CArgument::Create(CBaseObject* pObject)
{
    // A null object becomes nil; otherwise the object's own CreateArgument picks the kind.
    if (!pObject)
        return new CArgument(ARGUMENT_NIL);
    return pObject->CreateArgument();
}

CArgument* CArgument::ReadTagged(Stream* pStream, INetObjectResolver* pManager, bool bElements)
{
    uint8_t type;
    // The layout is one kind byte followed by that kind's payload.
    if (!pStream->ReadUInt8(type))
        return nullptr;
    CArgument* pValue = bElements ? CreateWithElements(type, pManager) : Create(type);
    if (!pValue)
        return nullptr;
    // Set before Read because CArgumentNetObject::Read resolves its id through this resolver.
    pValue->SetNetObjectManager(pManager);
    if (!pValue->Read(pStream))
    {
        // The half-read value is released, so the caller gets either nullptr or a complete value.
        pValue->Release();
        return nullptr;
    }
    return pValue;
}

bool CArgument::WriteTagged(Stream* pStream) const
{
    // Short-circuits, so a failed tag write skips the payload.
    return pStream->WriteUInt8(m_uType) && Write(pStream);
}

// ---- kind tests and accessors ----

bool CArgument::IsNumber() const
{
    return m_uType == ARGUMENT_INTEGER || m_uType == ARGUMENT_FLOAT || m_uType == ARGUMENT_LONGINTEGER ||
           m_uType == ARGUMENT_DOUBLE;
}

bool CArgument::ToBoolean() const
{
    GASSERT(IsBoolean());
    if (!IsBoolean())
        return false;
    return static_cast<const CArgumentBoolean*>(this)->GetValue();
}

const char* CArgument::ToString(size_t* pLength) const
{
    GASSERT(IsString());
    // Strings and byte blocks share CArgumentByteRun storage; the wrong kind gives nullptr and
    // length 0.
    const CArgumentByteRun* pRun = IsString() ? static_cast<const CArgumentByteRun*>(this) : nullptr;
    if (pLength)
        *pLength = pRun ? pRun->GetLength() : 0;
    return pRun ? pRun->GetData() : nullptr;
}

const uint8_t* CArgument::ToBytes(size_t* pLength) const
{
    GASSERT(IsBytes());
    const CArgumentByteRun* pRun = IsBytes() ? static_cast<const CArgumentByteRun*>(this) : nullptr;
    if (pLength)
        *pLength = pRun ? pRun->GetLength() : 0;
    // The same storage as strings, handed out as bytes.
    return pRun ? reinterpret_cast<const uint8_t*>(pRun->GetData()) : nullptr;
}

tVector2D CArgument::ToVector2D() const
{
    GASSERT(IsVector2D());
    if (!IsVector2D())
        return {};
    return static_cast<const CArgumentVector2D*>(this)->GetValue();
}

tVector3D CArgument::ToVector3D() const
{
    GASSERT(IsVector3D());
    if (!IsVector3D())
        return {};
    return static_cast<const CArgumentVector3D*>(this)->GetValue();
}

tMatrix4x4 CArgument::ToMatrix4x4() const
{
    GASSERT(IsMatrix4x4());
    if (!IsMatrix4x4())
        return {};
    return static_cast<const CArgumentMatrix4x4*>(this)->GetValue();
}

CFunction* CArgument::ToFunction() const
{
    GASSERT(IsFunction());
    if (!IsFunction())
        return nullptr;
    return static_cast<const CArgumentFunction*>(this)->GetFunction();
}

CBaseObject* CArgument::ToObject() const
{
    GASSERT(IsObject());
    // Both local instances and net elements yield an engine object; every other kind gives
    // nullptr.
    if (m_uType == ARGUMENT_OBJECT)
        return static_cast<const CArgumentObject*>(this)->GetObject();
    if (m_uType == ARGUMENT_NETOBJECT)
        return static_cast<const CArgumentNetObject*>(this)->GetObject();
    return nullptr;
}

CBaseObject* CArgument::ToObject(ReflectedClass* pClass) const
{
    CBaseObject* pObject = ToObject();
    // With no class filter the object is returned as is. With one, an object whose reflected class
    // is missing or not IsA pClass gives nullptr.
    if (!pObject || !pClass)
        return pObject;
    ReflectedClass* pObjectClass = pObject->GetReflectedClass();
    return pObjectClass && pObjectClass->IsA(pClass) ? pObject : nullptr;
}

// Each overload returns false and writes 0 when the argument is not numeric.
bool CArgument::ToNumber(int32_t& value) const { return ConvertNumber(this, value); }
bool CArgument::ToNumber(uint32_t& value) const { return ConvertNumber(this, value); }
bool CArgument::ToNumber(int64_t& value) const { return ConvertNumber(this, value); }
bool CArgument::ToNumber(uint64_t& value) const { return ConvertNumber(this, value); }
bool CArgument::ToNumber(float& value) const { return ConvertNumber(this, value); }
bool CArgument::ToNumber(double& value) const { return ConvertNumber(this, value); }

} // namespace Corvane3D
