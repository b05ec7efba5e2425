// Native functions, methods and accessors as JavaScript functions, and the publication of
// namespaces and class members.
#include "JSBridge.h"

#include <js/Conversions.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/Wrapper.h>

#include <string>

#include "Engine/Assert.h"
#include "Engine/Context.h"

namespace Corvane3D {

namespace {

// Reserved slots of the bridge's native functions.
constexpr size_t TARGET_SLOT = 0; // the ReflectedFunction, ReflectedProperty or holder object
constexpr size_t HOLDER_SLOT = 1;

CJSScripting* BridgeOf(JSContext* cx)
{
    return static_cast<CJSScripting*>(JS_GetContextPrivate(cx));
}

template <typename T>
T* TargetOf(const JS::CallArgs& args)
{
    return static_cast<T*>(js::GetFunctionNativeReserved(&args.callee(), TARGET_SLOT).toPrivate());
}

// 'this' of a method: a wrapper that still carries its native object.
CBaseObject* GetThis(JSContext* cx, const JS::CallArgs& args)
{
    CJSReferenceable* pReference =
        args.thisv().isObject() ? CJSScripting::GetReference(&args.thisv().toObject()) : nullptr;
    if (pReference && pReference->m_pObject)
        return pReference->m_pObject;
    std::string name;
    JS::RootedValue callee(cx, args.calleev());
    JS::RootedObject calleeObject(cx, &args.callee());
    JS::RootedValue nameValue(cx);
    if (JS_GetProperty(cx, calleeObject, "name", &nameValue) && nameValue.isString())
    {
        JS::RootedString nameString(cx, nameValue.toString());
        if (JS::UniqueChars szName = JS_EncodeStringToUTF8(cx, nameString))
            name = szName.get();
    }
    JS_ClearPendingException(cx);
    JS_ReportErrorUTF8(cx, "'%s' called on an object that does not implement interface %s.", name.c_str(),
        "Referenceable");
    return nullptr;
}

bool NativeStatic(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ReflectedFunction* pFunction = TargetOf<ReflectedFunction>(args);
    return BridgeOf(cx)->CallNative(args, pFunction->m_Function, pFunction->m_pData, nullptr, int32_t(args.length()));
}

bool NativeMethod(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CBaseObject* pThis = GetThis(cx, args);
    if (!pThis)
        return false;
    ReflectedFunction* pFunction = TargetOf<ReflectedFunction>(args);
    return BridgeOf(cx)->CallNative(args, pFunction->m_Function, pFunction->m_pData, pThis, int32_t(args.length()));
}

// The getter and setter natives read whether they belong to a class from the holder slot.
bool NativeGetter(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ReflectedProperty* pProperty = TargetOf<ReflectedProperty>(args);
    CBaseObject* pThis = nullptr;
    if (js::GetFunctionNativeReserved(&args.callee(), HOLDER_SLOT).isTrue() && !(pThis = GetThis(cx, args)))
        return false;
    return BridgeOf(cx)->CallNative(args, pProperty->m_Getter, pProperty->m_pData, pThis, 0);
}

bool NativeSetter(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ReflectedProperty* pProperty = TargetOf<ReflectedProperty>(args);
    CBaseObject* pThis = nullptr;
    if (js::GetFunctionNativeReserved(&args.callee(), HOLDER_SLOT).isTrue() && !(pThis = GetThis(cx, args)))
        return false;
    if (!BridgeOf(cx)->CallNative(args, pProperty->m_Setter, pProperty->m_pData, pThis, 1))
        return false;
    args.rval().setUndefined();
    return true;
}

bool NativeToString(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CBaseObject* pThis = GetThis(cx, args);
    if (!pThis)
        return false;
    ReflectedFunction* pHook = TargetOf<ReflectedFunction>(args);
    return BridgeOf(cx)->CallNative(args, pHook->m_Function, pHook->m_pData, pThis, 0);
}

// ---- held function values ----

// Keeps one reference on a function value for as long as the native function around it lives.
void FinalizeHolder(JS::GCContext* pGC, JSObject* pObject)
{
    if (CFunction* pFunction = JS::GetMaybePtrFromReservedSlot<CFunction>(pObject, 0))
        pFunction->Release();
}

const JSClassOps HOLDER_OPS = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FinalizeHolder, nullptr,
    nullptr, nullptr};
const JSClass HOLDER_CLASS = {"FunctionHolder", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &HOLDER_OPS};

bool NativeFunctionValue(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSObject* pHolder = &js::GetFunctionNativeReserved(&args.callee(), HOLDER_SLOT).toObject();
    CFunction* pFunction = JS::GetMaybePtrFromReservedSlot<CFunction>(pHolder, 0);
    CJSScripting* pBridge = BridgeOf(cx);
    return pBridge->CallNative(args, pBridge->GetFunctionCallback(), pFunction, nullptr, int32_t(args.length()));
}

JSObject* NewNative(JSContext* cx, JSNative native, unsigned uLength, const char* szName, void* pTarget)
{
    JSFunction* pFunction = js::NewFunctionWithReserved(cx, native, uLength, 0, szName);
    if (!pFunction)
        return nullptr;
    JSObject* pObject = JS_GetFunctionObject(pFunction);
    js::SetFunctionNativeReserved(pObject, TARGET_SLOT, JS::PrivateValue(pTarget));
    return pObject;
}

} // namespace

JSObject* CJSScripting::NewFunctionValue(CFunction* pFunction)
{
    JS::RootedObject holder(m_cx, JS_NewObject(m_cx, &HOLDER_CLASS));
    if (!holder)
        return nullptr;
    pFunction->AddRef();
    JS::SetReservedSlot(holder, 0, JS::PrivateValue(pFunction));
    JS::RootedObject function(m_cx, NewNative(m_cx, NativeFunctionValue, 0, "", nullptr));
    if (!function)
        return nullptr;
    js::SetFunctionNativeReserved(function, HOLDER_SLOT, JS::ObjectValue(*holder));
    return function;
}

// ---- the native call ----

bool CJSScripting::CallNative(const JS::CallArgs& args, const ScriptFunction& function, void* pData,
    CBaseObject* pThis, int32_t iArgumentCount)
{
    if (function.IsTyped())
        return CallTypedNative(args, function, pData, pThis, iArgumentCount);
    StressCollect();
    Strong<CArgumentArray> pArguments = AcquireArguments();
    if (!ConvertArguments(args, iArgumentCount, pArguments.Get()))
        return false;
    GASSERT(GetCurrentEnvironment() != nullptr && "pScriptEnvironment");
    CNativeState state(GetHost(), pArguments.Get());
    PrepareNativeState(state);
    state.SetThis(pThis);
    bool bResult = function.Call(&state, iArgumentCount, pData);
    ReleaseArguments(std::move(pArguments));
    return FinishNative(args, bResult, state.GetReturnArgument());
}

// After the native ran: the deadline first, then the error, then the first result.
bool CJSScripting::FinishNative(const JS::CallArgs& args, bool bResult, const CArgument* pResult)
{
    if (CheckDeadline())
        return false; // uncatchable: unwinds the whole entry
    if (!bResult)
    {
        JS_ReportErrorUTF8(m_cx, "%s", GetLastErrorText());
        return false;
    }
    if (!pResult)
    {
        args.rval().setUndefined();
        return true;
    }
    return FromArgument(pResult, args.rval(), true);
}

// The same kinds as ToArgument, but plain values go inline into the call.
bool CJSScripting::AddArgument(JS::HandleValue value, CNativeCall& call)
{
    if (value.isInt32())
        call.AddPlain<CArgumentInteger>(value.toInt32());
    else if (value.isNumber())
        call.AddPlain<CArgumentDouble>(value.toNumber());
    else if (value.isBoolean())
        call.AddPlain<CArgumentBoolean>(value.toBoolean());
    else if (value.isNull())
        call.AddPlain<CArgument>(uint8_t(ARGUMENT_NIL));
    else if (value.isUndefined())
        call.AddPlain<CArgument>(uint8_t(ARGUMENT_UNDEFINED));
    else if (CArgument* pValue = ToArgument(value))
        call.AddValue(pValue);
    else
        return false;
    return true;
}

bool CJSScripting::CallTypedNative(const JS::CallArgs& args, const ScriptFunction& function, void* pData,
    CBaseObject* pThis, int32_t iArgumentCount)
{
    StressCollect();
    CNativeCall call(GetHost(), pThis);
    for (int32_t i = 0; i < iArgumentCount; ++i)
    {
        if (!AddArgument(args.get(unsigned(i)), call))
            return false;
    }
    GASSERT(GetCurrentEnvironment() != nullptr && "pScriptEnvironment");
    PrepareNativeCall(call);
    bool bResult = function.CallTyped(call, pData);
    return FinishNative(args, bResult, call.GetResult());
}

// ---- publication ----

namespace {

bool DefineAccessor(JSContext* cx, JS::HandleObject target, const char* szName, ReflectedProperty* pProperty,
    bool bMethod, unsigned uAttributes)
{
    std::string getterName = std::string("get ") + pProperty->GetName();
    JS::RootedObject getter(cx, NewNative(cx, NativeGetter, 0, getterName.c_str(), pProperty));
    if (!getter)
        return false;
    js::SetFunctionNativeReserved(getter, HOLDER_SLOT, JS::BooleanValue(bMethod));
    JS::RootedObject setter(cx);
    if (!pProperty->IsReadOnly())
    {
        std::string setterName = std::string("set ") + pProperty->GetName();
        setter = NewNative(cx, NativeSetter, 1, setterName.c_str(), pProperty);
        if (!setter)
            return false;
        js::SetFunctionNativeReserved(setter, HOLDER_SLOT, JS::BooleanValue(bMethod));
    }
    return JS_DefineProperty(cx, target, szName, getter, setter, uAttributes);
}

bool DefineFunction(JSContext* cx, JS::HandleObject target, ReflectedFunction* pFunction, JSNative native)
{
    const ScriptFunction& function = pFunction->m_Function;
    unsigned uLength = unsigned(Mask::GetRequiredArgumentCount(function.GetMask()));
    JS::RootedObject object(cx, NewNative(cx, native, uLength, function.GetName(), pFunction));
    if (!object)
        return false;
    JS::RootedValue value(cx, JS::ObjectValue(*object));
    return JS_DefineProperty(cx, target, function.GetName(), value, 0);
}

} // namespace

bool CJSScripting::PublishNamespace(JS::HandleObject target, ReflectedNamespace* pNamespace)
{
    JSContext* cx = m_cx;
    for (ReflectedClass* pClass : pNamespace->m_Classes)
    {
        CJSScriptingClass* pRecord = GetClassRecord(pClass, GetIdentifier());
        if (!pRecord || !pRecord->m_Constructor.GetObject())
            continue; // defined by the next DefineClasses
        JS::RootedValue constructor(cx, pRecord->m_Constructor.Get());
        if (!JS_WrapValue(cx, &constructor) || !JS_DefineProperty(cx, target, pClass->GetName(), constructor, 0))
            return false;
    }
    for (ReflectedFunction* pFunction : pNamespace->m_Functions)
    {
        if (!DefineFunction(cx, target, pFunction, NativeStatic))
            return false;
    }
    for (ReflectedProperty* pProperty : pNamespace->m_Properties)
    {
        if (!DefineAccessor(cx, target, pProperty->GetName(), pProperty, false, 0))
            return false;
    }
    for (ReflectedNamespace* pChild : pNamespace->m_Namespaces)
    {
        JS::RootedObject child(cx, JS_NewPlainObject(cx));
        if (!child)
            return false;
        JS::RootedValue childValue(cx, JS::ObjectValue(*child));
        if (!JS_DefineProperty(cx, target, pChild->GetName(), childValue, 0))
            return false;
        if (pChild->GetAlias() && !JS_DefineProperty(cx, target, pChild->GetAlias(), childValue, 0))
            return false;
        if (!PublishNamespace(child, pChild))
            return false;
    }
    return true;
}

bool CJSScripting::DefineMembers(CJSScriptingClass* pClass, JS::HandleObject prototype)
{
    JSContext* cx = m_cx;
    ReflectedClass* pReflected = pClass->m_pReflectedClass;
    for (ReflectedFunction* pFunction : pReflected->m_Functions)
    {
        if (!DefineFunction(cx, prototype, pFunction, NativeMethod))
            return false;
    }
    for (ReflectedProperty* pProperty : pReflected->m_Properties)
    {
        if (!DefineAccessor(cx, prototype, pProperty->GetName(), pProperty, true, 0))
            return false;
    }
    if (pReflected->m_ToString.IsSet())
    {
        JS::RootedObject function(cx, NewNative(cx, NativeToString, 0, "toString", &pReflected->m_ToString));
        JS::RootedValue value(cx, JS::ObjectValue(*function));
        if (!function || !JS_DefineProperty(cx, prototype, "toString", value, 0))
            return false;
    }
    // Vectors can be indexed like arrays.
    const ReflectedNamespace& global = GetHost()->m_Global;
    static const char* const s_rgAxes[] = {"x", "y", "z"};
    size_t iAxes = pReflected == global.m_pVector2DClass ? 2 : pReflected == global.m_pVector3DClass ? 3 : 0;
    for (size_t i = 0; i < iAxes; ++i)
    {
        ReflectedProperty* pAxis = pReflected->GetProperty(s_rgAxes[i]);
        if (pAxis && !DefineAccessor(cx, prototype, std::to_string(i).c_str(), pAxis, true, 0))
            return false;
    }
    ClearLastError();
    return true;
}

} // namespace Corvane3D
