// Handles the Lua bridge keeps in the registry: strong references to Lua values, held
// functions, Lua values carried as arguments, class handles and object wrappers.
#pragma once

#include <memory>

#include "Engine/ArgumentKinds.h"
#include "Engine/Object.h"
#include "Engine/Scripting.h"
#include "LuaScripting/LuaScripting.h"

namespace Corvane3D {

class CLuaScriptEnvironment;

// One value kept alive in the registry. Empty (-1) until set; let go when reset or destroyed,
// unless the state is already closed.
class CLuaStrongReference
{
public:
    CLuaStrongReference() = default;
    ~CLuaStrongReference() { Reset(); }
    CLuaStrongReference(const CLuaStrongReference&) = delete;
    CLuaStrongReference& operator=(const CLuaStrongReference&) = delete;

    // References the value at index (replacing any previous one). Allocates in the registry:
    // call it where Lua errors are caught.
    void Set(lua_State* L, int iIndex, const std::shared_ptr<tLuaLife>& pLife);
    // Pushes the value, or nil when empty or the state is gone.
    void Push(lua_State* L) const;
    void Reset();
    bool IsSet() const { return m_iRef >= 0 && m_pLife && m_pLife->m_pState; }
    bool BelongsTo(const std::shared_ptr<tLuaLife>& pLife) const { return m_pLife == pLife; }
    // The state, or null when empty or closed.
    lua_State* GetState() const { return IsSet() ? m_pLife->m_pState : nullptr; }
    const std::shared_ptr<tLuaLife>& GetLife() const { return m_pLife; }

private:
    int m_iRef = -1;
    std::shared_ptr<tLuaLife> m_pLife;
};

// A class as Lua sees it: the metatable of its instances and the read-only class table that
// scripts name. Stored in the class's user-data slot under the Lua identifier.
struct tLuaClassHandle
{
    ReflectedClass* m_pClass = nullptr;
    CLuaStrongReference m_Metatable;
    CLuaStrongReference m_ClassTable;
    // Method table (reached through the class table) and name -> property map, kept so that a
    // derived class starts from its parent's.
    CLuaStrongReference m_Methods;
    CLuaStrongReference m_Properties;
    char m_szName[64] = {};
};

// An object's Lua side: the wrappers pointing at it. Attached to the object; lives until the
// object is gone and no wrapper points here any more.
class CScriptReference : public IScriptReference
{
public:
    CScriptReference(CBaseObject* pObject, const std::shared_ptr<tLuaLife>& pLife) : m_pObject(pObject), m_pLife(pLife) {}
    void OnObjectDestroyed(CBaseObject* pObject) override;

    CBaseObject* m_pObject;
    std::shared_ptr<tLuaLife> m_pLife;
    // Wrappers not yet finalised that point here (a dropped one may await its finaliser while
    // a new one exists).
    int m_iWrappers = 0;
};

// A Lua function held by native code; runs in the environment it was received in.
class CLuaFunction : public CFunction
{
public:
    CLuaFunction(CScripting* pScripting, CScriptEnvironment* pEnvironment) : CFunction(pScripting, pEnvironment) {}

    CLuaStrongReference m_Function;

protected:
    bool Invoke(CArgumentArray* pArguments, CReturnValue* pReturnValue) override;
};

// Any other Lua value carried as an argument (threads, foreign userdata).
class CLuaValueHandle : public IScriptValueHandle
{
public:
    IScriptValueHandle* Duplicate() const override;

    CLuaStrongReference m_Value;
};

} // namespace Corvane3D
