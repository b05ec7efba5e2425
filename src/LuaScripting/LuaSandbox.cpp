// What resource scripts may reach: the whitelisted library, copied fresh into every
// environment, with the functions that would let one resource reach another's state, block
// the main thread or end the process mended; and the call deadline's hook.
#include "LuaInternal.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Engine/Context.h"

namespace Corvane3D {

namespace {

const char* const BASE_FUNCTIONS[] = {"assert", "collectgarbage", "error", "getmetatable", "ipairs", "next", "pairs",
    "pcall", "rawequal", "rawlen", "rawget", "rawset", "select", "setmetatable", "tonumber", "tostring", "xpcall",
    "type", "_VERSION", nullptr};

struct tLibrary
{
    const char* m_szName;
    const char* const* m_pFields;
};

const char* const STRING_FIELDS[] = {"byte", "char", "dump", "find", "format", "gmatch", "gsub", "len", "lower",
    "match", "rep", "reverse", "sub", "upper", "pack", "packsize", "unpack", nullptr};
const char* const TABLE_FIELDS[] = {"concat", "insert", "pack", "unpack", "remove", "move", "sort", nullptr};
const char* const MATH_FIELDS[] = {"abs", "acos", "asin", "atan", "ceil", "cos", "deg", "exp", "tointeger", "floor",
    "fmod", "ult", "log", "max", "min", "modf", "random", "randomseed", "rad", "sin", "sqrt", "tan", "type", "pi",
    "huge", "maxinteger", "mininteger", nullptr};
const char* const OS_FIELDS[] = {"clock", "date", "difftime", "exit", "setlocale", "time", nullptr};
const char* const DEBUG_FIELDS[] = {"debug", "getuservalue", "gethook", "getinfo", "getlocal", "getregistry",
    "getmetatable", "getupvalue", "upvaluejoin", "upvalueid", "setuservalue", "sethook", "setlocal", "setmetatable",
    "setupvalue", "traceback", nullptr};
const char* const UTF8_FIELDS[] = {"char", "charpattern", "codepoint", "codes", "len", "offset", nullptr};
const char* const COROUTINE_FIELDS[] = {"create", "resume", "running", "status", "wrap", "yield", "isyieldable",
    nullptr};
const char* const IO_FIELDS[] = {"close", "flush", "input", "output", "read", "type", "write", "stdin", "stdout",
    "stderr", nullptr};

const tLibrary LIBRARIES[] = {{"string", STRING_FIELDS}, {"table", TABLE_FIELDS}, {"math", MATH_FIELDS},
    {"os", OS_FIELDS}, {"debug", DEBUG_FIELDS}, {"utf8", UTF8_FIELDS}, {"coroutine", COROUTINE_FIELDS},
    {"io", IO_FIELDS}};

// ---- the deadline ----

// Raises the timeout as a script error located at the given level (0: the running function).
[[noreturn]] void RaiseTimeout(lua_State* L, int iLevel)
{
    char szMessage[512];
    {
        CLuaScripting* pVM = CLuaScripting::FromState(L);
        CScriptEnvironment* pEnvironment = pVM->GetCurrentEnvironment();
        std::string text = pVM->GetScripting()->GetDeadline().DescribeTimeout(pEnvironment ? pEnvironment->GetName() : "");
        snprintf(szMessage, sizeof(szMessage), "%s", text.c_str());
    }
    luaL_where(L, iLevel);
    lua_pushstring(L, szMessage);
    lua_concat(L, 2);
    lua_error(L);
    abort(); // not reached: lua_error does not return
}

bool IsExpired(lua_State* L)
{
    return CLuaScripting::FromState(L)->GetScripting()->GetDeadline().IsExpired();
}

// ---- base functions ----

// The library's pcall and xpcall, except that a deadline abort passes through.
int FinishProtectedCall(lua_State* L, int iStatus, lua_KContext iExtra)
{
    if (iStatus != LUA_OK && iStatus != LUA_YIELD)
    {
        RethrowIfExpired(L);
        lua_pushboolean(L, 0);
        lua_pushvalue(L, -2);
        return 2;
    }
    return lua_gettop(L) - int(iExtra);
}

int ProtectedCall(lua_State* L)
{
    luaL_checkany(L, 1);
    lua_pushboolean(L, 1);
    lua_insert(L, 1);
    int iStatus = lua_pcallk(L, lua_gettop(L) - 2, LUA_MULTRET, 0, 0, FinishProtectedCall);
    return FinishProtectedCall(L, iStatus, 0);
}

// The deadline's abort is raised from the hook, where Lua has switched hooks off until the
// error is caught; a message handler run then could loop unchecked. It is skipped instead: the
// abort goes on unwinding anyway.
int GuardedHandler(lua_State* L)
{
    if (IsExpired(L))
        return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int ProtectedCallWithHandler(lua_State* L)
{
    int iCount = lua_gettop(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, GuardedHandler, 1);
    lua_replace(L, 2);
    lua_pushboolean(L, 1);
    lua_pushvalue(L, 1);
    lua_rotate(L, 3, 2);
    int iStatus = lua_pcallk(L, iCount - 2, LUA_MULTRET, 2, 2, FinishProtectedCall);
    return FinishProtectedCall(L, iStatus, 2);
}

// ---- finalisers ----
//
// Lua calls a finaliser with hooks switched off, in whatever code runs when the collector
// steps, and reads the function from the metatable only then; a script could arm a harmless
// one and swap it afterwards. So Lua never learns of a script's finaliser: setmetatable hides
// __gc while it marks the table, and a sentinel userdata owned by the bridge stands in. The
// sentinel sits in a weak-keyed table under the armed table and holds it as its user value,
// so it becomes garbage together with it and brings it back for one last call. Its finaliser
// calls the metatable's __gc of that moment on a thread of its own, where the deadline's hook
// works, as the resource that armed it, and keeps any error to that resource's log line.

struct tFinaliserOwner
{
    Strong<CLuaScriptEnvironment> m_pEnvironment;
};

// The sentinel's own __gc: the last one of all runs after every other finaliser has.
int ReleaseFinaliserOwner(lua_State* L)
{
    static_cast<tFinaliserOwner*>(lua_touserdata(L, 1))->m_pEnvironment.Reset();
    return 0;
}

int RunArmedFinaliser(lua_State* L)
{
    tFinaliserOwner* pOwner = static_cast<tFinaliserOwner*>(lua_touserdata(L, 1));
    CLuaScriptEnvironment* pEnvironment = pOwner ? pOwner->m_pEnvironment.Get() : nullptr;
    // A stopped resource's code never runs again.
    if (!pEnvironment || pEnvironment->IsDestroyed())
        return ReleaseFinaliserOwner(L);
    lua_getuservalue(L, 1);
    if (!lua_getmetatable(L, -1))
        return ReleaseFinaliserOwner(L);
    lua_pushliteral(L, "__gc");
    lua_rawget(L, -2);
    if (!lua_isfunction(L, -1))
        return ReleaseFinaliserOwner(L);
    CLuaScripting* pVM = CLuaScripting::FromState(L);
    lua_State* pThread = lua_newthread(L);
    lua_pushvalue(L, -2);
    lua_pushvalue(L, -5);
    lua_xmove(L, pThread, 2);
    size_t uSlots = pVM->GetCallSlotDepth();
    pVM->PushScriptEnvironment(pEnvironment);
    int iStatus = lua_resume(pThread, L, 1);
    bool bFailed = iStatus != LUA_OK && iStatus != LUA_YIELD;
    // The deadline's abort goes on unwinding the entry that overran, with the finaliser's
    // own message (it names the resource); it is logged once, there.
    bool bAborted = bFailed && IsExpired(L);
    if (bAborted)
        lua_xmove(pThread, L, 1);
    else if (bFailed)
        pVM->ReportError(pThread);
    pVM->PopScriptEnvironment();
    pVM->RestoreCallSlotDepth(uSlots);
    ReleaseFinaliserOwner(L);
    return bAborted ? lua_error(L) : 0;
}

// Pushes the sentinel for the table at iTable, armed by the running resource.
void PushFinaliserSentinel(lua_State* L, int iTable)
{
    void* pBlock = lua_newuserdata(L, sizeof(tFinaliserOwner));
    tFinaliserOwner* pOwner = new (pBlock) tFinaliserOwner();
    pOwner->m_pEnvironment =
        static_cast<CLuaScriptEnvironment*>(CLuaScripting::FromState(L)->GetCurrentEnvironment());
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaKeys::SENTINEL);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, iTable);
    lua_setuservalue(L, -2);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaKeys::FINALISERS);
    lua_pushvalue(L, iTable);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

int CallOriginalSetMetatable(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

bool IsArmed(lua_State* L, int iTable)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaKeys::FINALISERS);
    lua_pushvalue(L, iTable);
    bool bArmed = lua_rawget(L, -2) != LUA_TNIL;
    lua_pop(L, 2);
    return bArmed;
}

bool HasFinaliser(lua_State* L, int iMetatable)
{
    lua_pushliteral(L, "__gc");
    bool bHas = lua_rawget(L, iMetatable) != LUA_TNIL;
    lua_pop(L, 1);
    return bHas;
}

// The library's setmetatable, except that a script's __gc is run by the bridge (see above).
int SetMetatable(lua_State* L)
{
    lua_settop(L, 2);
    if (!lua_istable(L, 1) || !lua_istable(L, 2) || !HasFinaliser(L, 2))
        return CallOriginalSetMetatable(L);
    bool bNewSentinel = !IsArmed(L, 1);
    if (bNewSentinel)
        PushFinaliserSentinel(L, 1);
    else
        lua_pushnil(L);
    int iSentinel = lua_gettop(L);
    lua_pushliteral(L, "__gc");
    lua_rawget(L, 2);
    int iFinaliser = lua_gettop(L);
    lua_pushliteral(L, "__gc");
    lua_pushnil(L);
    lua_rawset(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    int iStatus = lua_pcall(L, 2, 1, 0);
    lua_pushliteral(L, "__gc");
    lua_pushvalue(L, iFinaliser);
    lua_rawset(L, 2);
    if (iStatus == LUA_OK)
        return 1;
    if (bNewSentinel)
    {
        // Not armed after all: the sentinel lets go of the table and leaves.
        lua_pushnil(L);
        lua_setuservalue(L, iSentinel);
        lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaKeys::FINALISERS);
        lua_pushvalue(L, 1);
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    return lua_error(L);
}

bool IsSealed(lua_State* L, int iIndex)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaKeys::SEALED);
    lua_pushvalue(L, iIndex);
    lua_rawget(L, -2);
    bool bSealed = lua_toboolean(L, -1);
    lua_pop(L, 2);
    return bSealed;
}

int RawSet(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    if (IsSealed(L, 1))
        return luaL_error(L, "table is read-only");
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 1;
}

// Stopping the collector or retuning it would change it for every resource.
int CollectGarbage(lua_State* L)
{
    const char* szOption = luaL_optstring(L, 1, "collect");
    const char* const allowed[] = {"collect", "count", "step", "isrunning"};
    bool bAllowed = false;
    for (const char* szAllowed : allowed)
        bAllowed = bAllowed || strcmp(szOption, szAllowed) == 0;
    if (!bAllowed)
        return luaL_error(L, "collectgarbage option '%s' is not available to resource scripts", szOption);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int Print(lua_State* L)
{
    int iCount = lua_gettop(L);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (int i = 1; i <= iCount; ++i)
    {
        if (i > 1)
            luaL_addchar(&buffer, '\t');
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (lua_type(L, -1) != LUA_TSTRING)
            return luaL_error(L, "'tostring' must return a string to 'print'");
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    Context::Get()->Log("%s", lua_tostring(L, -1));
    return 0;
}

// The slot where a reader's last piece is kept alive while the parser uses it.
constexpr int READER_SLOT = 5;

const char* ReadPiece(lua_State* L, void*, size_t* pSize)
{
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        *pSize = 0;
        return nullptr;
    }
    if (lua_type(L, -1) != LUA_TSTRING)
        luaL_error(L, "reader function must return a string");
    lua_replace(L, READER_SLOT);
    return lua_tolstring(L, READER_SLOT, pSize);
}

// Text only, whatever the mode says; the chunk runs in the caller's environment unless an
// environment is given.
int Load(lua_State* L)
{
    bool bEnvironmentGiven = lua_gettop(L) >= 4;
    int iStatus;
    size_t uLength = 0;
    if (lua_type(L, 1) == LUA_TSTRING)
    {
        const char* szChunk = lua_tolstring(L, 1, &uLength);
        const char* szName = luaL_optstring(L, 2, szChunk);
        iStatus = luaL_loadbufferx(L, szChunk, uLength, szName, "t");
    }
    else
    {
        const char* szName = luaL_optstring(L, 2, "=(load)");
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_settop(L, READER_SLOT);
        iStatus = lua_load(L, ReadPiece, nullptr, szName, "t");
    }
    if (iStatus != LUA_OK)
    {
        RethrowIfExpired(L);
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (bEnvironmentGiven)
        lua_pushvalue(L, 4);
    else if (CScriptEnvironment* pEnvironment = CLuaScripting::FromState(L)->GetCurrentEnvironment())
        static_cast<CLuaScriptEnvironment*>(pEnvironment)->m_Table.Push(L);
    else
        lua_newtable(L);
    if (!lua_setupvalue(L, -2, 1))
        lua_pop(L, 1);
    return 1;
}

// ---- coroutines ----

int Resume(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    RethrowIfExpired(L);
    return lua_gettop(L);
}

// A wrapped coroutine's error passes through the caller unchanged, and a deadline abort is
// raised afresh at the caller rather than wrapped.
int WrappedCall(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    if (lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0) != LUA_OK)
    {
        RethrowIfExpired(L);
        return lua_error(L);
    }
    return lua_gettop(L);
}

int Wrap(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    lua_pushcclosure(L, WrappedCall, 1);
    return 1;
}

// A call thread a script holds must never run another entry, whose frames it could inspect.
int Running(lua_State* L)
{
    CLuaScripting::FromState(L)->ForgetCallThread(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L);
}

// ---- debug ----

int Refuse(lua_State* L)
{
    return luaL_error(L, "%s is not available to resource scripts", lua_tostring(L, lua_upvalueindex(1)));
}

lua_State* GetThread(lua_State* L, int* pArgument)
{
    if (lua_isthread(L, 1))
    {
        *pArgument = 1;
        return lua_tothread(L, 1);
    }
    *pArgument = 0;
    return L;
}

// C frames hold the bridge's own values (call contexts); only Lua frames are open to scripts.
bool IsLuaLevel(lua_State* L1, int iLevel, lua_Debug* pInfo)
{
    if (!lua_getstack(L1, iLevel, pInfo))
        return false;
    lua_getinfo(L1, "S", pInfo);
    return pInfo->what[0] != 'C';
}

int GetLocal(lua_State* L)
{
    int iArgument;
    lua_State* L1 = GetThread(L, &iArgument);
    int iVariable = int(luaL_checkinteger(L, iArgument + 2));
    if (lua_isfunction(L, iArgument + 1))
    {
        lua_pushvalue(L, iArgument + 1);
        lua_pushstring(L, lua_getlocal(L, nullptr, iVariable));
        return 1;
    }
    int iLevel = int(luaL_checkinteger(L, iArgument + 1));
    lua_Debug info;
    if (!lua_getstack(L1, iLevel, &info))
        return luaL_argerror(L, iArgument + 1, "level out of range");
    if (!IsLuaLevel(L1, iLevel, &info) || (L != L1 && !lua_checkstack(L1, 1)))
    {
        lua_pushnil(L);
        return 1;
    }
    const char* szName = lua_getlocal(L1, &info, iVariable);
    if (!szName)
    {
        lua_pushnil(L);
        return 1;
    }
    lua_xmove(L1, L, 1);
    lua_pushstring(L, szName);
    lua_rotate(L, -2, 1);
    return 2;
}

int SetLocal(lua_State* L)
{
    int iArgument;
    lua_State* L1 = GetThread(L, &iArgument);
    int iLevel = int(luaL_checkinteger(L, iArgument + 1));
    int iVariable = int(luaL_checkinteger(L, iArgument + 2));
    lua_Debug info;
    if (!lua_getstack(L1, iLevel, &info))
        return luaL_argerror(L, iArgument + 1, "level out of range");
    luaL_checkany(L, iArgument + 3);
    lua_settop(L, iArgument + 3);
    if (!IsLuaLevel(L1, iLevel, &info) || (L != L1 && !lua_checkstack(L1, 1)))
    {
        lua_pushnil(L);
        return 1;
    }
    lua_xmove(L, L1, 1);
    const char* szName = lua_setlocal(L1, &info, iVariable);
    if (!szName)
        lua_pop(L1, 1);
    lua_pushstring(L, szName);
    return 1;
}

// Upvalues of C functions are the bridge's (call targets, originals of mended functions).
int UpvalueOfLuaFunction(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    if (lua_iscfunction(L, 1))
        return 0;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int UpvalueId(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    luaL_argcheck(L, !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Other types' metatables are shared by every resource; tables keep their protection.
int DebugSetMetatable(lua_State* L)
{
    luaL_argcheck(L, lua_type(L, 1) == LUA_TTABLE, 1, "only tables' metatables can be set by resource scripts");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int GetHook(lua_State* L)
{
    return 0;
}

// ---- io and os ----

int DefaultFile(lua_State* L)
{
    const char* szName = lua_tostring(L, lua_upvalueindex(2));
    if (lua_type(L, 1) == LUA_TSTRING)
        return luaL_error(L, "%s: opening files by name is not allowed in resource scripts", szName);
    if (!lua_isnoneornil(L, 1))
        return luaL_error(L, "%s: the default files are shared by every resource and cannot be changed", szName);
    lua_settop(L, 0);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, 1);
    return 1;
}

int RefuseStandardInput(lua_State* L)
{
    return luaL_error(L, "%s: reading standard input is not allowed (the server console owns it)",
        lua_tostring(L, lua_upvalueindex(1)));
}

// File methods read and lines, refused on standard input.
int FileMethod(lua_State* L)
{
    luaL_Stream* pFile = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    if (pFile->f == stdin)
        return luaL_error(L, "%s: reading standard input is not allowed (the server console owns it)",
            lua_tostring(L, lua_upvalueindex(2)));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int Exit(lua_State* L)
{
    CLuaScripting::FromState(L)->RequestShutdown();
    return 0;
}

// The locale is the process's: a script changing it would change how the whole server writes
// numbers. Queries are answered; changes are declined the way the library declines them.
int SetLocale(lua_State* L)
{
    if (!lua_isnoneornil(L, 1))
    {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// ---- building the templates ----

// Replaces t[name] (t on top) with a closure over the old value and extra text upvalues.
void Mend(lua_State* L, const char* szField, lua_CFunction fn, const char* szLabel = nullptr)
{
    lua_getfield(L, -1, szField);
    int iUpvalues = 1;
    if (szLabel)
    {
        lua_pushstring(L, szLabel);
        ++iUpvalues;
    }
    lua_pushcclosure(L, fn, iUpvalues);
    lua_setfield(L, -2, szField);
}

void Replace(lua_State* L, const char* szField, lua_CFunction fn)
{
    lua_pushcfunction(L, fn);
    lua_setfield(L, -2, szField);
}

void ReplaceRefused(lua_State* L, const char* szField, const char* szLabel, lua_CFunction fn = Refuse)
{
    lua_pushstring(L, szLabel);
    lua_pushcclosure(L, fn, 1);
    lua_setfield(L, -2, szField);
}

// Copies the named fields of the global table szSource (null: the globals) into a new table.
void CopyNamed(lua_State* L, const char* szSource, const char* const* pFields)
{
    if (szSource)
        lua_getglobal(L, szSource);
    else
        lua_pushglobaltable(L);
    lua_newtable(L);
    for (const char* const* pField = pFields; *pField; ++pField)
    {
        lua_getfield(L, -2, *pField);
        lua_setfield(L, -2, *pField);
    }
    lua_remove(L, -2);
}

void MendBase(lua_State* L)
{
    Replace(L, "pcall", ProtectedCall);
    Replace(L, "xpcall", ProtectedCallWithHandler);
    Replace(L, "rawset", RawSet);
    Mend(L, "setmetatable", SetMetatable);
    Mend(L, "collectgarbage", CollectGarbage);
    Replace(L, "load", Load);
    lua_getglobal(L, "tostring");
    lua_pushcclosure(L, Print, 1);
    lua_setfield(L, -2, "print");
}

void MendLibrary(lua_State* L, const char* szLibrary)
{
    if (strcmp(szLibrary, "coroutine") == 0)
    {
        Mend(L, "resume", Resume);
        Mend(L, "wrap", Wrap);
        Mend(L, "running", Running);
    }
    else if (strcmp(szLibrary, "debug") == 0)
    {
        ReplaceRefused(L, "debug", "debug.debug", RefuseStandardInput);
        ReplaceRefused(L, "getregistry", "debug.getregistry");
        ReplaceRefused(L, "setuservalue", "debug.setuservalue");
        ReplaceRefused(L, "sethook", "debug.sethook (the server's call deadline owns the hook)");
        Replace(L, "gethook", GetHook);
        lua_getglobal(L, "getmetatable");
        lua_setfield(L, -2, "getmetatable");
        lua_getglobal(L, "setmetatable");
        lua_pushcclosure(L, SetMetatable, 1);
        lua_pushcclosure(L, DebugSetMetatable, 1);
        lua_setfield(L, -2, "setmetatable");
        Mend(L, "getupvalue", UpvalueOfLuaFunction);
        Mend(L, "setupvalue", UpvalueOfLuaFunction);
        Mend(L, "upvalueid", UpvalueId);
        Replace(L, "getlocal", GetLocal);
        Replace(L, "setlocal", SetLocal);
    }
    else if (strcmp(szLibrary, "io") == 0)
    {
        Mend(L, "input", DefaultFile, "io.input");
        Mend(L, "output", DefaultFile, "io.output");
        ReplaceRefused(L, "read", "io.read", RefuseStandardInput);
    }
    else if (strcmp(szLibrary, "os") == 0)
    {
        Replace(L, "exit", Exit);
        Mend(L, "setlocale", SetLocale);
    }
}

int ReadOnly(lua_State* L)
{
    return luaL_error(L, "table is read-only");
}

// An empty, sealed table reading through to the value on top, which it replaces.
void MakeReadOnlyView(lua_State* L)
{
    int iTarget = lua_gettop(L);
    lua_newtable(L);
    lua_createtable(L, 0, 3);
    lua_pushvalue(L, iTarget);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, ReadOnly);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    SealTable(L, -1);
    lua_replace(L, iTarget);
}

// Strings and files share one metatable each across every resource.
void SealSharedMetatables(lua_State* L)
{
    lua_pushliteral(L, "");
    lua_getmetatable(L, -1);
    lua_getglobal(L, "string");
    MakeReadOnlyView(L);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, -1);
    MakeReadOnlyView(L);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 2);

    luaL_getmetatable(L, LUA_FILEHANDLE);
    Mend(L, "read", FileMethod, "file:read");
    Mend(L, "lines", FileMethod, "file:lines");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
}

} // namespace

void SealTable(lua_State* L, int iIndex)
{
    iIndex = lua_absindex(L, iIndex);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaKeys::SEALED);
    lua_pushvalue(L, iIndex);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void RethrowIfExpired(lua_State* L)
{
    if (IsExpired(L))
        RaiseTimeout(L, 1);
}

void LuaHook(lua_State* L, lua_Debug* pDebug)
{
    if (pDebug->event == LUA_HOOKCOUNT && IsExpired(L))
        RaiseTimeout(L, 0);
}

void PrepareSandbox(lua_State* L)
{
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, RunArmedFinaliser);
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_rawsetp(L, LUA_REGISTRYINDEX, &LuaKeys::SENTINEL);
    SealSharedMetatables(L);
    lua_newtable(L);
    CopyNamed(L, nullptr, BASE_FUNCTIONS);
    MendBase(L);
    lua_setfield(L, -2, "_G");
    for (const tLibrary& library : LIBRARIES)
    {
        CopyNamed(L, library.m_szName, library.m_pFields);
        MendLibrary(L, library.m_szName);
        lua_setfield(L, -2, library.m_szName);
    }
    lua_rawsetp(L, LUA_REGISTRYINDEX, &LuaKeys::TEMPLATES);
}

void FillEnvironment(lua_State* L)
{
    int iEnvironment = lua_gettop(L);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaKeys::TEMPLATES);
    int iTemplates = lua_gettop(L);
    lua_getfield(L, iTemplates, "_G");
    lua_pushnil(L);
    while (lua_next(L, -2))
    {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, iEnvironment);
    }
    lua_pop(L, 1);
    for (const tLibrary& library : LIBRARIES)
    {
        lua_getfield(L, iTemplates, library.m_szName);
        lua_newtable(L);
        lua_pushnil(L);
        while (lua_next(L, -3))
        {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -4);
        }
        lua_setfield(L, iEnvironment, library.m_szName);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_pushvalue(L, iEnvironment);
    lua_setfield(L, iEnvironment, "_G");
}

} // namespace Corvane3D
