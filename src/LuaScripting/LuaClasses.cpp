// Reflected classes as Lua sees them, and the one wrapper per native object.
//
// Each class has three tables. The instance metatable (hidden) holds the metamethods. The
// method table holds methods, is_a, _base and __name. The class table that scripts name is an
// empty, sealed proxy reading through to the method table, with __call constructing. Scripts
// of every resource share these, so none of them is writable or reachable for writing.
#include "LuaInternal.h"

#include <cstring>

#include "Engine/Assert.h"

namespace Corvane3D {

namespace {

tLuaClassHandle* GetHandle(ReflectedClass* pClass, CLuaScripting* pVM)
{
    void** ppSlot = pClass ? pClass->m_UserData.GetUserData(pVM->GetIdentifier()) : nullptr;
    tLuaClassHandle* pHandle = ppSlot ? static_cast<tLuaClassHandle*>(*ppSlot) : nullptr;
    if (!pHandle || !pHandle->m_Metatable.BelongsTo(pVM->GetLife()))
        return nullptr;
    return pHandle;
}

void DestroyHandle(void** ppValue)
{
    delete static_cast<tLuaClassHandle*>(*ppValue);
    *ppValue = nullptr;
}

// Finaliser of a wrapper: gives back the wrapper's reference on the object.
int WrapperGC(lua_State* L)
{
    if (!IsWrapper(L, 1))
        return 0;
    CScriptReference** ppReference = static_cast<CScriptReference**>(lua_touserdata(L, 1));
    CScriptReference* pReference = *ppReference;
    if (!pReference)
        return 0;
    *ppReference = nullptr;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaKeys::WRAPPERS);
    lua_rawgetp(L, -1, pReference);
    if (lua_touserdata(L, -1) == ppReference)
    {
        lua_pushnil(L);
        lua_rawsetp(L, -3, pReference);
    }
    lua_pop(L, 2);
    --pReference->m_iWrappers;
    CBaseObject* pObject = pReference->m_pObject;
    if (!pObject)
    {
        if (pReference->m_iWrappers == 0)
            delete pReference;
        return 0;
    }
    pObject->Release();
    return 0;
}

const char* KeyName(lua_State* L, int iIndex)
{
    const char* szName = lua_type(L, iIndex) == LUA_TSTRING ? lua_tostring(L, iIndex) : nullptr;
    return szName ? szName : luaL_typename(L, iIndex);
}

// (instance, key): a property through its getter, else whatever the method table holds.
int InstanceIndex(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_islightuserdata(L, -1))
    {
        ReflectedProperty* pProperty = static_cast<ReflectedProperty*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return CallNative(L, pProperty->m_Getter, pProperty->m_pData, ToObject(L, 1), 3, 0);
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    return 1;
}

// (instance, key, value): only properties with a setter can be written.
int InstanceNewIndex(lua_State* L)
{
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_islightuserdata(L, -1))
        return luaL_error(L, "property '%s' not found", KeyName(L, 2));
    ReflectedProperty* pProperty = static_cast<ReflectedProperty*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (pProperty->IsReadOnly())
        return luaL_error(L, "property '%s' readonly", KeyName(L, 2));
    CallNative(L, pProperty->m_Setter, pProperty->m_pData, ToObject(L, 1), 3, 1);
    return 0;
}

int ClassNewIndex(lua_State* L)
{
    return luaL_error(L, "class '%s' is read-only", lua_tostring(L, lua_upvalueindex(1)));
}

// (value, class table): true when value is an instance of the class or of a class derived from it.
int IsA(lua_State* L)
{
    if (!IsWrapper(L, 1) || lua_isnoneornil(L, 2))
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_getmetatable(L, 1);
    for (int i = 0; i < 64 && lua_istable(L, -1); ++i)
    {
        lua_pushliteral(L, "__metatable");
        lua_rawget(L, -2);
        bool bMatch = lua_rawequal(L, -1, 2);
        lua_pop(L, 1);
        if (bMatch)
        {
            lua_pushboolean(L, 1);
            return 1;
        }
        lua_rawgetp(L, -1, &LuaKeys::BASE);
        lua_remove(L, -2);
    }
    lua_pushboolean(L, 0);
    return 1;
}

void CopyFields(lua_State* L, int iFrom, int iTo)
{
    lua_pushnil(L);
    while (lua_next(L, iFrom))
    {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, iTo);
    }
}

void SetClosureField(lua_State* L, int iTable, const char* szName, const ReflectedFunction& function)
{
    PushNativeClosure(L, &function.m_Function, function.m_pData, true);
    lua_setfield(L, iTable, szName);
}

} // namespace

bool IsWrapper(lua_State* L, int iIndex)
{
    if (lua_type(L, iIndex) != LUA_TUSERDATA || !lua_getmetatable(L, iIndex))
        return false;
    lua_rawgetp(L, -1, &LuaKeys::CLASS);
    bool bWrapper = lua_islightuserdata(L, -1);
    lua_pop(L, 2);
    return bWrapper;
}

CBaseObject* ToObject(lua_State* L, int iIndex)
{
    if (!IsWrapper(L, iIndex))
        return nullptr;
    CScriptReference* pReference = *static_cast<CScriptReference**>(lua_touserdata(L, iIndex));
    return pReference ? pReference->m_pObject : nullptr;
}

void PushObject(lua_State* L, CBaseObject* pObject)
{
    CLuaScripting* pVM = CLuaScripting::FromState(L);
    tLuaClassHandle* pHandle = pObject ? GetHandle(pObject->GetReflectedClass(), pVM) : nullptr;
    if (!pHandle)
    {
        lua_pushnil(L);
        return;
    }
    luaL_checkstack(L, 4, "too many nested values");
    CScriptReference* pReference = static_cast<CScriptReference*>(pObject->GetScriptReference(pVM->GetSlot()));
    if (!pReference)
    {
        pReference = new CScriptReference(pObject, pVM->GetLife());
        pObject->AddScriptReference(pVM->GetSlot(), pReference);
    }
    else if (pReference->m_pLife != pVM->GetLife())
    {
        // Left over from a closed state, whose wrappers were all finalised.
        pReference->m_pLife = pVM->GetLife();
        pReference->m_iWrappers = 0;
    }
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaKeys::WRAPPERS);
    lua_rawgetp(L, -1, pReference);
    if (lua_type(L, -1) == LUA_TUSERDATA)
    {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    // Everything that can fail comes before the wrapper points at the object and holds it.
    CScriptReference** ppReference = static_cast<CScriptReference**>(lua_newuserdata(L, sizeof(CScriptReference*)));
    *ppReference = nullptr;
    pHandle->m_Metatable.Push(L);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, pReference);
    *ppReference = pReference;
    ++pReference->m_iWrappers;
    pObject->AddRef();
    lua_remove(L, -2);
}

bool DefineLuaClass(lua_State* L, CLuaScripting* pVM, ReflectedClass* pClass)
{
    ReflectedClass* pParent = pClass->GetParent();
    tLuaClassHandle* pParentHandle = pParent ? GetHandle(pParent, pVM) : nullptr;
    GASSERT(!pParent || pParentHandle); // "pLuaType"
    if (pParent && !pParentHandle)
        return false;
    luaL_checkstack(L, 10, nullptr);
    const char* szName = pClass->GetName();

    // Properties: name -> property, the parent's first so that the class's own replace them.
    lua_newtable(L);
    int iProperties = lua_gettop(L);
    if (pParentHandle)
    {
        pParentHandle->m_Properties.Push(L);
        CopyFields(L, lua_gettop(L), iProperties);
        lua_pop(L, 1);
    }
    for (ReflectedProperty* pProperty : pClass->m_Properties)
    {
        lua_pushlightuserdata(L, pProperty);
        lua_setfield(L, iProperties, pProperty->GetName());
    }

    lua_newtable(L);
    int iMethods = lua_gettop(L);
    lua_newtable(L);
    int iMetatable = lua_gettop(L);
    lua_newtable(L);
    int iClassTable = lua_gettop(L);
    if (pParentHandle)
    {
        pParentHandle->m_Methods.Push(L);
        CopyFields(L, lua_gettop(L), iMethods);
        lua_pop(L, 1);
        pParentHandle->m_Metatable.Push(L);
        CopyFields(L, lua_gettop(L), iMetatable);
        lua_rawsetp(L, iMetatable, &LuaKeys::BASE);
        pParentHandle->m_ClassTable.Push(L);
        lua_setfield(L, iMethods, "_base");
    }
    lua_pushstring(L, szName);
    lua_setfield(L, iMethods, "__name");
    lua_pushcfunction(L, IsA);
    lua_setfield(L, iMethods, "is_a");
    for (ReflectedFunction* pFunction : pClass->m_Functions)
        SetClosureField(L, iMethods, pFunction->m_Function.GetName(), *pFunction);

    lua_pushstring(L, szName);
    lua_setfield(L, iMetatable, "__name");
    lua_pushvalue(L, iProperties);
    lua_pushvalue(L, iMethods);
    lua_pushcclosure(L, InstanceIndex, 2);
    lua_setfield(L, iMetatable, "__index");
    lua_pushvalue(L, iProperties);
    lua_pushcclosure(L, InstanceNewIndex, 1);
    lua_setfield(L, iMetatable, "__newindex");
    lua_pushcfunction(L, WrapperGC);
    lua_setfield(L, iMetatable, "__gc");
    if (pClass->m_ToString.IsSet())
        SetClosureField(L, iMetatable, "__tostring", pClass->m_ToString);
    lua_pushvalue(L, iClassTable);
    lua_setfield(L, iMetatable, "__metatable");
    lua_pushlightuserdata(L, pClass);
    lua_rawsetp(L, iMetatable, &LuaKeys::CLASS);

    // The class table: empty, reads through to the methods, constructs when called.
    lua_newtable(L);
    int iClassMeta = lua_gettop(L);
    lua_pushvalue(L, iMethods);
    lua_setfield(L, iClassMeta, "__index");
    lua_pushstring(L, szName);
    lua_pushcclosure(L, ClassNewIndex, 1);
    lua_setfield(L, iClassMeta, "__newindex");
    if (pClass->m_Constructor.IsSet())
        SetClosureField(L, iClassMeta, "__call", pClass->m_Constructor);
    lua_pushboolean(L, 0);
    lua_setfield(L, iClassMeta, "__metatable");
    lua_setmetatable(L, iClassTable);
    SealTable(L, iClassTable);

    void** ppSlot = pClass->m_UserData.GetUserData(pVM->GetIdentifier());
    if (!ppSlot)
        ppSlot = pClass->m_UserData.AddUserData(pVM->GetIdentifier(), DestroyHandle);
    if (!ppSlot)
        return false;
    tLuaClassHandle* pHandle = new tLuaClassHandle;
    pHandle->m_pClass = pClass;
    strncpy(pHandle->m_szName, szName, sizeof(pHandle->m_szName) - 1);
    pHandle->m_Metatable.Set(L, iMetatable, pVM->GetLife());
    pHandle->m_ClassTable.Set(L, iClassTable, pVM->GetLife());
    pHandle->m_Methods.Set(L, iMethods, pVM->GetLife());
    pHandle->m_Properties.Set(L, iProperties, pVM->GetLife());
    // A handle left by a closed state is replaced.
    delete static_cast<tLuaClassHandle*>(*ppSlot);
    *ppSlot = pHandle;
    lua_settop(L, iProperties - 1);
    return true;
}

} // namespace Corvane3D
