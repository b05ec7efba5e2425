// The Lua bridge's state: creation, protected runs, call threads, class definition, garbage
// collection and environments.
#include "LuaScripting/LuaScripting.h"

#include <cstdlib>
#include <cstring>

#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "LuaInternal.h"

namespace Corvane3D {

namespace LuaKeys {
const char WRAPPERS = 0;
const char SEALED = 0;
const char TEMPLATES = 0;
const char HOOKS = 0;
const char THREADS = 0;
const char CLASS = 0;
const char BASE = 0;
const char FINALISERS = 0;
const char SENTINEL = 0;
} // namespace LuaKeys

namespace {

// A registry table under a light-userdata key, optionally weak.
void NewRegistryTable(lua_State* L, const char* pKey, const char* szMode)
{
    lua_newtable(L);
    if (szMode)
    {
        lua_createtable(L, 0, 1);
        lua_pushstring(L, szMode);
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
    }
    lua_rawsetp(L, LUA_REGISTRYINDEX, pKey);
}

void RemoveFields(lua_State* L, const char* szTable, std::initializer_list<const char*> names)
{
    if (szTable)
        lua_getglobal(L, szTable);
    else
        lua_pushglobaltable(L);
    for (const char* szName : names)
    {
        lua_pushnil(L);
        lua_setfield(L, -2, szName);
    }
    lua_pop(L, 1);
}

int SetUpState(lua_State* L)
{
    luaL_requiref(L, "_G", luaopen_base, 1);
    lua_pop(L, 1);
    RemoveFields(L, nullptr, {"dofile", "loadfile", "load", "print"});
    const luaL_Reg libraries[] = {{LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
        {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_MATHLIBNAME, luaopen_math}, {LUA_COLIBNAME, luaopen_coroutine},
        {LUA_DBLIBNAME, luaopen_debug}, {LUA_OSLIBNAME, luaopen_os}, {LUA_IOLIBNAME, luaopen_io}};
    for (const luaL_Reg& library : libraries)
    {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    RemoveFields(L, LUA_OSLIBNAME, {"execute", "getenv", "remove", "rename", "tmpname"});
    RemoveFields(L, LUA_IOLIBNAME, {"lines", "open", "popen", "tmpfile"});
    InstallGuardedPatterns(L);

    NewRegistryTable(L, &LuaKeys::WRAPPERS, "v");
    NewRegistryTable(L, &LuaKeys::SEALED, "k");
    NewRegistryTable(L, &LuaKeys::HOOKS, "k");
    NewRegistryTable(L, &LuaKeys::THREADS, nullptr);
    NewRegistryTable(L, &LuaKeys::FINALISERS, "k");
    PrepareSandbox(L);
    return 0;
}

int CollectAll(lua_State* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

int NewCallThread(lua_State* L)
{
    lua_State** ppThread = static_cast<lua_State**>(lua_touserdata(L, 1));
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaKeys::THREADS);
    lua_State* pThread = lua_newthread(L);
    lua_rawsetp(L, -2, pThread);
    *ppThread = pThread;
    return 0;
}

struct tDefineContext
{
    CLuaScripting* m_pVM;
    ReflectedClass* m_pClass;
    bool m_bResult;
};

int DefineOne(lua_State* L)
{
    tDefineContext* pContext = static_cast<tDefineContext*>(lua_touserdata(L, 1));
    pContext->m_bResult = DefineLuaClass(L, pContext->m_pVM, pContext->m_pClass);
    return 0;
}

struct tEnvironmentContext
{
    CLuaScripting* m_pVM;
    CLuaScriptEnvironment* m_pEnvironment;
};

int BuildEnvironment(lua_State* L)
{
    tEnvironmentContext* pContext = static_cast<tEnvironmentContext*>(lua_touserdata(L, 1));
    CScripting* pScripting = pContext->m_pVM->GetScripting();
    lua_newtable(L);
    FillEnvironment(L);
    for (const CDefineHandlers::tDefine& define : pScripting->GetDefines())
    {
        lua_Integer iValue = define.m_bUnsigned ? lua_Integer(define.GetUnsigned()) : lua_Integer(define.GetSigned());
        lua_pushinteger(L, iValue);
        lua_setfield(L, -2, define.m_Name.c_str());
    }
    PublishNamespace(L, &pScripting->m_Global, true);
    pContext->m_pEnvironment->m_Table.Set(L, -1, pContext->m_pVM->GetLife());
    return 0;
}

} // namespace

CLuaScripting::CLuaScripting(CScripting* pScripting) : CScriptingVM(pScripting, "Lua")
{
}

CLuaScripting::~CLuaScripting()
{
    if (!m_pState)
        return;
    lua_State* L = m_pState;
    // Handles that outlive the state stop touching it from here on; finalisers still run.
    m_pLife->m_pState = nullptr;
    {
        CScriptEntry entry(GetScripting()->GetDeadline());
        lua_close(L);
    }
    m_pState = nullptr;
}

bool CLuaScripting::Initialise()
{
    m_pState = lua_newstate(Allocate, this);
    if (!m_pState)
    {
        Context::Get()->LogError("Unable to create the Lua state");
        return false;
    }
    *static_cast<CLuaScripting**>(lua_getextraspace(m_pState)) = this;
    lua_atpanic(m_pState, Panic);
    m_pLife->m_pState = m_pState;
    // Threads inherit the hook of the thread that creates them, so coroutines are covered too.
    lua_sethook(m_pState, LuaHook, LUA_MASKCOUNT, HOOK_INSTRUCTIONS);
    if (!RunProtected(SetUpState, this) || !RunProtected(CollectAll, nullptr))
    {
        Context::Get()->LogError("Unable to set up the Lua state");
        return false;
    }
    return true;
}

CLuaScripting* CLuaScripting::FromState(lua_State* L)
{
    return *static_cast<CLuaScripting**>(lua_getextraspace(L));
}

// Every block carries a header naming the environment it is charged to: the one whose code
// ran when it was allocated. A block keeps its owner when it grows and is credited back to it
// when freed, whichever resource's code runs then.
namespace {

struct alignas(16) tBlockHeader
{
    uint32_t m_uOwner;
};

tBlockHeader* HeaderOf(void* pBlock)
{
    return static_cast<tBlockHeader*>(pBlock) - 1;
}

} // namespace

void* CLuaScripting::Allocate(void* pUserData, void* pBlock, size_t uOldSize, size_t uNewSize)
{
    CLuaScripting* pVM = static_cast<CLuaScripting*>(pUserData);
    size_t uOld = pBlock ? uOldSize : 0;
    uint32_t uOwner = 0;
    if (pBlock)
        uOwner = HeaderOf(pBlock)->m_uOwner;
    else if (CScriptEnvironment* pEnvironment = pVM->GetCurrentEnvironment())
        uOwner = static_cast<CLuaScriptEnvironment*>(pEnvironment)->m_uMemoryOwner;
    size_t& uOwnerUsed = pVM->m_ResourceMemoryUsed[uOwner];
    if (uNewSize == 0)
    {
        if (pBlock)
            free(HeaderOf(pBlock));
        pVM->m_uMemoryUsed -= uOld;
        uOwnerUsed -= uOld;
        return nullptr;
    }
    if (uNewSize > uOld && pVM->m_iUnlimited == 0)
    {
        size_t uGrowth = uNewSize - uOld;
        if (pVM->m_uMemoryLimit != 0 && pVM->m_uMemoryUsed + uGrowth > pVM->m_uMemoryLimit)
            return nullptr;
        if (uOwner != 0 && pVM->m_uResourceMemoryLimit != 0 && uOwnerUsed + uGrowth > pVM->m_uResourceMemoryLimit)
            return nullptr;
    }
    if (uNewSize > SIZE_MAX - sizeof(tBlockHeader))
        return nullptr;
    void* pResult = realloc(pBlock ? HeaderOf(pBlock) : nullptr, sizeof(tBlockHeader) + uNewSize);
    if (!pResult)
        return nullptr;
    tBlockHeader* pHeader = static_cast<tBlockHeader*>(pResult);
    pHeader->m_uOwner = uOwner;
    pVM->m_uMemoryUsed = pVM->m_uMemoryUsed - uOld + uNewSize;
    uOwnerUsed = uOwnerUsed - uOld + uNewSize;
    return pHeader + 1;
}

size_t CLuaScripting::GetResourceMemoryUsed(const CScriptEnvironment* pEnvironment) const
{
    uint32_t uOwner = pEnvironment ? static_cast<const CLuaScriptEnvironment*>(pEnvironment)->m_uMemoryOwner : 0;
    return uOwner < m_ResourceMemoryUsed.size() ? m_ResourceMemoryUsed[uOwner] : 0;
}

// Every call into Lua that can fail is protected; reaching this is a bridge fault.
int CLuaScripting::Panic(lua_State* L)
{
    const char* szMessage = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "?";
    if (Context* pContext = Context::Get())
        pContext->LogMessage(LOGTYPE_CRITICAL, "Unprotected error in the Lua state: %s", szMessage);
    return 0;
}

namespace {

struct tProtectedCall
{
    int (*m_Function)(lua_State*);
    void* m_pContext;
};

// A script that finds this on a stack (a finaliser running during the call) and calls it gets
// nothing: only the call it was pushed for is served.
int ProtectedTrampoline(lua_State* L)
{
    CLuaScripting* pVM = CLuaScripting::FromState(L);
    tProtectedCall* pCall = static_cast<tProtectedCall*>(lua_touserdata(L, 1));
    if (!pCall || pCall != pVM->m_pPendingEntry)
        return 0;
    pVM->m_pPendingEntry = nullptr;
    lua_settop(L, 0);
    lua_pushlightuserdata(L, pCall->m_pContext);
    return pCall->m_Function(L);
}

} // namespace

bool CLuaScripting::RunProtected(int (*fn)(lua_State*), void* pContext)
{
    lua_State* L = m_pState;
    int iTop = lua_gettop(L);
    CScriptEntry entry(GetScripting()->GetDeadline());
    tProtectedCall call{fn, pContext};
    void* pOuterPending = m_pPendingEntry;
    m_pPendingEntry = &call;
    lua_pushcfunction(L, ProtectedTrampoline);
    lua_pushlightuserdata(L, &call);
    size_t uSlots = m_uCallSlotDepth;
    int iStatus = lua_pcall(L, 1, 0, 0);
    m_uCallSlotDepth = uSlots;
    m_pPendingEntry = pOuterPending;
    if (iStatus != LUA_OK)
        ReportError(L);
    lua_settop(L, iTop);
    return iStatus == LUA_OK;
}

void CLuaScripting::ReportError(lua_State* L)
{
    const char* szMessage = nullptr;
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
        szMessage = lua_tostring(L, -1);
    char szBuffer[96];
    if (!szMessage)
    {
        snprintf(szBuffer, sizeof(szBuffer), "(error object is a %s value)", luaL_typename(L, -1));
        szMessage = szBuffer;
    }
    CScriptDeadline& deadline = GetScripting()->GetDeadline();
    bool bNestedAbort = deadline.IsExpired() && deadline.GetDepth() > 1;
    if (!bNestedAbort && Context::Get())
        Context::Get()->LogError("SCRIPT ERROR: %s", szMessage);
    lua_pop(L, 1);
}

lua_State* CLuaScripting::AcquireCallThread()
{
    if (m_iCallDepth >= MAX_CALL_DEPTH)
        return nullptr;
    size_t uDepth = size_t(m_iCallDepth);
    if (m_CallThreads.size() <= uDepth)
        m_CallThreads.resize(uDepth + 1, nullptr);
    if (!m_CallThreads[uDepth])
        RunProtected(NewCallThread, &m_CallThreads[uDepth]);
    lua_State* pThread = m_CallThreads[uDepth];
    if (pThread)
        ++m_iCallDepth;
    return pThread;
}

void CLuaScripting::ReleaseCallThread()
{
    GASSERT(m_iCallDepth > 0);
    if (m_iCallDepth <= 0)
        return;
    --m_iCallDepth;
    if (lua_State* pThread = m_CallThreads[size_t(m_iCallDepth)])
        lua_settop(pThread, 0);
}

void CLuaScripting::ForgetCallThread(lua_State* L)
{
    for (lua_State*& pThread : m_CallThreads)
    {
        if (pThread != L)
            continue;
        pThread = nullptr;
        // The entry still runs on it; the script's own reference keeps it alive from here.
        lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaKeys::THREADS);
        lua_pushnil(L);
        lua_rawsetp(L, -2, L);
        lua_pop(L, 1);
    }
}

CLuaScripting::tCallSlot* CLuaScripting::AcquireCallSlot()
{
    if (m_uCallSlotDepth == m_CallSlots.size())
        m_CallSlots.push_back(std::make_unique<tCallSlot>());
    return m_CallSlots[m_uCallSlotDepth++].get();
}

void CLuaScripting::ReleaseCallSlot()
{
    GASSERT(m_uCallSlotDepth > 0);
    if (m_uCallSlotDepth > 0)
        --m_uCallSlotDepth;
}

namespace {

// Parents come before children in walk order: a namespace's classes, then its children.
bool DefineNamespaceClasses(CLuaScripting* pVM, ReflectedNamespace* pNamespace)
{
    for (ReflectedClass* pClass : pNamespace->m_Classes)
    {
        void** ppSlot = pClass->m_UserData.GetUserData(pVM->GetIdentifier());
        tLuaClassHandle* pHandle = ppSlot ? static_cast<tLuaClassHandle*>(*ppSlot) : nullptr;
        if (pHandle && pHandle->m_Metatable.BelongsTo(pVM->GetLife()))
            continue;
        tDefineContext context{pVM, pClass, false};
        if (!pVM->RunProtected(DefineOne, &context) || !context.m_bResult)
            return false;
    }
    for (ReflectedNamespace* pChild : pNamespace->m_Namespaces)
    {
        if (!DefineNamespaceClasses(pVM, pChild))
            return false;
    }
    return true;
}

} // namespace

bool CLuaScripting::DefineClasses()
{
    return DefineNamespaceClasses(this, &GetScripting()->m_Global);
}

void CLuaScripting::CollectGarbage()
{
    RunProtected(CollectAll, nullptr);
}

CScriptEnvironment* CLuaScripting::CreateEnvironment(const char* szName)
{
    CLuaScriptEnvironment* pEnvironment = new CLuaScriptEnvironment(this);
    pEnvironment->SetName(szName);
    // Owner numbers are not reused: blocks of a stopped resource may be freed much later.
    pEnvironment->m_uMemoryOwner = uint32_t(m_ResourceMemoryUsed.size());
    m_ResourceMemoryUsed.push_back(0);
    tEnvironmentContext context{this, pEnvironment};
    if (!RunProtected(BuildEnvironment, &context) || !pEnvironment->m_Table.IsSet())
    {
        pEnvironment->Destroy();
        return nullptr;
    }
    return pEnvironment;
}

void CLuaScripting::RequestShutdown()
{
    if (!m_ShutdownRequest)
    {
        Context::Get()->Log("A script asked for shutdown (os.exit), but nothing handles the request");
        return;
    }
    m_ShutdownRequest();
}

CScriptingVM* CreateLuaScripting(CScripting* pScripting)
{
    CLuaScripting* pVM = new CLuaScripting(pScripting);
    if (!pVM->Initialise())
    {
        delete pVM;
        return nullptr;
    }
    return pVM;
}

} // namespace Corvane3D
