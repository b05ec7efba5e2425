// Running a resource's chunks in its environment table.
#include "LuaInternal.h"

#include <string>

#include "Engine/Context.h"
#include "Engine/Stream.h"

namespace Corvane3D {

namespace {

struct tStreamReader
{
    Stream* m_pStream;
    char m_Buffer[512];
};

const char* ReadBlock(lua_State* L, void* pData, size_t* pSize)
{
    tStreamReader* pReader = static_cast<tStreamReader*>(pData);
    *pSize = pReader->m_pStream->Read(pReader->m_Buffer, sizeof(pReader->m_Buffer));
    return *pSize > 0 ? pReader->m_Buffer : nullptr;
}

} // namespace

void CLuaScriptEnvironment::Destroy()
{
    if (IsDestroyed())
        return;
    MarkDestroyed();
    m_Table.Reset();
    Release();
}

bool CLuaScriptEnvironment::DoFile(Stream* pStream, const char* szFileName)
{
    if (IsDestroyed() || !m_Table.IsSet() || !pStream)
        return false;
    Strong<CLuaScriptEnvironment> pKeepAlive(this);
    CEnvironmentScope scope(this);
    CScriptEntry entry(m_pLua->GetScripting()->GetDeadline());
    lua_State* L = m_pLua->AcquireCallThread();
    if (!L)
    {
        Context::Get()->LogError("SCRIPT ERROR: %s", "script calls nested too deeply");
        return false;
    }
    // "@" makes Lua name the file as it is in messages ("file.lua:3: ...").
    std::string chunkName = std::string("@") + (szFileName ? szFileName : "?");
    tStreamReader reader{pStream, {}};
    size_t uSlots = m_pLua->GetCallSlotDepth();
    int iStatus = lua_load(L, ReadBlock, &reader, chunkName.c_str(), "t");
    if (iStatus == LUA_OK)
    {
        m_Table.Push(L);
        if (!lua_setupvalue(L, -2, 1))
            lua_pop(L, 1);
        iStatus = lua_pcall(L, 0, 0, 0);
    }
    m_pLua->RestoreCallSlotDepth(uSlots);
    if (iStatus != LUA_OK)
        m_pLua->ReportError(L);
    m_pLua->ReleaseCallThread();
    return iStatus == LUA_OK;
}

} // namespace Corvane3D
