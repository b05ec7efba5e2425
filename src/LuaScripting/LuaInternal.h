// What the Lua bridge's files share: registry keys, value conversion, object wrappers, native
// calls and the sandbox. Only the bridge includes this.
#pragma once

#include <lua.hpp>

#include <vector>

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentKinds.h"
#include "Engine/NativeState.h"
#include "LuaScripting/LuaEnvironment.h"
#include "LuaScripting/LuaReference.h"
#include "LuaScripting/LuaScripting.h"

namespace Corvane3D {

// Registry keys: the addresses of these bytes, pushed as light userdata, which scripts can
// neither make nor reach.
namespace LuaKeys {
extern const char WRAPPERS;    // weak-valued: object reference -> its live wrapper
extern const char SEALED;      // weak-keyed: tables scripts may not rawset into
extern const char TEMPLATES;   // library tables copied into every environment
extern const char HOOKS;       // weak-keyed: thread -> the script's own debug hook
extern const char THREADS;     // call threads, anchored
extern const char CLASS;       // field of every instance metatable: marks bridge wrappers
extern const char BASE;        // field of an instance metatable: the parent's instance metatable
extern const char FINALISERS;  // weak-keyed: table with a script finaliser -> its sentinel
extern const char SENTINEL;    // the metatable of finaliser sentinels
} // namespace LuaKeys

struct CLuaScripting::tCallSlot
{
    Strong<CArgumentArray> m_pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    CReturnValue m_Result;
    // Number values reused from call to call: most arguments are numbers, and an object only the
    // pool still holds can take a new value instead of a new allocation.
    std::vector<Strong<CArgumentInteger>> m_Integers;
    std::vector<Strong<CArgumentDouble>> m_Doubles;

    // The pool's object at uIndex with a new value, or a fresh one; the caller gets one reference.
    template <typename T, typename V>
    static T* Take(std::vector<Strong<T>>& pool, size_t uIndex, V value)
    {
        constexpr size_t MAX_POOLED = 16;
        if (uIndex < pool.size() && pool[uIndex]->GetRefCount() != 1)
            pool[uIndex] = Strong<T>::Adopt(new T(value));
        else if (uIndex == pool.size() && uIndex < MAX_POOLED)
            pool.push_back(Strong<T>::Adopt(new T(value)));
        else if (uIndex >= pool.size())
            return new T(value);
        T* pValue = pool[uIndex].Get();
        pValue->SetValue(value);
        pValue->AddRef();
        return pValue;
    }
};

// ---- values (LuaValues.cpp) ----

// Converts the value at iIndex and appends it to pTarget. False with the last-error text set
// when it cannot be converted (nesting too deep); nothing is appended then.
bool AppendLuaValue(lua_State* L, int iIndex, CArgumentArray* pTarget, uint32_t uDepth = 0);
// Pushes a value (nil for kinds Lua has no form for). May raise a Lua error (memory).
void PushArgument(lua_State* L, CArgument* pArgument, uint32_t uDepth = 0);

// ---- objects and classes (LuaClasses.cpp) ----

// Pushes the object's one wrapper, creating it on first use; nil for null or classless objects.
void PushObject(lua_State* L, CBaseObject* pObject);
// The live native object behind a bridge wrapper at iIndex, or null for anything else.
CBaseObject* ToObject(lua_State* L, int iIndex);
// True for a full userdata made by the bridge (even when its object is gone).
bool IsWrapper(lua_State* L, int iIndex);
bool DefineLuaClass(lua_State* L, CLuaScripting* pVM, ReflectedClass* pClass);

// ---- native calls (LuaNatives.cpp) ----

// Calls a registered native with the Lua arguments from iFirst to the top, 'this' given or
// null; pushes its result and returns the count of results, or raises the native's error.
int CallNative(lua_State* L, const ScriptFunction& function, void* pData, CBaseObject* pThis, int iFirst);
// The same with an explicit argument count (property getters: 0, setters: 1).
int CallNative(lua_State* L, const ScriptFunction& function, void* pData, CBaseObject* pThis, int iFirst, int iCount);
// Pushes the C closure scripts call for a namespace function or a method.
void PushNativeClosure(lua_State* L, const ScriptFunction* pFunction, void* pData, bool bMethod);
// Publishes a namespace into the table on top of the stack.
void PublishNamespace(lua_State* L, ReflectedNamespace* pNamespace, bool bGlobal);

// ---- pattern matching (LuaPatterns.cpp) ----

// Replaces the string library's pattern functions with ones the call deadline reaches.
void InstallGuardedPatterns(lua_State* L);

// ---- the sandbox (LuaSandbox.cpp) ----

// Trims the state's libraries, seals the shared metatables and builds the library templates.
void PrepareSandbox(lua_State* L);
// Fills a new environment table (on top of the stack) with the whitelisted library.
void FillEnvironment(lua_State* L);
// The deadline hook; installed on the main thread so every thread inherits it.
void LuaHook(lua_State* L, lua_Debug* pDebug);
// Marks the table at iIndex as not writable through rawset.
void SealTable(lua_State* L, int iIndex);
// Raises the deadline abort again when it is pending; the bridge's pcall and friends call it
// after they caught an error, so a script cannot swallow the abort.
void RethrowIfExpired(lua_State* L);

} // namespace Corvane3D
