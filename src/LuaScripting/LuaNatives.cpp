// Native calls from Lua and the publication of namespaces.
//
// Lua raises errors with longjmp, which skips C++ destructors. So the C++ part of a call (the
// frame, the converted arguments) finishes and is cleaned up before anything is raised or
// pushed; the arguments and the result live in per-depth slots the bridge owns.
#include "LuaInternal.h"

#include <climits>
#include <cstring>

#include "Engine/Assert.h"

namespace Corvane3D {

namespace {

bool CallThroughFrame(CLuaScripting* pVM, const ScriptFunction& function, void* pData, CBaseObject* pThis,
    CArgumentArray* pArguments, CReturnValue* pResult)
{
    CNativeState State(pVM->GetScripting(), pArguments);
    pVM->PrepareNativeState(State);
    State.SetThis(pThis);
    bool bResult = function.Call(&State, int32_t(pArguments->GetCount()), pData);
    GASSERT(bResult != State.m_bHasError);
    if (!bResult)
    {
        if (!*GetLastErrorText())
            SetError("%s failed", function.GetName());
        return false;
    }
    State.m_RVal.Move(pResult);
    return true;
}

int NamespaceCall(lua_State* L)
{
    const ScriptFunction* pFunction = static_cast<const ScriptFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
    return CallNative(L, *pFunction, lua_touserdata(L, lua_upvalueindex(2)), nullptr, 1);
}

// Argument 1 is the receiver; a wrapper supplies 'this', anything else (a class table) none.
int MethodCall(lua_State* L)
{
    const ScriptFunction* pFunction = static_cast<const ScriptFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
    return CallNative(L, *pFunction, lua_touserdata(L, lua_upvalueindex(2)), ToObject(L, 1), 2);
}

// (table, key): a namespace property through its getter; anything else is nil.
int NamespaceIndex(lua_State* L)
{
    const ReflectedNamespace* pNamespace = static_cast<const ReflectedNamespace*>(lua_touserdata(L, lua_upvalueindex(1)));
    const ReflectedProperty* pProperty =
        lua_type(L, 2) == LUA_TSTRING ? pNamespace->FindProperty(lua_tostring(L, 2)) : nullptr;
    if (!pProperty)
        return 0;
    lua_settop(L, 2);
    return CallNative(L, pProperty->m_Getter, pProperty->m_pData, nullptr, 3, 0);
}

// (table, key, value): properties through their setters; new globals in the metatable.
int NamespaceNewIndex(lua_State* L)
{
    const ReflectedNamespace* pNamespace = static_cast<const ReflectedNamespace*>(lua_touserdata(L, lua_upvalueindex(1)));
    bool bGlobal = lua_toboolean(L, lua_upvalueindex(2));
    lua_settop(L, 3);
    const char* szKey = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    const ReflectedProperty* pProperty = szKey ? pNamespace->FindProperty(szKey) : nullptr;
    if (pProperty && pProperty->IsReadOnly())
        return luaL_error(L, "property '%s' readonly", szKey);
    if (pProperty)
    {
        CallNative(L, pProperty->m_Setter, pProperty->m_pData, nullptr, 3, 1);
        return 0;
    }
    if (!bGlobal)
        return luaL_error(L, "property '%s' not found", szKey ? szKey : luaL_typename(L, 2));
    lua_rawset(L, lua_upvalueindex(3));
    return 0;
}

// Numbers go through the slot's pool; everything else is converted as usual.
bool AppendArgument(lua_State* L, int iIndex, CLuaScripting::tCallSlot* pSlot, size_t& uIntegers, size_t& uDoubles)
{
    CArgumentArray* pArguments = pSlot->m_pArguments.Get();
    if (lua_type(L, iIndex) != LUA_TNUMBER)
        return AppendLuaValue(L, iIndex, pArguments);
    if (!lua_isinteger(L, iIndex))
    {
        pArguments->Append(CLuaScripting::tCallSlot::Take(pSlot->m_Doubles, uDoubles++, double(lua_tonumber(L, iIndex))));
        return true;
    }
    lua_Integer iValue = lua_tointeger(L, iIndex);
    if (iValue < INT32_MIN || iValue > INT32_MAX - 1)
        return AppendLuaValue(L, iIndex, pArguments);
    pArguments->Append(CLuaScripting::tCallSlot::Take(pSlot->m_Integers, uIntegers++, int32_t(iValue)));
    return true;
}

// Pushes a plain result (without the stack check PushArgument makes: a C function always has
// room for its results); false for other kinds.
bool PushPlainResult(lua_State* L, const CArgument* pResult)
{
    switch (pResult->GetType())
    {
    case ARGUMENT_BOOLEAN:
        lua_pushboolean(L, static_cast<const CArgumentBoolean*>(pResult)->GetValue());
        return true;
    case ARGUMENT_INTEGER:
        lua_pushinteger(L, static_cast<const CArgumentInteger*>(pResult)->GetValue());
        return true;
    case ARGUMENT_FLOAT:
        lua_pushnumber(L, static_cast<const CArgumentFloat*>(pResult)->GetValue());
        return true;
    case ARGUMENT_DOUBLE:
        lua_pushnumber(L, static_cast<const CArgumentDouble*>(pResult)->GetValue());
        return true;
    default:
        return false;
    }
}

// The C++ part of a typed call, finished before anything is raised. Plain results are pushed
// here (pushing a number cannot raise: a C function always has stack room for its results);
// any other result is handed out with a reference for the caller to push.
bool CallTyped(lua_State* L, CLuaScripting* pVM, const ScriptFunction& function, void* pData, CBaseObject* pThis,
    int iFirst, int iCount, int& iResults, CArgument*& pPending)
{
    CNativeCall call(pVM->GetScripting(), pThis);
    for (int i = 0; i < iCount; ++i)
    {
        if (!AddLuaArgument(L, iFirst + i, call))
            return false;
    }
    pVM->PrepareNativeCall(call);
    if (!function.CallTyped(call, pData))
    {
        if (!*GetLastErrorText())
            SetError("%s failed", function.GetName());
        return false;
    }
    CArgument* pResult = call.GetResult();
    iResults = pResult ? 1 : 0;
    if (pResult && !PushPlainResult(L, pResult))
    {
        pPending = pResult->Clone();
        if (!pPending)
            pPending = new CArgument(ARGUMENT_UNDEFINED);
    }
    return true;
}

} // namespace

int CallNative(lua_State* L, const ScriptFunction& function, void* pData, CBaseObject* pThis, int iFirst)
{
    return CallNative(L, function, pData, pThis, iFirst, lua_gettop(L) - iFirst + 1);
}

int CallNative(lua_State* L, const ScriptFunction& function, void* pData, CBaseObject* pThis, int iFirst, int iCount)
{
    CLuaScripting* pVM = CLuaScripting::FromState(L);
    if (function.IsTyped())
        return CallTypedNative(L, pVM, function, pData, pThis, iFirst, iCount);
    CLuaScripting::tCallSlot* pSlot = pVM->AcquireCallSlot();
    CArgumentArray* pArguments = pSlot->m_pArguments.Get();
    pArguments->Clear();
    pSlot->m_Result.Clear();
    bool bResult = true;
    size_t uIntegers = 0;
    size_t uDoubles = 0;
    for (int i = 0; i < iCount && bResult; ++i)
        bResult = AppendArgument(L, iFirst + i, pSlot, uIntegers, uDoubles);
    if (bResult)
        bResult = CallThroughFrame(pVM, function, pData, pThis, pArguments, &pSlot->m_Result);
    pArguments->Clear();
    if (!bResult)
    {
        pVM->ReleaseCallSlot();
        return luaL_error(L, "%s", GetLastErrorText());
    }
    CArgument* pResult = pSlot->m_Result.Get(0);
    int iResults = pResult ? 1 : 0;
    if (pResult)
        PushArgument(L, pResult);
    pSlot->m_Result.Clear();
    pVM->ReleaseCallSlot();
    return iResults;
}

int CallTypedNative(lua_State* L, CLuaScripting* pVM, const ScriptFunction& function, void* pData,
    CBaseObject* pThis, int iFirst, int iCount)
{
    int iResults = 0;
    CArgument* pPending = nullptr;
    if (!CallTyped(L, pVM, function, pData, pThis, iFirst, iCount, iResults, pPending))
        return luaL_error(L, "%s", GetLastErrorText());
    if (!pPending)
        return iResults;
    // Held by a call slot while it is pushed, so that a raise on the way does not leak it.
    CLuaScripting::tCallSlot* pSlot = pVM->AcquireCallSlot();
    pSlot->m_Result.Clear();
    pSlot->m_Result.Append(pPending);
    PushArgument(L, pPending);
    pSlot->m_Result.Clear();
    pVM->ReleaseCallSlot();
    return iResults;
}

void PushNativeClosure(lua_State* L, const ScriptFunction* pFunction, void* pData, bool bMethod)
{
    lua_pushlightuserdata(L, const_cast<ScriptFunction*>(pFunction));
    lua_pushlightuserdata(L, pData);
    lua_pushcclosure(L, bMethod ? MethodCall : NamespaceCall, 2);
}

void PublishNamespace(lua_State* L, ReflectedNamespace* pNamespace, bool bGlobal)
{
    luaL_checkstack(L, 8, nullptr);
    int iTable = lua_gettop(L);
    CLuaScripting* pVM = CLuaScripting::FromState(L);
    for (ReflectedFunction* pFunction : pNamespace->m_Functions)
    {
        PushNativeClosure(L, &pFunction->m_Function, pFunction->m_pData, false);
        lua_setfield(L, iTable, pFunction->m_Function.GetName());
    }
    for (ReflectedClass* pClass : pNamespace->m_Classes)
    {
        void** ppSlot = pClass->m_UserData.GetUserData(pVM->GetIdentifier());
        tLuaClassHandle* pLuaType = ppSlot ? static_cast<tLuaClassHandle*>(*ppSlot) : nullptr;
        GASSERT(pLuaType);
        if (!pLuaType)
            continue;
        pLuaType->m_ClassTable.Push(L);
        lua_setfield(L, iTable, pClass->GetName());
    }
    for (ReflectedNamespace* pChild : pNamespace->m_Namespaces)
    {
        lua_newtable(L);
        PublishNamespace(L, pChild, false);
        if (pChild->GetAlias())
        {
            lua_pushvalue(L, -1);
            lua_setfield(L, iTable, pChild->GetAlias());
        }
        lua_setfield(L, iTable, pChild->GetName());
    }

    // The metatable reads through to itself, where new globals live, and only then asks for a
    // property; writes always go through __newindex, so a global never shadows a property.
    lua_newtable(L);
    int iMetatable = lua_gettop(L);
    lua_pushvalue(L, iMetatable);
    lua_setfield(L, iMetatable, "__index");
    lua_pushlightuserdata(L, pNamespace);
    lua_pushboolean(L, bGlobal);
    lua_pushvalue(L, iMetatable);
    lua_pushcclosure(L, NamespaceNewIndex, 3);
    lua_setfield(L, iMetatable, "__newindex");
    lua_createtable(L, 0, 1);
    lua_pushlightuserdata(L, pNamespace);
    lua_pushcclosure(L, NamespaceIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, iMetatable);
    lua_setmetatable(L, iTable);
}

} // namespace Corvane3D
