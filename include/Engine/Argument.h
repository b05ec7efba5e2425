// The one tagged value type shared by scripts, native functions, events, element data,
// network events and native modules, with its kind tags, conversions and wire format.
// The concrete kinds are in ArgumentKinds.h, the containers in ArgumentArray.h and ArgumentMap.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Object.h"

namespace Corvane3D {

class Stream;
class ReflectedClass;
class CFunction;

// The tag values are part of the wire format.
enum eArgumentType : uint8_t
{
    ARGUMENT_NIL = 0,
    ARGUMENT_BOOLEAN = 1,
    ARGUMENT_STRING = 2,
    ARGUMENT_TABLE = 3,
    ARGUMENT_INTEGER = 4,
    ARGUMENT_FLOAT = 5,
    ARGUMENT_NETOBJECT = 6,
    ARGUMENT_OBJECT = 7,
    ARGUMENT_VECTOR2D = 8,
    ARGUMENT_VECTOR3D = 9,
    ARGUMENT_VECTOR4D = 10,
    ARGUMENT_MATRIX4X4 = 11,
    ARGUMENT_UNDEFINED = 12,
    ARGUMENT_LUAREF = 13,
    ARGUMENT_JSVALUE = 14,
    ARGUMENT_LONGINTEGER = 15,
    ARGUMENT_DOUBLE = 16,
    ARGUMENT_ARRAY = 17,
    ARGUMENT_MAP = 18,
    ARGUMENT_FUNCTION = 19,
    ARGUMENT_SQREF = 20,
    ARGUMENT_BYTES = 21,
    ARGUMENT_TYPE_COUNT = 22,
};

struct tVector2D
{
    float x = 0.0f, y = 0.0f;
};

struct tVector3D
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The 16 floats in storage order.
struct tMatrix4x4
{
    float m[16] = {};
};

// Resolves element ids read from the wire; the net object manager implements it.
class INetObjectResolver
{
public:
    virtual ~INetObjectResolver() = default;
    // The element with that id, or null for a negative or unknown id. No reference is added.
    virtual CBaseObject* ResolveNetObject(int32_t iId) = 0;
    // The current id of an element of this manager; false when the object has none.
    virtual bool GetNetObjectId(CBaseObject* pObject, int32_t& iId) = 0;
};

// Containers nested deeper than this are refused when read or written, so hostile input
// cannot drive the recursion through the stack.
constexpr uint32_t ARGUMENT_MAX_NESTING = 32;

class CArgument : public CRefCounted
{
public:
    // Only nil and undefined are plain CArguments; every other kind has its own class.
    explicit CArgument(uint8_t type = ARGUMENT_NIL) : m_uType(type) {}

    // Reads the payload of this kind (the tag has already been consumed).
    virtual bool Read(Stream* pStream);
    // Exact payload size when written; false when the value cannot be written.
    virtual bool GetSize(size_t& size) const;
    // Writes the payload, not the tag.
    virtual bool Write(Stream* pStream) const;
    // A new, independent value with reference count one, or null.
    virtual CArgument* Clone() const;

    uint8_t GetType() const { return m_uType; }
    INetObjectResolver* GetNetObjectManager() const { return m_pNetObjectManager; }
    void SetNetObjectManager(INetObjectResolver* pManager) { m_pNetObjectManager = pManager; }

    // "ARGUMENT_NIL" ... "ARGUMENT_BYTES"; "ARGUMENT_UNKNOWN" above the last tag.
    static const char* GetTypeIdentifier(uint8_t type);
    // The script-facing name ("null", "integer", "Vector3D" ...); "unknown" above the last tag.
    static const char* GetTypeName(uint8_t type);

    // An empty value for every readable tag; null for 3, 6, 7, 10, 13, 14, 20 and above 21.
    static CArgument* Create(uint8_t type);
    // Like Create, but where a reader supplies element values itself: tag 6 makes an element
    // value resolved through pManager (it needs one).
    static CArgument* CreateWithElements(uint8_t type, INetObjectResolver* pManager);
    // The object's own value (instance or element); nil for a null object.
    static CArgument* Create(CBaseObject* pObject);

    // Tag byte then payload. Element values are accepted only with bElements (and a manager).
    static CArgument* ReadTagged(Stream* pStream, INetObjectResolver* pManager, bool bElements = false);
    bool WriteTagged(Stream* pStream) const;

    bool IsNull() const { return m_uType == ARGUMENT_NIL || m_uType == ARGUMENT_UNDEFINED; }
    bool IsNumber() const;
    bool IsObject() const { return m_uType == ARGUMENT_NETOBJECT || m_uType == ARGUMENT_OBJECT; }
    bool IsString() const { return m_uType == ARGUMENT_STRING; }
    bool IsBoolean() const { return m_uType == ARGUMENT_BOOLEAN; }
    bool IsFunction() const { return m_uType == ARGUMENT_FUNCTION; }
    bool IsVector2D() const { return m_uType == ARGUMENT_VECTOR2D; }
    bool IsVector3D() const { return m_uType == ARGUMENT_VECTOR3D; }
    bool IsMatrix4x4() const { return m_uType == ARGUMENT_MATRIX4X4; }
    bool IsArray() const { return m_uType == ARGUMENT_ARRAY; }
    bool IsMap() const { return m_uType == ARGUMENT_MAP; }
    bool IsBytes() const { return m_uType == ARGUMENT_BYTES; }

    // Each accessor requires its kind; the wrong kind is reported as an assertion and gives
    // false, zero or null.
    bool ToBoolean() const;
    const char* ToString(size_t* pLength = nullptr) const;
    const uint8_t* ToBytes(size_t* pLength = nullptr) const;
    tVector2D ToVector2D() const;
    tVector3D ToVector3D() const;
    tMatrix4x4 ToMatrix4x4() const;
    // The held function object, or null (a function value read from the wire has none).
    CFunction* ToFunction() const;
    CBaseObject* ToObject() const;
    // The object when its reflected class is pClass or derives from it; null otherwise.
    // A null pClass checks nothing.
    CBaseObject* ToObject(ReflectedClass* pClass) const;

    // Numeric conversion from any of the four number kinds; false for any other kind.
    bool ToNumber(int32_t& value) const;
    bool ToNumber(uint32_t& value) const;
    bool ToNumber(int64_t& value) const;
    bool ToNumber(uint64_t& value) const;
    bool ToNumber(float& value) const;
    bool ToNumber(double& value) const;

protected:
    // Copies the manager context onto a clone.
    CArgument* WithContextOf(CArgument* pClone) const;

private:
    INetObjectResolver* m_pNetObjectManager = nullptr;
    uint8_t m_uType;
};

} // namespace Corvane3D
