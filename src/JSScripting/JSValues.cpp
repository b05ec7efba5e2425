// Values crossing between JavaScript and CArgument, both ways.
#include "JSBridge.h"

#include <js/Array.h>
#include <js/ArrayBuffer.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/String.h>
#include <js/Wrapper.h>

#include <cstring>

#include "Engine/ArgumentMap.h"
#include "Engine/Assert.h"

namespace Corvane3D {

namespace {

// Beyond this, a script array is refused rather than turned into millions of native values.
constexpr uint32_t MAX_ARRAY_ELEMENTS = 1u << 20;

CArgument* StringToArgument(JSContext* cx, JSString* pString)
{
    JS::RootedString string(cx, pString);
    JSLinearString* pLinear = JS_EnsureLinearString(cx, string);
    if (!pLinear)
        return nullptr;
    size_t length = JS::GetDeflatedUTF8StringLength(pLinear);
    char* szBuffer = static_cast<char*>(malloc(length + 1));
    if (!szBuffer)
    {
        JS_ReportOutOfMemory(cx);
        return nullptr;
    }
    size_t written = JS::DeflateStringToUTF8Buffer(pLinear, mozilla::Span<char>(szBuffer, length));
    CArgument* pArgument = new CArgumentString(szBuffer, written);
    free(szBuffer);
    return pArgument;
}

CArgument* BufferToArgument(JSObject* pBuffer)
{
    size_t length = 0;
    bool bShared = false;
    uint8_t* pData = nullptr;
    JS::GetArrayBufferLengthAndData(pBuffer, &length, &bShared, &pData);
    return new CArgumentBytes(pData, pData ? length : 0);
}

} // namespace

IScriptValueHandle* CJSValueHandle::Duplicate() const
{
    JSObject* pObject = GetObject();
    return pObject && GetBridge() ? new CJSValueHandle(GetBridge(), pObject) : nullptr;
}

CArgument* CJSScripting::ArrayToArgument(JS::HandleObject array, int iDepth)
{
    uint32_t uLength = 0;
    if (!JS::GetArrayLength(m_cx, array, &uLength))
        return nullptr;
    if (uLength > MAX_ARRAY_ELEMENTS)
    {
        JS_ReportErrorUTF8(m_cx, "array of %u elements is too long to pass (at most %u)", uLength, MAX_ARRAY_ELEMENTS);
        return nullptr;
    }
    Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    JS::RootedValue element(m_cx);
    for (uint32_t i = 0; i < uLength; ++i)
    {
        if (!JS_GetElement(m_cx, array, i, &element))
            return nullptr;
        CArgument* pElement = ToArgument(element, iDepth + 1);
        if (!pElement)
            return nullptr;
        pArray->Append(pElement);
    }
    return pArray.Detach();
}

CArgument* CJSScripting::ObjectToArgument(JS::HandleObject object, int iDepth)
{
    JSObject* pTarget = js::CheckedUnwrapStatic(object);
    if (!pTarget)
        return new CArgument(ARGUMENT_UNDEFINED);
    if (CJSReferenceable* pReference = GetReference(pTarget))
    {
        if (!pReference->m_pObject)
            return new CArgument(ARGUMENT_UNDEFINED);
        return Reflection::ToArgument(pReference->m_pObject, GetHost());
    }
    if (JS::IsCallable(pTarget))
    {
        CScriptEnvironment* pEnvironment = GetCurrentEnvironment();
        GASSERT(pEnvironment);
        if (!pEnvironment)
            return new CArgument(ARGUMENT_UNDEFINED);
        return new CArgumentFunction(Strong<CFunction>::Adopt(new CJSFunction(this, pEnvironment, pTarget)).Get());
    }
    if (JS::IsArrayBufferObject(pTarget))
        return BufferToArgument(pTarget);
    bool bArray = false;
    if (!JS::IsArrayObject(m_cx, object, &bArray))
        return nullptr;
    if (bArray)
        return ArrayToArgument(object, iDepth);
    return new CArgumentJSValue(new CJSValueHandle(this, pTarget));
}

CArgument* CJSScripting::ToArgument(JS::HandleValue value, int iDepth)
{
    if (iDepth > int(ARGUMENT_MAX_NESTING))
    {
        JS_ReportErrorUTF8(m_cx, "value nested too deeply to pass (at most %u levels)", ARGUMENT_MAX_NESTING);
        return nullptr;
    }
    if (iDepth == 0)
        StressCollect();
    if (value.isUndefined())
        return new CArgument(ARGUMENT_UNDEFINED);
    if (value.isNull())
        return new CArgument(ARGUMENT_NIL);
    if (value.isInt32())
        return new CArgumentInteger(value.toInt32());
    if (value.isNumber())
        return new CArgumentDouble(value.toNumber());
    if (value.isBoolean())
        return new CArgumentBoolean(value.toBoolean());
    if (value.isString())
        return StringToArgument(m_cx, value.toString());
    if (value.isObject())
    {
        JS::RootedObject object(m_cx, &value.toObject());
        return ObjectToArgument(object, iDepth);
    }
    return new CArgument(ARGUMENT_UNDEFINED); // symbols and big integers
}

// ---- reused argument lists ----

namespace {

bool IsPlainValue(const CArgument* pValue)
{
    uint8_t type = pValue ? pValue->GetType() : ARGUMENT_NIL;
    return type == ARGUMENT_INTEGER || type == ARGUMENT_DOUBLE || type == ARGUMENT_BOOLEAN;
}

// Overwrites a value only nobody else holds, and only with one of its own kind.
bool Overwrite(CArgument* pValue, const JS::Value& value)
{
    if (!pValue || pValue->GetRefCount() != 1)
        return false;
    switch (pValue->GetType())
    {
    case ARGUMENT_INTEGER:
        if (!value.isInt32())
            return false;
        static_cast<CArgumentInteger*>(pValue)->SetValue(value.toInt32());
        return true;
    case ARGUMENT_DOUBLE:
        if (!value.isDouble())
            return false;
        static_cast<CArgumentDouble*>(pValue)->SetValue(value.toDouble());
        return true;
    case ARGUMENT_BOOLEAN:
        if (!value.isBoolean())
            return false;
        static_cast<CArgumentBoolean*>(pValue)->SetValue(value.toBoolean());
        return true;
    default:
        return false;
    }
}

} // namespace

bool CJSScripting::ConvertArguments(const JS::CallArgs& args, int32_t iArgumentCount, CArgumentArray* pArguments)
{
    if (pArguments->GetCount() == size_t(iArgumentCount))
    {
        int32_t i = 0;
        while (i < iArgumentCount && Overwrite(pArguments->Get(size_t(i)), args.get(unsigned(i))))
            ++i;
        if (i == iArgumentCount)
            return true;
    }
    pArguments->Clear();
    for (int32_t i = 0; i < iArgumentCount; ++i)
    {
        CArgument* pArgument = ToArgument(args.get(unsigned(i)));
        if (!pArgument)
            return false;
        pArguments->Append(pArgument);
    }
    return true;
}

// Objects, strings and functions must not be kept alive by a spare list: only plain values
// stay in it.
void CJSScripting::ReleaseArguments(Strong<CArgumentArray> pArguments)
{
    if (pArguments->GetRefCount() != 1 || m_SpareArguments.size() >= MAX_SPARE_ARGUMENTS)
        return;
    for (size_t i = 0; i < pArguments->GetCount(); ++i)
    {
        if (!IsPlainValue(pArguments->Get(i)))
        {
            pArguments->Clear();
            break;
        }
    }
    m_SpareArguments.push_back(std::move(pArguments));
}

// ---- to JavaScript ----

bool CJSScripting::ArrayFromArgument(const CArgumentArray* pArray, JS::MutableHandleValue value, int iDepth)
{
    JS::RootedObject array(m_cx, JS::NewArrayObject(m_cx, pArray->GetCount()));
    if (!array)
        return false;
    JS::RootedValue element(m_cx);
    for (size_t i = 0; i < pArray->GetCount(); ++i)
    {
        if (!FromArgument(pArray->Get(i), &element, false, iDepth + 1) ||
            !JS_DefineElement(m_cx, array, uint32_t(i), element, JSPROP_ENUMERATE))
            return false;
    }
    value.setObject(*array);
    return true;
}

bool CJSScripting::MapFromArgument(const CArgumentMap* pMap, JS::MutableHandleValue value, int iDepth)
{
    JS::RootedObject object(m_cx, JS_NewPlainObject(m_cx));
    if (!object)
        return false;
    JS::RootedValue element(m_cx);
    for (const auto& entry : pMap->GetEntries())
    {
        JS::RootedString key(m_cx, JS_NewStringCopyUTF8N(m_cx, JS::UTF8Chars(entry.first.data(), entry.first.size())));
        JS::RootedId id(m_cx);
        if (!key || !JS_StringToId(m_cx, key, &id) || !FromArgument(entry.second, &element, false, iDepth + 1) ||
            !JS_DefinePropertyById(m_cx, object, id, element, JSPROP_ENUMERATE))
            return false;
    }
    value.setObject(*object);
    return true;
}

bool CJSScripting::BoxFromArgument(const CArgument* pArgument, JS::MutableHandleValue value)
{
    Strong<CBaseObject> pBoxed = Strong<CBaseObject>::Adopt(Reflection::Box(GetHost(), pArgument));
    if (!pBoxed)
    {
        JS_ReportErrorUTF8(m_cx, "%s", GetLastErrorText());
        return false;
    }
    return PushObject(pBoxed.Get(), value, false);
}

bool CJSScripting::FromArgument(const CArgument* pArgument, JS::MutableHandleValue value, bool bReturnValue, int iDepth)
{
    if (iDepth == 0)
        StressCollect();
    if (iDepth > int(ARGUMENT_MAX_NESTING))
    {
        JS_ReportErrorUTF8(m_cx, "value nested too deeply to pass (at most %u levels)", ARGUMENT_MAX_NESTING);
        return false;
    }
    if (!pArgument)
    {
        value.setUndefined();
        return true;
    }
    switch (pArgument->GetType())
    {
    case ARGUMENT_NIL:
        value.setNull();
        return true;
    case ARGUMENT_BOOLEAN:
        value.setBoolean(static_cast<const CArgumentBoolean*>(pArgument)->GetValue());
        return true;
    case ARGUMENT_STRING:
    {
        const CArgumentString* pString = static_cast<const CArgumentString*>(pArgument);
        JSString* pText = JS_NewStringCopyUTF8N(m_cx, JS::UTF8Chars(pString->GetData(), pString->GetLength()));
        if (!pText)
            return false;
        value.setString(pText);
        return true;
    }
    case ARGUMENT_INTEGER:
        value.setInt32(static_cast<const CArgumentInteger*>(pArgument)->GetValue());
        return true;
    case ARGUMENT_FLOAT:
        value.setNumber(double(static_cast<const CArgumentFloat*>(pArgument)->GetValue()));
        return true;
    case ARGUMENT_DOUBLE:
        value.setNumber(static_cast<const CArgumentDouble*>(pArgument)->GetValue());
        return true;
    case ARGUMENT_LONGINTEGER:
        value.setNumber(double(static_cast<const CArgumentLongInteger*>(pArgument)->GetValue()));
        return true;
    case ARGUMENT_OBJECT:
        return PushObject(static_cast<const CArgumentObject*>(pArgument)->GetObject(), value, bReturnValue);
    case ARGUMENT_NETOBJECT:
        return PushObject(static_cast<const CArgumentNetObject*>(pArgument)->GetObject(), value, bReturnValue);
    case ARGUMENT_VECTOR2D:
    case ARGUMENT_VECTOR3D:
    case ARGUMENT_MATRIX4X4:
        return BoxFromArgument(pArgument, value);
    case ARGUMENT_ARRAY:
        return ArrayFromArgument(static_cast<const CArgumentArray*>(pArgument), value, iDepth);
    case ARGUMENT_MAP:
        return MapFromArgument(static_cast<const CArgumentMap*>(pArgument), value, iDepth);
    case ARGUMENT_FUNCTION:
    {
        CFunction* pFunction = static_cast<const CArgumentFunction*>(pArgument)->GetFunction();
        JSObject* pObject = pFunction ? NewFunctionValue(pFunction) : nullptr;
        if (pFunction && !pObject)
            return false;
        pObject ? value.setObject(*pObject) : value.setUndefined();
        return true;
    }
    case ARGUMENT_BYTES:
    {
        const CArgumentBytes* pBytes = static_cast<const CArgumentBytes*>(pArgument);
        JSObject* pBuffer = JS::NewArrayBuffer(m_cx, pBytes->GetLength());
        if (!pBuffer)
            return false;
        JS::AutoCheckCannotGC noGC;
        bool bShared = false;
        if (uint8_t* pData = JS::GetArrayBufferData(pBuffer, &bShared, noGC))
            memcpy(pData, pBytes->GetData(), pBytes->GetLength());
        value.setObject(*pBuffer);
        return true;
    }
    case ARGUMENT_JSVALUE:
    {
        CJSValueHandle* pHandle =
            static_cast<CJSValueHandle*>(static_cast<const CArgumentJSValue*>(pArgument)->GetHandle());
        if (!pHandle || pHandle->GetBridge() != this || !pHandle->GetObject())
            break;
        value.setObject(*pHandle->GetObject());
        return CrossRealms(value);
    }
    case ARGUMENT_UNDEFINED:
        value.setUndefined();
        return true;
    default:
        break;
    }
    bReturnValue ? value.setNull() : value.setUndefined();
    return true;
}

} // namespace Corvane3D
