/*
 * Implements the payload of each concrete argument kind: reading it from a stream, reporting its
 * encoded size, writing it and cloning it. Fixed-width kinds report constant sizes. Strings and
 * byte blocks share CArgumentByteRun with a compact length prefix. Engine instances and script VM
 * values refuse to be sized or written, so any container holding them fails to encode. Clones come
 * from each kind's constructor and pass through WithContextOf to keep the resolver; net objects
 * pass it through their constructor instead.
 */
#include "Engine/ArgumentKinds.h"

#include <cstdlib>
#include <cstring>

#include "Engine/Scripting.h"
#include "Engine/Stream.h"
#include "Engine/Strings.h"

namespace Corvane3D {

namespace {

// Stops at the first failed read, with the earlier slots already filled.
bool ReadFloats(Stream* pStream, float* pValues, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (!pStream->ReadFloat(pValues[i]))
            return false;
    }
    return true;
}

bool WriteFloats(Stream* pStream, const float* pValues, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (!pStream->WriteFloat(pValues[i]))
            return false;
    }
    return true;
}

// A fixed payload of size bytes.
bool FixedSize(size_t& size, size_t value)
{
    // Always succeeds; the count must equal what the matching Write emits, since containers add
    // these sizes up.
    size = value;
    return true;
}

} // namespace

// ---- boolean ----

bool CArgumentBoolean::Read(Stream* pStream) { return pStream->ReadBoolean(m_bValue); }
bool CArgumentBoolean::GetSize(size_t& size) const { return FixedSize(size, 1); }
bool CArgumentBoolean::Write(Stream* pStream) const { return pStream->WriteBoolean(m_bValue); }
CArgument* CArgumentBoolean::Clone() const { return WithContextOf(new CArgumentBoolean(m_bValue)); }

// ---- numbers ----

bool CArgumentInteger::Read(Stream* pStream) { return pStream->ReadInt32(m_iValue); }
// Int32 and float take 4 bytes each, long integer and double 8 each, matching their Stream writes.
bool CArgumentInteger::GetSize(size_t& size) const { return FixedSize(size, 4); }
bool CArgumentInteger::Write(Stream* pStream) const { return pStream->WriteInt32(m_iValue); }
CArgument* CArgumentInteger::Clone() const { return WithContextOf(new CArgumentInteger(m_iValue)); }

bool CArgumentLongInteger::Read(Stream* pStream) { return pStream->ReadInt64(m_iValue); }
bool CArgumentLongInteger::GetSize(size_t& size) const { return FixedSize(size, 8); }
bool CArgumentLongInteger::Write(Stream* pStream) const { return pStream->WriteInt64(m_iValue); }
CArgument* CArgumentLongInteger::Clone() const { return WithContextOf(new CArgumentLongInteger(m_iValue)); }

bool CArgumentFloat::Read(Stream* pStream) { return pStream->ReadFloat(m_fValue); }
bool CArgumentFloat::GetSize(size_t& size) const { return FixedSize(size, 4); }
bool CArgumentFloat::Write(Stream* pStream) const { return pStream->WriteFloat(m_fValue); }
CArgument* CArgumentFloat::Clone() const { return WithContextOf(new CArgumentFloat(m_fValue)); }

bool CArgumentDouble::Read(Stream* pStream) { return pStream->ReadDouble(m_dValue); }
bool CArgumentDouble::GetSize(size_t& size) const { return FixedSize(size, 8); }
bool CArgumentDouble::Write(Stream* pStream) const { return pStream->WriteDouble(m_dValue); }
CArgument* CArgumentDouble::Clone() const { return WithContextOf(new CArgumentDouble(m_dValue)); }

// ---- vectors and matrices: read into a copy so a short read leaves the value unchanged ----

bool CArgumentVector2D::Read(Stream* pStream)
{
    float values[2];
    if (!ReadFloats(pStream, values, 2))
        return false;
    // Assigned only after both components arrived.
    m_vecValue = {values[0], values[1]};
    return true;
}

bool CArgumentVector2D::GetSize(size_t& size) const { return FixedSize(size, 8); }

bool CArgumentVector2D::Write(Stream* pStream) const
{
    // Copied into an array so the shared helper can write the components in x, y order.
    const float values[2] = {m_vecValue.x, m_vecValue.y};
    return WriteFloats(pStream, values, 2);
}

CArgument* CArgumentVector2D::Clone() const { return WithContextOf(new CArgumentVector2D(m_vecValue)); }

bool CArgumentVector3D::Read(Stream* pStream)
{
    float values[3];
    if (!ReadFloats(pStream, values, 3))
        return false;
    m_vecValue = {values[0], values[1], values[2]};
    return true;
}

bool CArgumentVector3D::GetSize(size_t& size) const { return FixedSize(size, 12); }

bool CArgumentVector3D::Write(Stream* pStream) const
{
    const float values[3] = {m_vecValue.x, m_vecValue.y, m_vecValue.z};
    return WriteFloats(pStream, values, 3);
}

CArgument* CArgumentVector3D::Clone() const { return WithContextOf(new CArgumentVector3D(m_vecValue)); }

bool CArgumentMatrix4x4::Read(Stream* pStream)
{
    tMatrix4x4 matValue;
    // Reads straight into the m array of a temporary, 16 floats in storage order.
    if (!ReadFloats(pStream, matValue.m, 16))
        return false;
    m_matValue = matValue;
    return true;
}

bool CArgumentMatrix4x4::GetSize(size_t& size) const { return FixedSize(size, 64); }
bool CArgumentMatrix4x4::Write(Stream* pStream) const { return WriteFloats(pStream, m_matValue.m, 16); }
CArgument* CArgumentMatrix4x4::Clone() const { return WithContextOf(new CArgumentMatrix4x4(m_matValue)); }

// ---- strings and byte blocks ----

CArgumentByteRun::CArgumentByteRun(uint8_t type, const void* pData, size_t length) : CArgument(type)
{
    // A null source counts as empty whatever length was passed.
    if (!pData)
        length = 0;
    // One extra byte holds a terminating zero, so GetData also works as a C string.
    char* szData = static_cast<char*>(std::malloc(length + 1));
    if (!szData)
        return; // out of memory: stays empty
    if (length)
        std::memcpy(szData, pData, length);
    szData[length] = '\0';
    Adopt(szData, length);
}

CArgumentByteRun::~CArgumentByteRun()
{
    _GFree(m_szData);
}

// Takes ownership of szData, which must be a buffer _GFree can free, and frees the buffer held
// before.
void CArgumentByteRun::Adopt(char* szData, size_t length)
{
    _GFree(m_szData);
    m_szData = szData;
    m_iLength = length;
}

// The stream checks the announced length against what it still holds before allocating.
bool CArgumentByteRun::Read(Stream* pStream)
{
    char* szData = nullptr;
    size_t length = 0;
    // On failure the current data is left untouched; on success the stream's buffer is adopted.
    if (!pStream->ReadString(szData, length))
        return false;
    Adopt(szData, length);
    return true;
}

bool CArgumentByteRun::GetSize(size_t& size) const
{
    // The length prefix is a 32-bit compact value, so longer runs cannot be encoded and fail here.
    if (m_iLength > UINT32_MAX)
        return false;
    // Prefix size plus the raw bytes; the terminating zero kept in memory is not counted.
    size = Stream::GetCompactUInt32Size(static_cast<uint32_t>(m_iLength)) + m_iLength;
    return true;
}

bool CArgumentByteRun::Write(Stream* pStream) const
{
    return pStream->WriteString(m_szData, m_iLength);
}

// The length comes from strlen, so text past the first zero byte is dropped; null gives an empty
// string.
CArgumentString::CArgumentString(const char* szText)
    : CArgumentByteRun(ARGUMENT_STRING, szText, szText ? std::strlen(szText) : 0)
{
}

CArgument* CArgumentString::Clone() const { return WithContextOf(new CArgumentString(GetData(), GetLength())); }
CArgument* CArgumentBytes::Clone() const { return WithContextOf(new CArgumentBytes(GetData(), GetLength())); }

// ---- engine objects ----

// Instances stay on this side of the wire.
bool CArgumentObject::GetSize(size_t& size) const
{
    // Reporting failure makes any array or map containing an instance fail GetSize and Write too.
    size = 0;
    return false;
}

bool CArgumentObject::Write(Stream* pStream) const { return false; }
// The clone refers to the same object; nothing is deep-copied.
CArgument* CArgumentObject::Clone() const { return WithContextOf(new CArgumentObject(m_pObject.Get())); }

CArgumentNetObject::CArgumentNetObject(CBaseObject* pObject, int32_t iId, INetObjectResolver* pManager)
    : CArgument(ARGUMENT_NETOBJECT), m_pObject(pObject), m_iId(iId)
{
    SetNetObjectManager(pManager);
}

bool CArgumentNetObject::Read(Stream* pStream)
{
    // The id is read into a local, so a short read leaves both fields unchanged.
    int32_t iId;
    if (!pStream->ReadInt32(iId))
        return false;
    INetObjectResolver* pManager = GetNetObjectManager();
    m_iId = iId;
    // Without a resolver, or when the id does not resolve, the object is null but the id is kept,
    // and the read still succeeds.
    m_pObject = pManager ? pManager->ResolveNetObject(iId) : nullptr;
    return true;
}

bool CArgumentNetObject::GetSize(size_t& size) const { return FixedSize(size, 4); }

// The element's current id, or the stored one when there is no element or it has no id.
bool CArgumentNetObject::Write(Stream* pStream) const
{
    int32_t iId = m_iId;
    INetObjectResolver* pManager = GetNetObjectManager();
    // Example: the stored id is 7 but the resolver now reports 12 for the element, so 12 is
    // written; if GetNetObjectId fails, 7 goes out.
    if (m_pObject && pManager)
    {
        int32_t iCurrent;
        if (pManager->GetNetObjectId(m_pObject.Get(), iCurrent))
            iId = iCurrent;
    }
    return pStream->WriteInt32(iId);
}

CArgument* CArgumentNetObject::Clone() const
{
    // The resolver is passed through the constructor instead of WithContextOf.
    return new CArgumentNetObject(m_pObject.Get(), m_iId, GetNetObjectManager());
}

CArgumentFunction::CArgumentFunction(CFunction* pFunction) : CArgument(ARGUMENT_FUNCTION), m_pFunction(pFunction)
{
    // Holds its own reference for the argument's lifetime; the destructor drops it.
    if (m_pFunction)
        m_pFunction->AddRef();
}

CArgumentFunction::~CArgumentFunction()
{
    if (m_pFunction)
        m_pFunction->Release();
}

// The target stays on the sending side.
bool CArgumentFunction::Read(Stream* pStream)
{
    // No payload travels, so a read drops any function held and the received value is empty.
    if (m_pFunction)
        m_pFunction->Release();
    m_pFunction = nullptr;
    return true;
}

bool CArgumentFunction::GetSize(size_t& size) const { return FixedSize(size, 0); }
// Writes nothing, matching the zero size and Read's empty payload.
bool CArgumentFunction::Write(Stream* pStream) const { return true; }

// The clone shares the same function and takes one more reference in its constructor.
CArgument* CArgumentFunction::Clone() const { return WithContextOf(new CArgumentFunction(m_pFunction)); }

// ---- values held inside a script VM ----

CArgumentScriptValue::~CArgumentScriptValue()
{
    // The argument owns its handle outright.
    delete m_pHandle;
}

// The receiver could not read any of these kinds, so writing one fails here rather than
// sending bytes that make the whole message unreadable on the other side.
bool CArgumentScriptValue::GetSize(size_t& size) const
{
    size = 0;
    return false;
}

bool CArgumentScriptValue::Write(Stream* pStream) const { return false; }

// Fails only when a handle exists but Duplicate returns nullptr; an argument without a handle
// clones to one without a handle.
bool CArgumentScriptValue::DuplicateHandle(IScriptValueHandle*& pHandle) const
{
    pHandle = m_pHandle ? m_pHandle->Duplicate() : nullptr;
    return pHandle || !m_pHandle;
}

CArgument* CArgumentLuaRef::Clone() const
{
    IScriptValueHandle* pHandle;
    // A nullptr result lets array and map clones substitute undefined.
    return DuplicateHandle(pHandle) ? WithContextOf(new CArgumentLuaRef(pHandle)) : nullptr;
}

CArgument* CArgumentJSValue::Clone() const
{
    IScriptValueHandle* pHandle;
    return DuplicateHandle(pHandle) ? WithContextOf(new CArgumentJSValue(pHandle)) : nullptr;
}

CArgument* CArgumentSqRef::Clone() const
{
    IScriptValueHandle* pHandle;
    return DuplicateHandle(pHandle) ? WithContextOf(new CArgumentSqRef(pHandle)) : nullptr;
}

} // namespace Corvane3D
