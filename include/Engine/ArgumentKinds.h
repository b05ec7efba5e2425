// The concrete kinds of script value: plain payloads, byte runs, references to engine
// objects and handles on values that live inside a script VM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Argument.h"

namespace Corvane3D {

class CArgumentBoolean : public CArgument
{
public:
    explicit CArgumentBoolean(bool bValue = false) : CArgument(ARGUMENT_BOOLEAN), m_bValue(bValue) {}
    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;
    bool GetValue() const { return m_bValue; }

private:
    bool m_bValue;
};

class CArgumentInteger : public CArgument
{
public:
    explicit CArgumentInteger(int32_t iValue = 0) : CArgument(ARGUMENT_INTEGER), m_iValue(iValue) {}
    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;
    int32_t GetValue() const { return m_iValue; }

private:
    int32_t m_iValue;
};

class CArgumentLongInteger : public CArgument
{
public:
    explicit CArgumentLongInteger(int64_t iValue = 0) : CArgument(ARGUMENT_LONGINTEGER), m_iValue(iValue) {}
    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;
    int64_t GetValue() const { return m_iValue; }

private:
    int64_t m_iValue;
};

class CArgumentFloat : public CArgument
{
public:
    explicit CArgumentFloat(float fValue = 0.0f) : CArgument(ARGUMENT_FLOAT), m_fValue(fValue) {}
    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;
    float GetValue() const { return m_fValue; }

private:
    float m_fValue;
};

class CArgumentDouble : public CArgument
{
public:
    explicit CArgumentDouble(double dValue = 0.0) : CArgument(ARGUMENT_DOUBLE), m_dValue(dValue) {}
    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;
    double GetValue() const { return m_dValue; }

private:
    double m_dValue;
};

class CArgumentVector2D : public CArgument
{
public:
    explicit CArgumentVector2D(const tVector2D& vecValue = {}) : CArgument(ARGUMENT_VECTOR2D), m_vecValue(vecValue) {}
    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;
    const tVector2D& GetValue() const { return m_vecValue; }

private:
    tVector2D m_vecValue;
};

class CArgumentVector3D : public CArgument
{
public:
    explicit CArgumentVector3D(const tVector3D& vecValue = {}) : CArgument(ARGUMENT_VECTOR3D), m_vecValue(vecValue) {}
    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;
    const tVector3D& GetValue() const { return m_vecValue; }

private:
    tVector3D m_vecValue;
};

class CArgumentMatrix4x4 : public CArgument
{
public:
    explicit CArgumentMatrix4x4(const tMatrix4x4& matValue = {}) : CArgument(ARGUMENT_MATRIX4X4), m_matValue(matValue) {}
    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;
    const tMatrix4x4& GetValue() const { return m_matValue; }

private:
    tMatrix4x4 m_matValue;
};

// Length-counted bytes kept with a NUL after them, so text can be handed out as C string.
// Strings and byte blocks share the encoding: compact length, then the bytes.
class CArgumentByteRun : public CArgument
{
public:
    ~CArgumentByteRun() override;
    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;

    const char* GetData() const { return m_szData ? m_szData : ""; }
    size_t GetLength() const { return m_iLength; }

protected:
    // Copies length bytes (pData may be null only when length is 0).
    CArgumentByteRun(uint8_t type, const void* pData, size_t length);
    // Replaces the bytes with a malloc'd, NUL-terminated block it takes over.
    void Adopt(char* szData, size_t length);

private:
    char* m_szData = nullptr;
    size_t m_iLength = 0;
};

class CArgumentString : public CArgumentByteRun
{
public:
    explicit CArgumentString(const char* szText = "");
    CArgumentString(const char* szText, size_t length) : CArgumentByteRun(ARGUMENT_STRING, szText, length) {}
    CArgument* Clone() const override;
};

class CArgumentBytes : public CArgumentByteRun
{
public:
    CArgumentBytes() : CArgumentByteRun(ARGUMENT_BYTES, nullptr, 0) {}
    CArgumentBytes(const void* pData, size_t length) : CArgumentByteRun(ARGUMENT_BYTES, pData, length) {}
    CArgument* Clone() const override;
};

// An engine object handed to scripts as an instance; it cannot travel over the wire.
class CArgumentObject : public CArgument
{
public:
    explicit CArgumentObject(CBaseObject* pObject) : CArgument(ARGUMENT_OBJECT), m_pObject(pObject) {}
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;
    CBaseObject* GetObject() const { return m_pObject.Get(); }

private:
    Strong<CBaseObject> m_pObject;
};

// A replicated element, sent as its id and resolved through the net object manager on arrival.
class CArgumentNetObject : public CArgument
{
public:
    CArgumentNetObject() : CArgument(ARGUMENT_NETOBJECT) {}
    CArgumentNetObject(CBaseObject* pObject, int32_t iId, INetObjectResolver* pManager);
    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;

    CBaseObject* GetObject() const { return m_pObject.Get(); }
    int32_t GetId() const { return m_iId; }

private:
    Strong<CBaseObject> m_pObject;
    int32_t m_iId = -1;
};

// A script function held by the scripting host. On the wire it has no payload, and a read
// yields a function value without a target.
class CArgumentFunction : public CArgument
{
public:
    explicit CArgumentFunction(CFunction* pFunction = nullptr);
    ~CArgumentFunction() override;
    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;
    CFunction* GetFunction() const { return m_pFunction; }

private:
    // One counted reference, released by the destructor.
    CFunction* m_pFunction;
};

// A script VM's own hold on one of its values (a registry reference, a rooted value, a held
// object). Deleting the handle lets the VM value go.
class IScriptValueHandle
{
public:
    virtual ~IScriptValueHandle() = default;
    // A new hold on the same VM value, or null when the VM cannot make one.
    virtual IScriptValueHandle* Duplicate() const = 0;
};

// A value that has no representation outside its VM: never written, never read.
class CArgumentScriptValue : public CArgument
{
public:
    ~CArgumentScriptValue() override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    IScriptValueHandle* GetHandle() const { return m_pHandle; }

protected:
    // Takes over the handle (may be null).
    CArgumentScriptValue(uint8_t type, IScriptValueHandle* pHandle) : CArgument(type), m_pHandle(pHandle) {}
    // Duplicates the handle; false when the VM refused.
    bool DuplicateHandle(IScriptValueHandle*& pHandle) const;

private:
    IScriptValueHandle* m_pHandle;
};

class CArgumentLuaRef : public CArgumentScriptValue
{
public:
    explicit CArgumentLuaRef(IScriptValueHandle* pHandle) : CArgumentScriptValue(ARGUMENT_LUAREF, pHandle) {}
    CArgument* Clone() const override;
};

class CArgumentJSValue : public CArgumentScriptValue
{
public:
    explicit CArgumentJSValue(IScriptValueHandle* pHandle) : CArgumentScriptValue(ARGUMENT_JSVALUE, pHandle) {}
    CArgument* Clone() const override;
};

class CArgumentSqRef : public CArgumentScriptValue
{
public:
    explicit CArgumentSqRef(IScriptValueHandle* pHandle) : CArgumentScriptValue(ARGUMENT_SQREF, pHandle) {}
    CArgument* Clone() const override;
};

} // namespace Corvane3D
