// What keeps one resource's JavaScript from another's, though they share one context:
// - The base realm holds what every resource shares (class prototypes and constructors, the
//   wrappers of native objects, the standard objects behind them). It is frozen, and no code
//   can be compiled in it, so "Point.constructor('return this')()" gets nothing to run.
// - Between two resource realms every wrapper is opaque: an object of another resource can be
//   held and handed back, never looked into, so no path leads to the other side's globals.
// - Values a native hands to another resource (exports, events, stored values) arrive as
//   copies made in the receiving realm; native objects inside stay the same objects.
#include "JSBridge.h"

#include <js/Principals.h>
#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>
#include <js/StructuredClone.h>
#include <js/Wrapper.h>

namespace Corvane3D {

namespace {

CJSScripting* BridgeOf(JSContext* cx)
{
    return static_cast<CJSScripting*>(JS_GetContextPrivate(cx));
}

bool IsBaseRealm(CJSScripting* pBridge, JS::Realm* pRealm)
{
    JSObject* pBase = pBridge ? pBridge->GetBaseGlobal() : nullptr;
    return pBase && pRealm && pRealm == JS::GetObjectRealmOrNull(pBase);
}

// Wrappers into or out of the base realm stay transparent: scripts call the shared methods,
// and natives read the values scripts pass them.
JSObject* WrapAcrossRealms(JSContext* cx, JS::HandleObject existing, JS::HandleObject object)
{
    CJSScripting* pBridge = BridgeOf(cx);
    bool bShared = IsBaseRealm(pBridge, JS::GetObjectRealmOrNull(object)) ||
        IsBaseRealm(pBridge, JS::GetCurrentRealmOrNull(cx));
    if (bShared)
        return js::Wrapper::New(cx, object, &js::CrossCompartmentWrapper::singleton);
    return js::Wrapper::New(cx, object, &js::OpaqueCrossCompartmentWrapper::singleton);
}

// eval and Function compile only in the realm of the resource whose code runs.
bool AllowsCodeGeneration(JSContext* cx, JS::RuntimeCode, JS::HandleString)
{
    CJSScripting* pBridge = BridgeOf(cx);
    JS::Realm* pRealm = JS::GetCurrentRealmOrNull(cx);
    if (!pBridge || IsBaseRealm(pBridge, pRealm))
        return false;
    CJSScriptEnvironment* pRunning = pBridge->GetCurrentJSEnvironment();
    return !pRunning || GetRealmEnvironment(pRealm) == pRunning;
}

const JSWrapObjectCallbacks WRAP_CALLBACKS = {WrapAcrossRealms, nullptr};
const JSSecurityCallbacks SECURITY_CALLBACKS = {AllowsCodeGeneration, nullptr};

// ---- copies across realms ----

constexpr uint32_t TAG_NATIVE_OBJECT = JS_SCTAG_USER_MIN + 1;

// A native object's wrapper is written as the native object itself: the receiving realm gets
// the same object, wrapped for it.
bool WriteNativeObject(JSContext* cx, JSStructuredCloneWriter* pWriter, JS::HandleObject object,
    bool* pbSameProcess, void*)
{
    CJSReferenceable* pReference = CJSScripting::GetReference(object);
    if (!pReference || !pReference->m_pObject)
    {
        JS_ReportErrorUTF8(cx, "%s", "the object cannot be copied to another resource");
        return false;
    }
    *pbSameProcess = true;
    CBaseObject* pObject = pReference->m_pObject;
    return JS_WriteUint32Pair(pWriter, TAG_NATIVE_OBJECT, 0) && JS_WriteBytes(pWriter, &pObject, sizeof(pObject));
}

JSObject* ReadNativeObject(JSContext* cx, JSStructuredCloneReader* pReader, const JS::CloneDataPolicy&,
    uint32_t uTag, uint32_t, void*)
{
    CBaseObject* pObject = nullptr;
    if (uTag != TAG_NATIVE_OBJECT || !JS_ReadBytes(pReader, &pObject, sizeof(pObject)))
    {
        JS_ReportErrorUTF8(cx, "%s", "unreadable copy");
        return nullptr;
    }
    JS::RootedValue value(cx);
    if (!BridgeOf(cx)->PushObject(pObject, &value, false) || !value.isObject())
        return nullptr;
    return &value.toObject();
}

const JSStructuredCloneCallbacks CLONE_CALLBACKS = {ReadNativeObject, WriteNativeObject, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr};

// Freezes an object of the base realm with everything its properties hold, the functions of
// its accessors included (deep freezing follows values only).
bool FreezeShared(JSContext* cx, JS::HandleObject object)
{
    JS::RootedIdVector ids(cx);
    if (!js::GetPropertyKeys(cx, object, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &ids))
        return false;
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> descriptor(cx);
    JS::RootedObject member(cx);
    for (size_t i = 0; i < ids.length(); ++i)
    {
        if (!JS_GetOwnPropertyDescriptorById(cx, object, ids[i], &descriptor) || descriptor.isNothing())
            continue;
        JSObject* rgMembers[] = {descriptor->hasGetter() ? descriptor->getter() : nullptr,
            descriptor->hasSetter() ? descriptor->setter() : nullptr,
            descriptor->hasValue() && descriptor->value().isObject() ? &descriptor->value().toObject() : nullptr};
        for (JSObject* pMember : rgMembers)
        {
            member = pMember;
            if (member && !JS_DeepFreezeObject(cx, member))
                return false;
        }
    }
    return JS_DeepFreezeObject(cx, object);
}

} // namespace

void CJSScripting::InstallIsolation()
{
    JS_SetWrapObjectCallbacks(m_cx, &WRAP_CALLBACKS);
    JS_SetSecurityCallbacks(m_cx, &SECURITY_CALLBACKS);
}

// The standard objects of the base realm: every wrapper's prototype chain ends in them.
bool CJSScripting::FreezeBaseRealm()
{
    JS::RootedObject global(m_cx, GetBaseGlobal());
    JSAutoRealm realm(m_cx, global);
    JS::RootedIdVector ids(m_cx);
    if (!js::GetPropertyKeys(m_cx, global, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &ids))
        return false;
    JS::RootedValue value(m_cx);
    JS::RootedObject member(m_cx);
    for (size_t i = 0; i < ids.length(); ++i)
    {
        if (!JS_GetPropertyById(m_cx, global, ids[i], &value))
            return false;
        member = value.isObject() ? &value.toObject() : nullptr;
        if (member && !FreezeShared(m_cx, member))
            return false;
    }
    return true;
}

bool CJSScripting::FreezeClass(CJSScriptingClass* pClass)
{
    JS::RootedObject prototype(m_cx, pClass->GetPrototype());
    JS::RootedObject constructor(m_cx, pClass->m_Constructor.GetObject());
    return prototype && constructor && FreezeShared(m_cx, prototype) && FreezeShared(m_cx, constructor);
}

bool CJSScripting::CrossRealms(JS::MutableHandleValue value)
{
    if (!value.isObject())
        return true;
    JS::Realm* pSource = JS::GetObjectRealmOrNull(&value.toObject());
    JS::Realm* pTarget = JS::GetCurrentRealmOrNull(m_cx);
    if (pSource == pTarget || IsBaseRealm(this, pSource) || IsBaseRealm(this, pTarget))
        return JS_WrapValue(m_cx, value);
    JS::RootedValue copy(m_cx);
    if (JS_StructuredClone(m_cx, value, &copy, &CLONE_CALLBACKS, nullptr))
    {
        value.set(copy);
        return true;
    }
    // Functions and other objects that cannot be copied arrive opaque: they can only be
    // handed back to their owner. An uncatchable abort (the deadline) goes on unwinding.
    if (!JS_IsExceptionPending(m_cx))
        return false;
    JS_ClearPendingException(m_cx);
    return JS_WrapValue(m_cx, value);
}

} // namespace Corvane3D
