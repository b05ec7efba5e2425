// Values crossing between Lua and native code.
#include "LuaInternal.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Engine/ArgumentChecks.h"
#include "Engine/ArgumentMap.h"
#include "Engine/Assert.h"

namespace Corvane3D {

namespace {

CArgument* CreateArgument(lua_State* L, int iIndex, uint32_t uDepth);

// Numbers become keys the way Lua prints them: integers plainly, floats with a ".0" when they
// would otherwise look like integers.
bool KeyText(lua_State* L, int iIndex, char* szBuffer, size_t uSize, const char** pszKey, size_t* pLength)
{
    if (lua_type(L, iIndex) == LUA_TSTRING)
    {
        *pszKey = lua_tolstring(L, iIndex, pLength);
        return true;
    }
    if (lua_type(L, iIndex) != LUA_TNUMBER)
        return false;
    if (lua_isinteger(L, iIndex))
        snprintf(szBuffer, uSize, "%" PRId64, int64_t(lua_tointeger(L, iIndex)));
    else
    {
        snprintf(szBuffer, uSize, "%.14g", double(lua_tonumber(L, iIndex)));
        if (!strpbrk(szBuffer, ".eni"))
            strncat(szBuffer, ".0", uSize - strlen(szBuffer) - 1);
    }
    *pszKey = szBuffer;
    *pLength = strlen(szBuffer);
    return true;
}

CArgument* CreateTable(lua_State* L, int iIndex, uint32_t uDepth)
{
    // Also what stops a table that contains itself.
    if (uDepth >= ARGUMENT_MAX_NESTING)
    {
        SetError("table nested too deeply (more than %u levels)", unsigned(ARGUMENT_MAX_NESTING));
        return nullptr;
    }
    if (!lua_checkstack(L, 4))
    {
        SetError("stack overflow");
        return nullptr;
    }
    lua_Unsigned uLength = lua_rawlen(L, iIndex);
    if (uLength > 0)
    {
        Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        for (lua_Unsigned i = 1; i <= uLength; ++i)
        {
            lua_rawgeti(L, iIndex, lua_Integer(i));
            CArgument* pElement = CreateArgument(L, -1, uDepth + 1);
            lua_pop(L, 1);
            if (!pElement)
                return nullptr;
            pArray->Append(pElement);
        }
        return pArray.Detach();
    }
    Strong<CArgumentMap> pMap = Strong<CArgumentMap>::Adopt(new CArgumentMap);
    lua_pushnil(L);
    while (lua_next(L, iIndex))
    {
        char szNumber[64];
        const char* szKey = nullptr;
        size_t uKeyLength = 0;
        // Keys without a text form (tables, functions, booleans) are skipped.
        if (KeyText(L, -2, szNumber, sizeof(szNumber), &szKey, &uKeyLength))
        {
            CArgument* pValue = CreateArgument(L, -1, uDepth + 1);
            if (!pValue)
            {
                lua_pop(L, 2);
                return nullptr;
            }
            pMap->Set(szKey, uKeyLength, pValue);
        }
        lua_pop(L, 1);
    }
    return pMap.Detach();
}

CArgument* CreateFunction(lua_State* L, int iIndex)
{
    CLuaScripting* pVM = CLuaScripting::FromState(L);
    Strong<CLuaFunction> pFunction = Strong<CLuaFunction>::Adopt(
        new CLuaFunction(pVM->GetScripting(), pVM->GetCurrentEnvironment()));
    pFunction->m_Function.Set(L, iIndex, pVM->GetLife());
    return new CArgumentFunction(pFunction.Get());
}

CArgument* CreateReference(lua_State* L, int iIndex)
{
    CLuaValueHandle* pHandle = new CLuaValueHandle;
    pHandle->m_Value.Set(L, iIndex, CLuaScripting::FromState(L)->GetLife());
    return new CArgumentLuaRef(pHandle);
}

CArgument* CreateArgument(lua_State* L, int iIndex, uint32_t uDepth)
{
    iIndex = lua_absindex(L, iIndex);
    switch (lua_type(L, iIndex))
    {
    case LUA_TNONE:
    case LUA_TNIL:
        return new CArgument(ARGUMENT_NIL);
    case LUA_TBOOLEAN:
        return new CArgumentBoolean(lua_toboolean(L, iIndex) != 0);
    case LUA_TLIGHTUSERDATA:
        return new CArgument(ARGUMENT_UNDEFINED);
    case LUA_TNUMBER:
        if (lua_isinteger(L, iIndex))
        {
            lua_Integer iValue = lua_tointeger(L, iIndex);
            if (iValue >= INT32_MIN && iValue <= INT32_MAX - 1)
                return new CArgumentInteger(int32_t(iValue));
            return new CArgumentLongInteger(int64_t(iValue));
        }
        return new CArgumentDouble(double(lua_tonumber(L, iIndex)));
    case LUA_TSTRING:
    {
        size_t uLength = 0;
        const char* szText = lua_tolstring(L, iIndex, &uLength);
        return new CArgumentString(szText, uLength);
    }
    case LUA_TTABLE:
        return CreateTable(L, iIndex, uDepth);
    case LUA_TFUNCTION:
        return CreateFunction(L, iIndex);
    case LUA_TUSERDATA:
        if (IsWrapper(L, iIndex))
        {
            CBaseObject* pObject = ToObject(L, iIndex);
            if (!pObject)
                return new CArgument(ARGUMENT_NIL);
            return Reflection::ToArgument(pObject, CLuaScripting::FromState(L)->GetScripting());
        }
        return CreateReference(L, iIndex);
    default:
        return CreateReference(L, iIndex);
    }
}

void PushBoxed(lua_State* L, CArgument* pArgument)
{
    CScripting* pScripting = CLuaScripting::FromState(L)->GetScripting();
    if (pArgument->IsMatrix4x4())
        GASSERT(pScripting->m_Global.m_pMatrix4x4Class);
    CBaseObject* pObject = Reflection::Box(pScripting, pArgument);
    if (!pObject)
    {
        lua_pushnil(L);
        return;
    }
    PushObject(L, pObject);
    pObject->Release();
}

int CallFunctionValue(lua_State* L)
{
    CBaseObject* pObject = ToObject(L, lua_upvalueindex(1));
    if (!pObject)
        return luaL_error(L, "the function no longer exists");
    CLuaScripting* pVM = CLuaScripting::FromState(L);
    return CallNative(L, pVM->GetFunctionCallback(), pObject, nullptr, 1);
}

void PushFunction(lua_State* L, CFunction* pFunction)
{
    if (!pFunction)
    {
        lua_pushnil(L);
        return;
    }
    PushObject(L, pFunction);
    if (lua_isnil(L, -1))
        return;
    lua_pushcclosure(L, CallFunctionValue, 1);
}

void PushReference(lua_State* L, CArgument* pArgument)
{
    CLuaValueHandle* pHandle = dynamic_cast<CLuaValueHandle*>(static_cast<CArgumentScriptValue*>(pArgument)->GetHandle());
    if (!pHandle || !pHandle->m_Value.BelongsTo(CLuaScripting::FromState(L)->GetLife()))
    {
        lua_pushnil(L);
        return;
    }
    pHandle->m_Value.Push(L);
}

} // namespace

bool AppendLuaValue(lua_State* L, int iIndex, CArgumentArray* pTarget, uint32_t uDepth)
{
    CArgument* pValue = CreateArgument(L, iIndex, uDepth);
    if (!pValue)
        return false;
    pTarget->Append(pValue);
    return true;
}

// The same kinds as CreateArgument, but plain values go inline into the call.
bool AddLuaArgument(lua_State* L, int iIndex, CNativeCall& call)
{
    switch (lua_type(L, iIndex))
    {
    case LUA_TNONE:
    case LUA_TNIL:
        call.AddPlain<CArgument>(uint8_t(ARGUMENT_NIL));
        return true;
    case LUA_TBOOLEAN:
        call.AddPlain<CArgumentBoolean>(lua_toboolean(L, iIndex) != 0);
        return true;
    case LUA_TNUMBER:
        if (!lua_isinteger(L, iIndex))
        {
            call.AddPlain<CArgumentDouble>(double(lua_tonumber(L, iIndex)));
            return true;
        }
        if (lua_Integer iValue = lua_tointeger(L, iIndex); iValue >= INT32_MIN && iValue <= INT32_MAX - 1)
        {
            call.AddPlain<CArgumentInteger>(int32_t(iValue));
            return true;
        }
        call.AddPlain<CArgumentLongInteger>(int64_t(lua_tointeger(L, iIndex)));
        return true;
    default:
        break;
    }
    CArgument* pValue = CreateArgument(L, iIndex, 0);
    if (!pValue)
        return false;
    call.AddValue(pValue);
    return true;
}

void PushArgument(lua_State* L, CArgument* pArgument, uint32_t uDepth)
{
    luaL_checkstack(L, 3, "too many nested values");
    if (!pArgument)
    {
        lua_pushnil(L);
        return;
    }
    switch (pArgument->GetType())
    {
    case ARGUMENT_BOOLEAN:
        lua_pushboolean(L, pArgument->ToBoolean());
        return;
    case ARGUMENT_STRING:
    case ARGUMENT_BYTES:
    {
        const CArgumentByteRun* pRun = static_cast<const CArgumentByteRun*>(pArgument);
        lua_pushlstring(L, pRun->GetData(), pRun->GetLength());
        return;
    }
    case ARGUMENT_INTEGER:
    case ARGUMENT_LONGINTEGER:
    {
        int64_t iValue = 0;
        ArgumentCheck::Number(pArgument, iValue);
        lua_pushinteger(L, lua_Integer(iValue));
        return;
    }
    case ARGUMENT_FLOAT:
    case ARGUMENT_DOUBLE:
    {
        double dValue = 0.0;
        ArgumentCheck::Number(pArgument, dValue);
        lua_pushnumber(L, lua_Number(dValue));
        return;
    }
    case ARGUMENT_OBJECT:
    case ARGUMENT_NETOBJECT:
        PushObject(L, pArgument->ToObject());
        return;
    case ARGUMENT_VECTOR2D:
    case ARGUMENT_VECTOR3D:
    case ARGUMENT_MATRIX4X4:
        PushBoxed(L, pArgument);
        return;
    case ARGUMENT_LUAREF:
        PushReference(L, pArgument);
        return;
    case ARGUMENT_FUNCTION:
        PushFunction(L, pArgument->ToFunction());
        return;
    case ARGUMENT_ARRAY:
    {
        if (uDepth >= ARGUMENT_MAX_NESTING)
            break;
        CArgumentArray* pArray = static_cast<CArgumentArray*>(pArgument);
        lua_createtable(L, int(pArray->GetCount()), 0);
        for (size_t i = 0; i < pArray->GetCount(); ++i)
        {
            PushArgument(L, pArray->Get(i), uDepth + 1);
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return;
    }
    case ARGUMENT_MAP:
    {
        if (uDepth >= ARGUMENT_MAX_NESTING)
            break;
        CArgumentMap* pMap = static_cast<CArgumentMap*>(pArgument);
        lua_createtable(L, 0, int(pMap->GetCount()));
        for (const auto& entry : pMap->GetEntries())
        {
            lua_pushlstring(L, entry.first.data(), entry.first.size());
            PushArgument(L, entry.second, uDepth + 1);
            lua_rawset(L, -3);
        }
        return;
    }
    default:
        break;
    }
    lua_pushnil(L);
}

} // namespace Corvane3D
