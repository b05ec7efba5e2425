// One resource's scope in the shared Lua state: a table installed as _ENV of its chunks.
#pragma once

#include <cstdint>

#include "Engine/Object.h"
#include "Engine/Scripting.h"
#include "LuaScripting/LuaReference.h"

namespace Corvane3D {

class CLuaScriptEnvironment : public CBaseObject, public CScriptEnvironment
{
public:
    explicit CLuaScriptEnvironment(CLuaScripting* pVM) : CScriptEnvironment(pVM), m_pLua(pVM) {}

    // Drops the table; the object itself goes when no call into it is running.
    void Destroy() override;
    // Compiles the stream as a text chunk named szFileName and runs it here.
    bool DoFile(Stream* pStream, const char* szFileName) override;

    CLuaScripting* GetLua() const { return m_pLua; }

    CLuaStrongReference m_Table;
    // The number its memory is charged under (see CLuaScripting::Allocate).
    uint32_t m_uMemoryOwner = 0;

private:
    CLuaScripting* m_pLua;
};

} // namespace Corvane3D
