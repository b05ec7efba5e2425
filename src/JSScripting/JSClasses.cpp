// Reflected classes as JavaScript classes: class records, prototypes, constructors, the
// wrappers of native objects and their life.
#include "JSBridge.h"

#include <js/Conversions.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/Wrapper.h>

#include <cstring>

#include "Engine/Assert.h"
#include "Engine/Context.h"

namespace Corvane3D {

namespace {

constexpr size_t REFERENCE_SLOT = 0;
constexpr size_t CLASS_SLOT = 0; // the constructor's reserved slot for its class

CJSReferenceable* ReferenceOf(JSObject* pObject)
{
    return JS::GetMaybePtrFromReservedSlot<CJSReferenceable>(pObject, REFERENCE_SLOT);
}

void Finalize(JS::GCContext* pGC, JSObject* pObject)
{
    CJSScripting::RecordOf(JS::GetClass(pObject))->m_iLiveObjects--;
    CJSReferenceable* pReference = ReferenceOf(pObject);
    if (!pReference)
        return;
    pReference->m_pWrapper = nullptr;
    pReference->Unroot();
    CBaseObject* pNative = pReference->m_pObject;
    if (!pNative)
    {
        delete pReference; // a prototype, or an object destroyed before its wrapper
        return;
    }
    if (pNative->GetRefCount() <= 0)
    {
        pNative->Obliterate(); // tells the reference, which deletes itself
        return;
    }
    // Native code took the object back after the wrapper was left to scripts alone.
    pNative->RemoveJSScriptReference(pReference);
    delete pReference;
}

size_t ObjectMoved(JSObject* pObject, JSObject* pOld)
{
    if (CJSReferenceable* pReference = ReferenceOf(pObject))
        pReference->m_pWrapper = pObject;
    return 0;
}

// Sealed wrappers refuse new properties; so do prototypes once their members are defined.
bool AddProperty(JSContext* cx, JS::HandleObject object, JS::HandleId id, JS::HandleValue value)
{
    CJSReferenceable* pReference = ReferenceOf(object);
    if (!pReference || !pReference->m_bSealed)
        return true;
    JS::RootedValue key(cx);
    JS::RootedString text(cx);
    if (!JS_IdToValue(cx, id, &key) || !(text = JS::ToString(cx, key)))
        return false;
    JS::UniqueChars szKey = JS_EncodeStringToUTF8(cx, text);
    if (!szKey)
        return false;
    JS_ReportErrorUTF8(cx, "can't define property \"%s\": Object is not extensible", szKey.get());
    return false;
}

bool Construct(JSContext* cx, unsigned argc, JS::Value* vp);

} // namespace

namespace JSClassHooks {
const JSClassOps OPS = {AddProperty, nullptr, nullptr, nullptr, nullptr, nullptr, Finalize, nullptr, nullptr, nullptr};
const js::ClassExtension EXTENSION = {ObjectMoved};
} // namespace JSClassHooks

// ---- references ----

CJSReferenceable::CJSReferenceable(CJSScripting* pBridge, CBaseObject* pObject, CJSScriptingClass* pClass)
    : m_pBridge(pBridge), m_pObject(pObject), m_pClass(pClass)
{
    m_pBridge->AddReference(this);
}

CJSReferenceable::~CJSReferenceable()
{
    Unroot();
    m_pBridge->RemoveReference(this);
}

void CJSReferenceable::Root()
{
    if (m_bRooted || !m_pWrapper)
        return;
    m_bRooted = true;
    m_pBridge->AddRootedWrapper(this);
}

void CJSReferenceable::Unroot()
{
    if (!m_bRooted)
        return;
    m_bRooted = false;
    m_pBridge->RemoveRootedWrapper(this);
}

// Native code let go: scripts alone decide from now on, and the wrapper's finaliser frees the
// object when they let go too.
bool CJSReferenceable::TakeOverDestruction(CBaseObject* pObject)
{
    Unroot();
    return m_pWrapper != nullptr;
}

void CJSReferenceable::OnObjectDestroyed(CBaseObject* pObject)
{
    m_pObject = nullptr;
    Unroot();
    if (!m_pWrapper)
        delete this; // else the wrapper's finaliser deletes it
}

CJSReferenceable* CJSScripting::GetReference(JSObject* pObject)
{
    if (!pObject)
        return nullptr;
    JSObject* pTarget = js::CheckedUnwrapStatic(pObject);
    if (!pTarget || JS::GetClass(pTarget)->cOps != &JSClassHooks::OPS)
        return nullptr;
    return ReferenceOf(pTarget);
}

// ---- class records ----

CJSScriptingClass::CJSScriptingClass(CJSScripting* pBridge, ReflectedClass* pClass)
    : m_pBridge(pBridge), m_pReflectedClass(pClass), m_pRecord(new tJSClassRecord())
{
    strncpy(m_pRecord->m_szName, pClass->GetName(), sizeof(m_pRecord->m_szName) - 1);
    m_pRecord->m_Class = {m_pRecord->m_szName, JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
        &JSClassHooks::OPS, nullptr, &JSClassHooks::EXTENSION, nullptr};
}

// The class goes with the registry: its constructor stops constructing, its prototype is left
// to the collector and the record waits in the trash for the last object of the class.
CJSScriptingClass::~CJSScriptingClass()
{
    if (JSObject* pConstructor = m_Constructor.GetObject())
        js::SetFunctionNativeReserved(pConstructor, CLASS_SLOT, JS::UndefinedValue());
    m_Constructor.Reset();
    if (m_pPrototype)
        m_pPrototype->Unroot();
    m_pBridge->TrashClass(&m_pRecord->m_Class);
}

CJSScriptingClass* CJSScripting::GetClassRecord(ReflectedClass* pClass, uint32_t uIdentifier)
{
    void** ppValue = pClass ? pClass->m_UserData.GetUserData(uIdentifier) : nullptr;
    return ppValue ? static_cast<CJSScriptingClass*>(*ppValue) : nullptr;
}

// In the base realm: the prototype (whose own prototype is the parent's) and the constructor.
bool CJSScripting::InitialiseClass(CJSScriptingClass* pClass, CJSScriptingClass* pParent)
{
    JSContext* cx = m_cx;
    JS::RootedObject global(cx, GetBaseGlobal());
    JSAutoRealm realm(cx, global);
    JS::RootedObject parentPrototype(cx, pParent ? pParent->GetPrototype() : JS::GetRealmObjectPrototype(cx));
    if (pParent && !parentPrototype)
    {
        GASSERT(pParent->m_pPrototype);
        return SetError("no parent prototype");
    }
    JS::RootedObject prototype(cx, JS_NewObjectWithGivenProto(cx, pClass->GetJSClass(), parentPrototype));
    if (!prototype)
        return false;
    pClass->m_pRecord->m_iLiveObjects++;
    CJSReferenceable* pPrototype = new CJSReferenceable(this, nullptr, pClass);
    pPrototype->m_pWrapper = prototype;
    pPrototype->m_bSealed = false;
    JS::SetReservedSlot(prototype, REFERENCE_SLOT, JS::PrivateValue(pPrototype));
    pPrototype->Root();
    pClass->m_pPrototype = pPrototype;

    JS::RootedObject constructor(cx,
        JS_GetFunctionObject(js::NewFunctionWithReserved(cx, Construct, 0, JSFUN_CONSTRUCTOR, pClass->GetName())));
    if (!constructor || !JS_LinkConstructorAndPrototype(cx, constructor, prototype))
        return false;
    js::SetFunctionNativeReserved(constructor, CLASS_SLOT, JS::PrivateValue(pClass));
    pClass->m_Constructor.Set(this, JS::ObjectValue(*constructor));

    bool bDefined = DefineMembers(pClass, prototype);
    pPrototype->m_bSealed = true;
    // Every resource shares the class: none may change it under the others.
    return bDefined && FreezeClass(pClass);
}

// ---- defining the registry's classes ----

bool CJSScripting::DefineClass(ReflectedClass* pClass)
{
    uint32_t uIdentifier = GetIdentifier();
    if (GetClassRecord(pClass, uIdentifier))
        return true;
    CJSScriptingClass* pParent = m_pReferenceable;
    if (pClass->GetParent())
    {
        pParent = GetClassRecord(pClass->GetParent(), uIdentifier);
        if (!pParent)
        {
            GASSERT(pParent);
            Context::Get()->LogError("JavaScript: the parent of class %s is not defined", pClass->GetName());
            return false;
        }
    }
    void** ppSlot = pClass->m_UserData.AddUserData(uIdentifier, [](void** ppValue) {
        delete static_cast<CJSScriptingClass*>(*ppValue);
        *ppValue = nullptr;
    });
    if (!ppSlot)
        return false;
    CJSScriptingClass* pRecord = new CJSScriptingClass(this, pClass);
    *ppSlot = pRecord;
    if (InitialiseClass(pRecord, pParent))
        return true;
    ReportPendingException();
    Context::Get()->LogError("JavaScript: unable to define class %s", pClass->GetName());
    return false;
}

bool CJSScripting::DefineNamespaceClasses(ReflectedNamespace* pNamespace)
{
    for (ReflectedClass* pClass : pNamespace->m_Classes)
    {
        if (!DefineClass(pClass))
            return false;
    }
    for (ReflectedNamespace* pChild : pNamespace->m_Namespaces)
    {
        if (!DefineNamespaceClasses(pChild))
            return false;
    }
    return true;
}

bool CJSScripting::DefineClasses()
{
    return DefineNamespaceClasses(&GetHost()->m_Global);
}

// ---- construction ----

namespace {

bool Construct(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CJSScripting* pBridge = static_cast<CJSScripting*>(JS_GetContextPrivate(cx));
    const JS::Value& slot = js::GetFunctionNativeReserved(&args.callee(), CLASS_SLOT);
    CJSScriptingClass* pClass = slot.isUndefined() ? nullptr : static_cast<CJSScriptingClass*>(slot.toPrivate());
    if (pClass && !args.isConstructing())
    {
        JS_ReportErrorUTF8(cx, "Constructor %s requires 'new'", pClass->GetName());
        return false;
    }
    if (!pClass || !pClass->m_pReflectedClass->m_Constructor.IsSet())
    {
        JS_ReportErrorUTF8(cx, "Illegal constructor.");
        return false;
    }
    pBridge->StressCollect();
    // new.target's prototype, so that script classes extending this one get their own.
    JS::RootedObject object(cx, JS_NewObjectForConstructor(cx, pClass->GetJSClass(), args));
    if (!object)
        return false;
    pClass->m_pRecord->m_iLiveObjects++;
    bool bSubclass = js::UncheckedUnwrap(&args.newTarget().toObject()) != &args.callee();

    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    for (unsigned i = 0; i < args.length(); ++i)
    {
        CArgument* pArgument = pBridge->ToArgument(args[i]);
        if (!pArgument)
            return false;
        pArguments->Append(pArgument);
    }
    CNativeState state(pBridge->GetHost(), pArguments.Get());
    pBridge->PrepareNativeState(state);
    bool bResult = pClass->m_pReflectedClass->m_Constructor.Call(&state, int32_t(args.length()));
    if (pBridge->CheckDeadline())
        return false;
    if (!bResult)
    {
        JS_ReportErrorUTF8(cx, "%s", GetLastErrorText());
        return false;
    }
    CArgument* pResult = state.GetReturnArgument();
    CBaseObject* pNative = pResult && pResult->IsObject() ? pResult->ToObject() : nullptr;
    if (!pNative || !pNative->GetReflectedClass())
    {
        JS_ReportErrorUTF8(cx, "Constructor failed!");
        return false;
    }
    if (pNative->GetJSScriptReference())
    {
        // The constructor handed back an object scripts already know: keep its one wrapper.
        return pBridge->PushObject(pNative, args.rval(), true);
    }
    CJSReferenceable* pReference = new CJSReferenceable(pBridge, pNative, pClass);
    pReference->m_pWrapper = object;
    pReference->m_bSealed = !bSubclass;
    JS::SetReservedSlot(object, REFERENCE_SLOT, JS::PrivateValue(pReference));
    pNative->AddJSScriptReference(pReference);
    pReference->Root();
    args.rval().setObject(*object);
    return true;
}

} // namespace

// ---- pushing native objects ----

bool CJSScripting::PushObject(CBaseObject* pObject, JS::MutableHandleValue value, bool bReturnValue)
{
    if (!pObject)
    {
        bReturnValue ? value.setNull() : value.setUndefined();
        return true;
    }
    CJSReferenceable* pReference = static_cast<CJSReferenceable*>(pObject->GetJSScriptReference());
    if (pReference && pReference->m_pWrapper)
    {
        if (pObject->GetRefCount() > 0)
            pReference->Root();
        value.setObject(*pReference->m_pWrapper);
        return JS_WrapValue(m_cx, value);
    }
    CJSScriptingClass* pClass = GetClassRecord(pObject->GetReflectedClass(), GetIdentifier());
    if (!pClass || !pClass->GetPrototype())
    {
        GASSERT(pClass);
        value.setUndefined();
        return true;
    }
    StressCollect();
    JS::RootedObject wrapper(m_cx);
    {
        JS::RootedObject global(m_cx, GetBaseGlobal());
        JSAutoRealm realm(m_cx, global);
        JS::RootedObject prototype(m_cx, pClass->GetPrototype());
        wrapper = JS_NewObjectWithGivenProto(m_cx, pClass->GetJSClass(), prototype);
        if (!wrapper)
            return false;
        pClass->m_pRecord->m_iLiveObjects++;
        pReference = new CJSReferenceable(this, pObject, pClass);
        pReference->m_pWrapper = wrapper;
        JS::SetReservedSlot(wrapper, REFERENCE_SLOT, JS::PrivateValue(pReference));
        pObject->AddJSScriptReference(pReference);
        if (pObject->GetRefCount() > 0)
            pReference->Root();
    }
    value.setObject(*wrapper);
    return JS_WrapValue(m_cx, value);
}

} // namespace Corvane3D
