// Registry references, held Lua functions and Lua values carried as arguments.
#include "LuaInternal.h"

#include "Engine/Assert.h"
#include "Engine/Context.h"

namespace Corvane3D {

namespace {

// Registry bookkeeping outside protected calls must not hit the memory limit.
class CUnlimitedSection
{
public:
    explicit CUnlimitedSection(lua_State* L) : m_pVM(CLuaScripting::FromState(L)) { m_pVM->BeginUnlimited(); }
    ~CUnlimitedSection() { m_pVM->EndUnlimited(); }

private:
    CLuaScripting* m_pVM;
};

} // namespace

// ---- strong references ----

void CLuaStrongReference::Set(lua_State* L, int iIndex, const std::shared_ptr<tLuaLife>& pLife)
{
    Reset();
    CUnlimitedSection unlimited(L);
    lua_pushvalue(L, iIndex);
    m_iRef = luaL_ref(L, LUA_REGISTRYINDEX);
    m_pLife = pLife;
}

void CLuaStrongReference::Push(lua_State* L) const
{
    if (!IsSet())
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_iRef);
}

void CLuaStrongReference::Reset()
{
    if (IsSet())
    {
        lua_State* L = m_pLife->m_pState;
        CUnlimitedSection unlimited(L);
        luaL_unref(L, LUA_REGISTRYINDEX, m_iRef);
    }
    m_iRef = -1;
    m_pLife.reset();
}

IScriptValueHandle* CLuaValueHandle::Duplicate() const
{
    CLuaValueHandle* pCopy = new CLuaValueHandle;
    if (lua_State* L = m_Value.GetState())
    {
        m_Value.Push(L);
        pCopy->m_Value.Set(L, -1, m_Value.GetLife());
        lua_pop(L, 1);
    }
    return pCopy;
}

// ---- object references ----

void CScriptReference::OnObjectDestroyed(CBaseObject* pObject)
{
    m_pObject = nullptr;
    lua_State* L = m_pLife ? m_pLife->m_pState : nullptr;
    if (L && m_iWrappers > 0)
    {
        // The live wrapper (if any) must stop pointing here; one awaiting its finaliser keeps
        // this reference until it has run.
        lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaKeys::WRAPPERS);
        lua_rawgetp(L, -1, this);
        if (lua_type(L, -1) == LUA_TUSERDATA)
        {
            CScriptReference** ppReference = static_cast<CScriptReference**>(lua_touserdata(L, -1));
            if (*ppReference == this)
            {
                *ppReference = nullptr;
                --m_iWrappers;
            }
            lua_pushnil(L);
            lua_rawsetp(L, -3, this);
        }
        lua_pop(L, 2);
    }
    if (m_iWrappers == 0)
        delete this;
}

// ---- held functions ----

namespace {

struct tInvokeContext
{
    CLuaFunction* m_pFunction;
    CArgumentArray* m_pArguments;
    CReturnValue* m_pReturnValue;
};

// Runs on the call thread inside the protected call, so a memory error while pushing the
// arguments is an ordinary script error. Holds nothing that needs destroying.
int InvokeTrampoline(lua_State* L)
{
    CLuaScripting* pVM = CLuaScripting::FromState(L);
    tInvokeContext* pContext = static_cast<tInvokeContext*>(lua_touserdata(L, 1));
    if (!pContext || pContext != pVM->m_pPendingEntry)
        return 0;
    pVM->m_pPendingEntry = nullptr;
    lua_settop(L, 0);
    int iCount = pContext->m_pArguments ? int(pContext->m_pArguments->GetCount()) : 0;
    luaL_checkstack(L, iCount + 1, "too many arguments");
    pContext->m_pFunction->m_Function.Push(L);
    for (int i = 0; i < iCount; ++i)
        PushArgument(L, pContext->m_pArguments->Get(size_t(i)));
    lua_call(L, iCount, pContext->m_pReturnValue ? 1 : 0);
    if (pContext->m_pReturnValue && !AppendLuaValue(L, -1, pContext->m_pReturnValue))
        return luaL_error(L, "%s", GetLastErrorText());
    return 0;
}

} // namespace

bool CLuaFunction::Invoke(CArgumentArray* pArguments, CReturnValue* pReturnValue)
{
    CLuaScriptEnvironment* pEnvironment = static_cast<CLuaScriptEnvironment*>(GetEnvironment());
    Strong<CLuaScriptEnvironment> pKeepAlive(pEnvironment);
    CLuaScripting* pVM = pEnvironment->GetLua();
    if (!m_Function.IsSet())
        return false;
    lua_State* L = pVM->AcquireCallThread();
    if (!L)
    {
        Context::Get()->LogError("SCRIPT ERROR: %s", "script calls nested too deeply");
        return false;
    }
    tInvokeContext context{this, pArguments, pReturnValue};
    pVM->m_pPendingEntry = &context;
    lua_pushcfunction(L, InvokeTrampoline);
    lua_pushlightuserdata(L, &context);
    size_t uSlots = pVM->GetCallSlotDepth();
    int iStatus = lua_pcall(L, 1, 0, 0);
    pVM->RestoreCallSlotDepth(uSlots);
    pVM->m_pPendingEntry = nullptr;
    if (iStatus != LUA_OK)
        pVM->ReportError(L);
    pVM->ReleaseCallThread();
    return iStatus == LUA_OK;
}

} // namespace Corvane3D
