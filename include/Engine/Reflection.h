// The language-neutral registry of everything scripts can reach: namespaces holding native
// functions, properties, classes and child namespaces. Each script engine walks it once and
// builds its own bindings, so a native is written once and every engine gets it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "Engine/Argument.h"

// The module interface's view of a call frame (ModuleSDK/ModuleInterfaces.h).
struct INativeState;

namespace Corvane3D {

class CNativeCall;
class CNativeState;
class CScripting;
class ScriptFunction;

// Every script-callable native: true on success; false after CNativeState::Error.
typedef bool (*NativeFunction)(CNativeState* pState, int32_t iArgumentCount, void* pData);
// A callable registered by a native module: it sees the call frame through the module interface.
typedef bool (*ModuleFunction)(::INativeState* pState, uint64_t uArgumentCount, void* pData);

// A native bound through the typed binder (NativeBinder.h): reads its arguments from the call
// and converts them as the bound C++ signature says; false with the last-error text set.
typedef bool (*TypedNative)(CNativeCall& call, const ScriptFunction& function, void* pData);

// One registered callable: its name, its signature mask and its native callback, either the
// raw form (call frame, argument count, data) or a typed binding.
class ScriptFunction
{
public:
    ScriptFunction() = default;
    ScriptFunction(const char* szName, const char* szMask, NativeFunction pNative);
    // uResultType: the argument kind the bound C++ function returns (ARGUMENT_NIL for none);
    // pResultNative: the native type of the object it returns, or of each element of the array
    // it returns, when the binding knows one; bTakesRest: the signature reads every further
    // argument, whatever the mask declares.
    ScriptFunction(const char* szName, const char* szMask, TypedNative pTyped, uint8_t uResultType,
        const std::type_info* pResultNative = nullptr, bool bTakesRest = false);
    // A callable registered by a native module.
    static ScriptFunction FromModule(const char* szName, const char* szMask, ModuleFunction pModule);
    ScriptFunction(const ScriptFunction& other);
    ScriptFunction& operator=(const ScriptFunction& other);
    ScriptFunction(ScriptFunction&& other) noexcept;
    ScriptFunction& operator=(ScriptFunction&& other) noexcept;
    ~ScriptFunction();

    // Calls the native callback, else the typed binding (which reads the frame's arguments and
    // appends its result to the frame's return list), else the module callback through a module
    // view of the frame; without any sets "Cannot call %s" and fails.
    bool Call(CNativeState* pState, int32_t iArgumentCount, void* pData) const;
    // The bridges' path for typed bindings: no argument list, no return list.
    bool CallTyped(CNativeCall& call, void* pData) const { return m_pTyped(call, *this, pData); }
    bool IsCallable() const { return m_pNative != nullptr || m_pTyped != nullptr || m_pModule != nullptr; }
    bool IsTyped() const { return m_pTyped != nullptr; }

    // The name, or "" when none was given.
    const char* GetName() const { return m_szName ? m_szName : ""; }
    const char* GetMask() const { return m_szMask ? m_szMask : ""; }
    bool HasName() const { return m_szName != nullptr; }
    NativeFunction GetNative() const { return m_pNative; }
    // What the bound C++ function returns, as an argument kind; ARGUMENT_NIL for nothing or
    // a raw native (which appends whatever it likes).
    uint8_t GetResultType() const { return m_uResultType; }
    // The native type of the returned object (or array element); null when unknown. The class
    // scripts see for it is CScripting::GetNativeClass's.
    const std::type_info* GetResultNativeType() const { return m_pResultNative; }
    // A typed binding that reads any number of further arguments (a CNativeArguments tail).
    bool TakesRest() const { return m_bTakesRest; }
    // The class a bound method checks 'this' against; null for namespace functions.
    ReflectedClass* GetThisClass() const { return m_pThisClass; }
    void SetThisClass(ReflectedClass* pClass) { m_pThisClass = pClass; }

private:
    void Free();
    bool CallTypedThroughFrame(CNativeState* pState, int32_t iArgumentCount, void* pData) const;
    void CopyBinding(const ScriptFunction& other);

    char* m_szName = nullptr;
    char* m_szMask = nullptr;
    NativeFunction m_pNative = nullptr;
    TypedNative m_pTyped = nullptr;
    ReflectedClass* m_pThisClass = nullptr;
    uint8_t m_uResultType = 0;
    const std::type_info* m_pResultNative = nullptr;
    bool m_bTakesRest = false;
    ModuleFunction m_pModule = nullptr;
};

// Signature masks: one letter per declared parameter; 't' marks a method, '|' starts the
// optional ones and '*' allows any number more.
namespace Mask {
// The characters before the first '|' or '*', not counting 't'.
int32_t GetRequiredArgumentCount(const char* szMask);
} // namespace Mask

// Members by name, so look-ups cost the same with hundreds of natives as with ten. The keys
// are views of the members' own names, which live as long as the members.
template <typename T>
class NameIndex
{
public:
    // The first member of a name is kept, unless bReplace says the latest wins.
    void Add(const char* szName, T* pMember, bool bReplace = false)
    {
        std::string_view key(szName ? szName : "");
        if (bReplace)
            m_Members[key] = pMember;
        else
            m_Members.emplace(key, pMember);
    }
    T* Find(const char* szName) const
    {
        auto it = m_Members.find(std::string_view(szName ? szName : ""));
        return it == m_Members.end() ? nullptr : it->second;
    }
    void Clear() { m_Members.clear(); }

private:
    std::unordered_map<std::string_view, T*> m_Members;
};

struct ReflectedFunction
{
    bool m_bObsolete = false;
    ScriptFunction m_Function;
    void* m_pData = nullptr;

    bool Call(CNativeState* pState, int32_t iArgumentCount) const
    {
        return m_Function.Call(pState, iArgumentCount, m_pData);
    }
    bool IsSet() const { return m_Function.IsCallable(); }
};

class ReflectedProperty
{
public:
    ReflectedProperty(void* pData, const char* szName, uint8_t type, NativeFunction pGetter, NativeFunction pSetter,
        bool bObsolete);
    // Accessors bound through the typed binder (an empty setter: read-only).
    ReflectedProperty(void* pData, const char* szName, uint8_t type, ScriptFunction getter, ScriptFunction setter,
        bool bObsolete);
    ~ReflectedProperty();
    ReflectedProperty(const ReflectedProperty&) = delete;
    ReflectedProperty& operator=(const ReflectedProperty&) = delete;

    const char* GetName() const { return m_szName; }
    bool IsReadOnly() const { return !m_Setter.IsCallable(); }
    // Getter: no arguments, 'this' is the receiver (none for namespace properties).
    bool Get(CNativeState* pState) const { return m_Getter.Call(pState, 0, m_pData); }
    // Setter: the new value is argument 0.
    bool Set(CNativeState* pState) const { return m_Setter.Call(pState, 1, m_pData); }

    bool m_bObsolete = false;
    ScriptFunction m_Getter;
    ScriptFunction m_Setter;
    uint8_t m_Type;
    void* m_pData;

private:
    char* m_szName;
};

// Per-engine handles attached to a class, one slot per engine identifier.
class ReflectedUserData
{
public:
    typedef void (*DestructorProc)(void** ppValue);
    static constexpr size_t MAX_SLOTS = 16;

    ~ReflectedUserData() { Clear(); }

    // The address of a fresh slot's value (null initially), or null when all 16 are used.
    void** AddUserData(uint32_t key, DestructorProc destructor);
    // The address of the value stored under key, or null.
    void** GetUserData(uint32_t key);
    // Calls every slot's destructor in slot order and empties the table.
    void Clear();
    size_t GetCount() const { return m_UserDataCount; }

private:
    struct tSlot
    {
        uint32_t m_Key = 0;
        DestructorProc m_Destructor = nullptr;
        void* m_pValue = nullptr;
    };
    size_t m_UserDataCount = 0;
    tSlot m_rgUserData[MAX_SLOTS];
};

class ReflectedClass
{
public:
    ReflectedClass(const char* szName, ReflectedClass* pParent);
    ~ReflectedClass();
    ReflectedClass(const ReflectedClass&) = delete;
    ReflectedClass& operator=(const ReflectedClass&) = delete;

    const char* GetName() const { return m_szName; }
    ReflectedClass* GetParent() const { return m_pParent; }
    // True when this class is pClass or derives from it.
    bool IsA(const ReflectedClass* pClass) const;

    ReflectedFunction* RegisterFunction(const char* szName, const char* szMask, NativeFunction pNative, void* pData,
        bool bObsolete = false);
    ReflectedFunction* RegisterFunction(const ScriptFunction& function, void* pData, bool bObsolete = false);
    // A method through the typed binder (NativeBinder.h); This<T> parameters are checked
    // against this class.
    template <auto F>
    ReflectedFunction* Bind(const char* szName, const char* szMask, void* pData = nullptr, bool bObsolete = false);
    ReflectedProperty* AddProperty(void* pData, const char* szName, uint8_t type, NativeFunction pGetter,
        NativeFunction pSetter, bool bObsolete = false);
    // Takes ownership.
    ReflectedProperty* AddProperty(ReflectedProperty* pProperty);
    // A property whose accessors go through the typed binder; SETTER nullptr: read-only.
    template <auto GETTER, auto SETTER = nullptr>
    ReflectedProperty* BindProperty(void* pData, const char* szName, uint8_t type, bool bObsolete = false);
    // Hooks through the typed binder.
    template <auto F>
    void BindConstructor(const char* szMask, void* pData = nullptr);
    template <auto F>
    void BindToString(void* pData = nullptr);
    template <auto F>
    void BindClone(void* pData = nullptr);
    void RegisterConstructor(const char* szMask, NativeFunction pNative, void* pData);
    void RegisterClone(NativeFunction pNative, void* pData);
    void RegisterMove(NativeFunction pNative, void* pData);
    void RegisterToString(NativeFunction pNative, void* pData);

    // Own properties first, then up the parent chain; sets "Property %s not found." on a miss.
    ReflectedProperty* GetProperty(const char* szName) const;
    // Own methods first, then up the parent chain; null on a miss (no error text).
    ReflectedFunction* GetFunction(const char* szName) const;
    // Own properties first, then up the parent chain; null on a miss (no error text).
    ReflectedProperty* FindProperty(const char* szName) const;

    // Drops hooks, functions and properties, then every engine's handle.
    void Clear();

    ReflectedUserData m_UserData;
    ReflectedFunction m_Constructor;
    ReflectedFunction m_Clone;
    ReflectedFunction m_Move;
    ReflectedFunction m_ToString;
    std::vector<ReflectedFunction*> m_Functions;
    std::vector<ReflectedProperty*> m_Properties;
    void* m_pModuleWrapper = nullptr;

private:
    char* m_szName;
    ReflectedClass* m_pParent;
    NameIndex<ReflectedFunction> m_FunctionIndex;
    NameIndex<ReflectedProperty> m_PropertyIndex;
};

class ReflectedNamespace
{
public:
    explicit ReflectedNamespace(const char* szName);
    ~ReflectedNamespace();
    ReflectedNamespace(const ReflectedNamespace&) = delete;
    ReflectedNamespace& operator=(const ReflectedNamespace&) = delete;

    const char* GetName() const { return m_szName; }
    const char* GetAlias() const { return m_szAlias; }
    void SetAlias(const char* szAlias);

    ReflectedFunction* RegisterFunction(const char* szName, const char* szMask, NativeFunction pNative, void* pData,
        bool bObsolete = false);
    ReflectedFunction* RegisterFunction(const ScriptFunction& function, void* pData, bool bObsolete = false);
    // A function through the typed binder (NativeBinder.h).
    template <auto F>
    ReflectedFunction* Bind(const char* szName, const char* szMask, void* pData = nullptr, bool bObsolete = false);
    ReflectedProperty* AddProperty(void* pData, const char* szName, uint8_t type, NativeFunction pGetter,
        NativeFunction pSetter, bool bObsolete = false);
    // Takes ownership.
    ReflectedProperty* AddProperty(ReflectedProperty* pProperty);
    // A property whose accessors go through the typed binder; SETTER nullptr: read-only.
    template <auto GETTER, auto SETTER = nullptr>
    ReflectedProperty* BindProperty(void* pData, const char* szName, uint8_t type, bool bObsolete = false);
    // A new class after its parent; fills the well-known pointer when the name is one of them.
    ReflectedClass* NewClass(const char* szName, ReflectedClass* pParent = nullptr);
    // The existing child of that name, or a new one.
    ReflectedNamespace* AddNamespace(const char* szName);

    // Exact, case-sensitive look-ups among direct members; each sets its not-found text on a miss.
    ReflectedNamespace* GetNamespace(const char* szName) const;
    ReflectedProperty* GetProperty(const char* szName) const;
    ReflectedFunction* GetFunction(const char* szName) const;
    ReflectedClass* GetClass(const char* szName) const;
    // The property of that name, or null without touching the last-error text.
    ReflectedProperty* FindProperty(const char* szName) const { return m_PropertyIndex.Find(szName); }

    // Clears every class (so engines release their handles), recursively.
    void Clear();

    std::vector<ReflectedFunction*> m_Functions;
    std::vector<ReflectedProperty*> m_Properties;
    std::vector<ReflectedClass*> m_Classes;
    std::vector<ReflectedNamespace*> m_Namespaces;
    ReflectedClass* m_pStreamClass = nullptr;
    ReflectedClass* m_pMatrix4x4Class = nullptr;
    ReflectedClass* m_pVector2DClass = nullptr;
    ReflectedClass* m_pVector3DClass = nullptr;
    void* m_pModuleWrapper = nullptr;

private:
    char* m_szName;
    char* m_szAlias = nullptr;
    NameIndex<ReflectedFunction> m_FunctionIndex;
    NameIndex<ReflectedProperty> m_PropertyIndex;
    NameIndex<ReflectedClass> m_ClassIndex;
    NameIndex<ReflectedNamespace> m_NamespaceIndex;
};

namespace Reflection {
// Creates an instance without script arguments; null with the last-error text set on failure.
// The caller owns one reference to the result.
CBaseObject* Construct(CScripting* pScripting, ReflectedClass* pClass);
// A script-side object as a value: matrices and vectors by value, anything else by reference.
// The caller owns the result.
CArgument* ToArgument(CBaseObject* pObject, CScripting* pScripting);
// Boxes a vector or matrix value into a new instance of the global Vec2, Vec3 or Matrix4x4
// class; null (with the error text) when the class is missing or cannot be constructed.
CBaseObject* Box(CScripting* pScripting, const CArgument* pValue);
} // namespace Reflection

} // namespace Corvane3D
