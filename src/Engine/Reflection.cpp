#include "Engine/Reflection.h"

#include <cstdlib>
#include <cstring>

#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/ModuleInterface.h"
#include "Engine/NativeCall.h"
#include "Engine/NativeState.h"
#include "Engine/Scripting.h"

namespace Corvane3D {

namespace {

char* CopyString(const char* sz)
{
    return sz ? strdup(sz) : nullptr;
}

// Deep class chains would only come from a registry bug; the bound keeps a cycle from hanging.
constexpr int MAX_CLASS_CHAIN = 64;

} // namespace

// ---- ScriptFunction ----

ScriptFunction::ScriptFunction(const char* szName, const char* szMask, NativeFunction pNative)
    : m_szName(CopyString(szName)), m_szMask(CopyString(szMask)), m_pNative(pNative)
{
}

ScriptFunction::ScriptFunction(const char* szName, const char* szMask, TypedNative pTyped, uint8_t uResultType,
    const std::type_info* pResultNative, bool bTakesRest)
    : m_szName(CopyString(szName)), m_szMask(CopyString(szMask)), m_pTyped(pTyped), m_uResultType(uResultType),
      m_pResultNative(pResultNative), m_bTakesRest(bTakesRest)
{
}

ScriptFunction ScriptFunction::FromModule(const char* szName, const char* szMask, ModuleFunction pModule)
{
    ScriptFunction function(szName, szMask, static_cast<NativeFunction>(nullptr));
    function.m_pModule = pModule;
    return function;
}

ScriptFunction::ScriptFunction(const ScriptFunction& other)
    : m_szName(CopyString(other.m_szName)), m_szMask(CopyString(other.m_szMask))
{
    CopyBinding(other);
}

ScriptFunction& ScriptFunction::operator=(const ScriptFunction& other)
{
    if (this == &other)
        return *this;
    Free();
    m_szName = CopyString(other.m_szName);
    m_szMask = CopyString(other.m_szMask);
    CopyBinding(other);
    return *this;
}

ScriptFunction::ScriptFunction(ScriptFunction&& other) noexcept
    : m_szName(other.m_szName), m_szMask(other.m_szMask)
{
    CopyBinding(other);
    other.m_szName = nullptr;
    other.m_szMask = nullptr;
}

ScriptFunction& ScriptFunction::operator=(ScriptFunction&& other) noexcept
{
    if (this == &other)
        return *this;
    Free();
    m_szName = other.m_szName;
    m_szMask = other.m_szMask;
    CopyBinding(other);
    other.m_szName = nullptr;
    other.m_szMask = nullptr;
    return *this;
}

void ScriptFunction::CopyBinding(const ScriptFunction& other)
{
    m_pNative = other.m_pNative;
    m_pTyped = other.m_pTyped;
    m_pModule = other.m_pModule;
    m_pThisClass = other.m_pThisClass;
    m_uResultType = other.m_uResultType;
    m_pResultNative = other.m_pResultNative;
    m_bTakesRest = other.m_bTakesRest;
}

ScriptFunction::~ScriptFunction()
{
    Free();
}

void ScriptFunction::Free()
{
    free(m_szName);
    free(m_szMask);
    m_szName = nullptr;
    m_szMask = nullptr;
}

bool ScriptFunction::Call(CNativeState* pState, int32_t iArgumentCount, void* pData) const
{
    if (m_pNative)
        return m_pNative(pState, iArgumentCount, pData);
    if (m_pTyped)
        return CallTypedThroughFrame(pState, iArgumentCount, pData);
    if (m_pModule)
        return CallModuleFunction(m_pModule, GetName(), pState, iArgumentCount, pData);
    return SetError("Cannot call %s", GetName());
}

// Hooks, properties and modules call through the raw frame: the typed binding reads the
// frame's values in place and its result joins the frame's return list.
bool ScriptFunction::CallTypedThroughFrame(CNativeState* pState, int32_t iArgumentCount, void* pData) const
{
    int32_t iAvailable = pState->GetArgumentCount();
    int32_t iCount = iArgumentCount < iAvailable ? iArgumentCount : iAvailable;
    CArgument* const* ppArguments = pState->m_pArguments ? pState->m_pArguments->GetElements() : nullptr;
    CNativeCall call(pState->m_pScripting, pState->GetThisObject(), ppArguments, iCount < 0 ? 0 : iCount);
    call.m_pResource = pState->m_pResource;
    call.m_pEnvironment = pState->m_pEnvironment;
    if (!m_pTyped(call, *this, pData))
    {
        pState->m_bHasError = true;
        return false;
    }
    if (CArgument* pResult = call.GetResult())
        pState->m_RVal.Add(pResult);
    return true;
}

// ---- masks ----

namespace Mask {

int32_t GetRequiredArgumentCount(const char* szMask)
{
    int32_t iCount = 0;
    for (const char* p = szMask; p && *p && *p != '|' && *p != '*'; ++p)
    {
        if (*p != 't')
            ++iCount;
    }
    return iCount;
}

} // namespace Mask

// ---- properties and user data ----

ReflectedProperty::ReflectedProperty(void* pData, const char* szName, uint8_t type, NativeFunction pGetter,
    NativeFunction pSetter, bool bObsolete)
    : m_bObsolete(bObsolete), m_Getter("", "t", pGetter), m_Setter("", "t", pSetter), m_Type(type), m_pData(pData),
      m_szName(CopyString(szName ? szName : ""))
{
}

ReflectedProperty::ReflectedProperty(void* pData, const char* szName, uint8_t type, ScriptFunction getter,
    ScriptFunction setter, bool bObsolete)
    : m_bObsolete(bObsolete), m_Getter(std::move(getter)), m_Setter(std::move(setter)), m_Type(type), m_pData(pData),
      m_szName(CopyString(szName ? szName : ""))
{
}

ReflectedProperty::~ReflectedProperty()
{
    free(m_szName);
}

void** ReflectedUserData::AddUserData(uint32_t key, DestructorProc destructor)
{
    GASSERT(m_UserDataCount < MAX_SLOTS);
    if (m_UserDataCount >= MAX_SLOTS)
        return nullptr;
    tSlot& slot = m_rgUserData[m_UserDataCount++];
    slot.m_Key = key;
    slot.m_Destructor = destructor;
    slot.m_pValue = nullptr;
    return &slot.m_pValue;
}

void** ReflectedUserData::GetUserData(uint32_t key)
{
    for (size_t i = 0; i < m_UserDataCount; ++i)
    {
        if (m_rgUserData[i].m_Key == key)
            return &m_rgUserData[i].m_pValue;
    }
    return nullptr;
}

void ReflectedUserData::Clear()
{
    for (size_t i = 0; i < m_UserDataCount; ++i)
    {
        if (m_rgUserData[i].m_Destructor)
            m_rgUserData[i].m_Destructor(&m_rgUserData[i].m_pValue);
        m_rgUserData[i] = tSlot();
    }
    m_UserDataCount = 0;
}

// ---- classes ----

ReflectedClass::ReflectedClass(const char* szName, ReflectedClass* pParent)
    : m_szName(CopyString(szName ? szName : "")), m_pParent(pParent)
{
}

ReflectedClass::~ReflectedClass()
{
    DetachModuleWrapper(this);
    Clear();
    free(m_szName);
}

bool ReflectedClass::IsA(const ReflectedClass* pClass) const
{
    const ReflectedClass* pCurrent = this;
    for (int i = 0; pCurrent && i < MAX_CLASS_CHAIN; ++i)
    {
        if (pCurrent == pClass)
            return true;
        pCurrent = pCurrent->m_pParent;
    }
    return false;
}

ReflectedFunction* ReflectedClass::RegisterFunction(const char* szName, const char* szMask, NativeFunction pNative,
    void* pData, bool bObsolete)
{
    return RegisterFunction(ScriptFunction(szName, szMask, pNative), pData, bObsolete);
}

ReflectedFunction* ReflectedClass::RegisterFunction(const ScriptFunction& function, void* pData, bool bObsolete)
{
    ReflectedFunction* pFunction = new ReflectedFunction{bObsolete, function, pData};
    m_Functions.push_back(pFunction);
    m_FunctionIndex.Add(pFunction->m_Function.GetName(), pFunction);
    return pFunction;
}

ReflectedProperty* ReflectedClass::AddProperty(void* pData, const char* szName, uint8_t type, NativeFunction pGetter,
    NativeFunction pSetter, bool bObsolete)
{
    return AddProperty(new ReflectedProperty(pData, szName, type, pGetter, pSetter, bObsolete));
}

ReflectedProperty* ReflectedClass::AddProperty(ReflectedProperty* pProperty)
{
    m_Properties.push_back(pProperty);
    m_PropertyIndex.Add(pProperty->GetName(), pProperty);
    return pProperty;
}

void ReflectedClass::RegisterConstructor(const char* szMask, NativeFunction pNative, void* pData)
{
    m_Constructor = ReflectedFunction{false, ScriptFunction(m_szName, szMask, pNative), pData};
}

void ReflectedClass::RegisterClone(NativeFunction pNative, void* pData)
{
    m_Clone = ReflectedFunction{false, ScriptFunction("clone", "t", pNative), pData};
}

void ReflectedClass::RegisterMove(NativeFunction pNative, void* pData)
{
    m_Move = ReflectedFunction{false, ScriptFunction("move", "t", pNative), pData};
}

void ReflectedClass::RegisterToString(NativeFunction pNative, void* pData)
{
    m_ToString = ReflectedFunction{false, ScriptFunction("toString", "t", pNative), pData};
}

ReflectedProperty* ReflectedClass::FindProperty(const char* szName) const
{
    const ReflectedClass* pCurrent = this;
    for (int i = 0; pCurrent && i < MAX_CLASS_CHAIN; ++i)
    {
        if (ReflectedProperty* pProperty = pCurrent->m_PropertyIndex.Find(szName))
            return pProperty;
        pCurrent = pCurrent->m_pParent;
    }
    return nullptr;
}

ReflectedProperty* ReflectedClass::GetProperty(const char* szName) const
{
    ReflectedProperty* pProperty = FindProperty(szName);
    if (!pProperty)
        SetError("Property %s not found.", szName);
    return pProperty;
}

ReflectedFunction* ReflectedClass::GetFunction(const char* szName) const
{
    const ReflectedClass* pCurrent = this;
    for (int i = 0; pCurrent && i < MAX_CLASS_CHAIN; ++i)
    {
        if (ReflectedFunction* pFunction = pCurrent->m_FunctionIndex.Find(szName))
            return pFunction;
        pCurrent = pCurrent->m_pParent;
    }
    return nullptr;
}

void ReflectedClass::Clear()
{
    m_Constructor = ReflectedFunction();
    m_Clone = ReflectedFunction();
    m_Move = ReflectedFunction();
    m_ToString = ReflectedFunction();
    m_FunctionIndex.Clear();
    m_PropertyIndex.Clear();
    for (ReflectedFunction* pFunction : m_Functions)
        delete pFunction;
    m_Functions.clear();
    for (ReflectedProperty* pProperty : m_Properties)
        delete pProperty;
    m_Properties.clear();
    m_UserData.Clear();
}

// ---- namespaces ----

ReflectedNamespace::ReflectedNamespace(const char* szName) : m_szName(CopyString(szName ? szName : ""))
{
}

ReflectedNamespace::~ReflectedNamespace()
{
    DetachModuleWrapper(this);
    Clear();
    for (ReflectedClass* pClass : m_Classes)
        delete pClass;
    for (ReflectedNamespace* pNamespace : m_Namespaces)
        delete pNamespace;
    free(m_szName);
    free(m_szAlias);
}

void ReflectedNamespace::SetAlias(const char* szAlias)
{
    free(m_szAlias);
    m_szAlias = CopyString(szAlias);
}

ReflectedFunction* ReflectedNamespace::RegisterFunction(const char* szName, const char* szMask,
    NativeFunction pNative, void* pData, bool bObsolete)
{
    return RegisterFunction(ScriptFunction(szName, szMask, pNative), pData, bObsolete);
}

ReflectedFunction* ReflectedNamespace::RegisterFunction(const ScriptFunction& function, void* pData, bool bObsolete)
{
    ReflectedFunction* pFunction = new ReflectedFunction{bObsolete, function, pData};
    m_Functions.push_back(pFunction);
    m_FunctionIndex.Add(pFunction->m_Function.GetName(), pFunction);
    return pFunction;
}

ReflectedProperty* ReflectedNamespace::AddProperty(void* pData, const char* szName, uint8_t type,
    NativeFunction pGetter, NativeFunction pSetter, bool bObsolete)
{
    return AddProperty(new ReflectedProperty(pData, szName, type, pGetter, pSetter, bObsolete));
}

ReflectedProperty* ReflectedNamespace::AddProperty(ReflectedProperty* pProperty)
{
    m_Properties.push_back(pProperty);
    m_PropertyIndex.Add(pProperty->GetName(), pProperty);
    return pProperty;
}

ReflectedClass* ReflectedNamespace::NewClass(const char* szName, ReflectedClass* pParent)
{
    ReflectedClass* pClass = new ReflectedClass(szName, pParent);
    m_Classes.push_back(pClass);
    m_ClassIndex.Add(pClass->GetName(), pClass, true);
    const char* szClassName = pClass->GetName();
    if (strcmp(szClassName, "Stream") == 0)
        m_pStreamClass = pClass;
    else if (strcmp(szClassName, "Matrix4x4") == 0)
        m_pMatrix4x4Class = pClass;
    else if (strcmp(szClassName, "Vec2") == 0)
        m_pVector2DClass = pClass;
    else if (strcmp(szClassName, "Vec3") == 0)
        m_pVector3DClass = pClass;
    return pClass;
}

ReflectedNamespace* ReflectedNamespace::AddNamespace(const char* szName)
{
    if (ReflectedNamespace* pNamespace = m_NamespaceIndex.Find(szName))
        return pNamespace;
    ReflectedNamespace* pNamespace = new ReflectedNamespace(szName);
    m_Namespaces.push_back(pNamespace);
    m_NamespaceIndex.Add(pNamespace->GetName(), pNamespace);
    return pNamespace;
}

ReflectedNamespace* ReflectedNamespace::GetNamespace(const char* szName) const
{
    ReflectedNamespace* pNamespace = m_NamespaceIndex.Find(szName);
    if (!pNamespace)
        SetError("Namespace %s not found.", szName);
    return pNamespace;
}

ReflectedProperty* ReflectedNamespace::GetProperty(const char* szName) const
{
    ReflectedProperty* pProperty = m_PropertyIndex.Find(szName);
    if (!pProperty)
        SetError("Property %s not found.", szName);
    return pProperty;
}

ReflectedFunction* ReflectedNamespace::GetFunction(const char* szName) const
{
    return m_FunctionIndex.Find(szName);
}

// The last of several same-named classes wins, as it does in every engine.
ReflectedClass* ReflectedNamespace::GetClass(const char* szName) const
{
    return m_ClassIndex.Find(szName);
}

void ReflectedNamespace::Clear()
{
    m_FunctionIndex.Clear();
    m_PropertyIndex.Clear();
    for (ReflectedFunction* pFunction : m_Functions)
        delete pFunction;
    m_Functions.clear();
    for (ReflectedProperty* pProperty : m_Properties)
        delete pProperty;
    m_Properties.clear();
    for (ReflectedClass* pClass : m_Classes)
        pClass->Clear();
    for (ReflectedNamespace* pNamespace : m_Namespaces)
        pNamespace->Clear();
}

// ---- operations ----

namespace Reflection {

CBaseObject* Construct(CScripting* pScripting, ReflectedClass* pClass)
{
    if (!pClass || !pClass->m_Constructor.IsSet())
    {
        SetError("Class is not constructable");
        return nullptr;
    }
    CNativeState state(pScripting, nullptr);
    if (!pClass->m_Constructor.Call(&state, 0))
        return nullptr;
    CArgument* pResult = state.GetReturnArgument();
    if (!pResult)
    {
        SetError("Constructor didn't return anything");
        return nullptr;
    }
    if (!pResult->IsObject())
    {
        SetError("Constructor didn't return object");
        return nullptr;
    }
    CBaseObject* pObject = pResult->ToObject();
    if (!pObject)
    {
        SetError("Constructor returned null");
        return nullptr;
    }
    pObject->AddRef();
    return pObject;
}

CArgument* ToArgument(CBaseObject* pObject, CScripting* pScripting)
{
    ReflectedClass* pClass = pObject ? pObject->GetReflectedClass() : nullptr;
    ReflectedNamespace& global = pScripting->m_Global;
    if (pClass && global.m_pMatrix4x4Class && pClass->IsA(global.m_pMatrix4x4Class))
        return new CArgumentMatrix4x4(static_cast<CObjectValue<tMatrix4x4>*>(pObject)->m_Value);
    if (pClass && global.m_pVector3DClass && pClass->IsA(global.m_pVector3DClass))
        return new CArgumentVector3D(static_cast<CObjectValue<tVector3D>*>(pObject)->m_Value);
    if (pClass && global.m_pVector2DClass && pClass->IsA(global.m_pVector2DClass))
        return new CArgumentVector2D(static_cast<CObjectValue<tVector2D>*>(pObject)->m_Value);
    return CArgument::Create(pObject);
}

CBaseObject* Box(CScripting* pScripting, const CArgument* pValue)
{
    ReflectedNamespace& global = pScripting->m_Global;
    ReflectedClass* pClass = nullptr;
    if (pValue->IsVector2D())
        pClass = global.m_pVector2DClass;
    else if (pValue->IsVector3D())
        pClass = global.m_pVector3DClass;
    else if (pValue->IsMatrix4x4())
        pClass = global.m_pMatrix4x4Class;
    else
        return nullptr;
    CBaseObject* pObject = Construct(pScripting, pClass);
    if (!pObject)
        return nullptr;
    if (pValue->IsVector2D())
        static_cast<CObjectValue<tVector2D>*>(pObject)->m_Value = pValue->ToVector2D();
    else if (pValue->IsVector3D())
        static_cast<CObjectValue<tVector3D>*>(pObject)->m_Value = pValue->ToVector3D();
    else
        static_cast<CObjectValue<tMatrix4x4>*>(pObject)->m_Value = pValue->ToMatrix4x4();
    return pObject;
}

} // namespace Reflection

} // namespace Corvane3D
