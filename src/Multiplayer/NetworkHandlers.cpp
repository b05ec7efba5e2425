#include "Multiplayer/NetworkHandlers.h"

#include <vector>

#include "Engine/CRC32.h"
#include "Engine/Scripting.h"
#include "Scripting/ScriptTime.h"

namespace Corvane3D {

CScriptNetworkHandler::CScriptNetworkHandler(CFunction* pFunction) : m_pFunction(pFunction)
{
}

// Every handler gets its own copies: one handler must not see what another changed.
void CScriptNetworkHandler::Execute(CBaseObject* pSender, const char* szName, CArgumentArray* pArguments)
{
    Strong<CArgumentArray> pCall = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    if (m_pRegistry && m_pRegistry->GetPassSender())
    {
        if (pSender)
            pCall->AddObject(pSender);
        else
            pCall->AddNull();
    }
    size_t count = pArguments ? pArguments->GetCount() : 0;
    for (size_t i = 0; i < count; ++i)
        pCall->Add(pArguments->Get(i));
    // A failing handler has logged its error and must not stop the others.
    m_pFunction->Call(pCall.Get());
}

CNetworkHandlers::~CNetworkHandlers()
{
    RemoveAllHandlers();
}

void CNetworkHandlers::AddHandler(const char* szName, size_t length, CResource* pResource, CFunction* pFunction)
{
    auto* pHandler = new CScriptNetworkHandler(pFunction);
    pHandler->m_pRegistry = this;
    pHandler->m_pResource = pResource;
    pHandler->m_uiKey = NameKey(szName, length);
    m_Handlers.emplace(pHandler->m_uiKey, pHandler);
}

template <typename Match>
size_t CNetworkHandlers::RemoveIf(Match match)
{
    size_t removed = 0;
    for (auto it = m_Handlers.begin(); it != m_Handlers.end();)
    {
        CNetworkHandler* pHandler = it->second;
        if (!match(it->first, pHandler))
        {
            ++it;
            continue;
        }
        // A dispatch holding the handler keeps it alive and skips it from now on.
        pHandler->m_bRemoved = true;
        pHandler->Release();
        it = m_Handlers.erase(it);
        ++removed;
    }
    return removed;
}

size_t CNetworkHandlers::RemoveHandlers(const char* szName, size_t length, CResource* pResource)
{
    uint32_t uiKey = NameKey(szName, length);
    return RemoveIf([uiKey, pResource](uint32_t key, CNetworkHandler* pHandler) {
        return key == uiKey && (!pResource || pHandler->m_pResource == pResource);
    });
}

size_t CNetworkHandlers::RemoveHandlers(CResource* pResource)
{
    return RemoveIf([pResource](uint32_t, CNetworkHandler* pHandler) { return pHandler->m_pResource == pResource; });
}

void CNetworkHandlers::RemoveAllHandlers()
{
    RemoveIf([](uint32_t, CNetworkHandler*) { return true; });
}

bool CNetworkHandlers::HasHandlers(const char* szName, size_t length) const
{
    return m_Handlers.count(NameKey(szName, length)) > 0;
}

// The handlers are taken with a reference each before the first one runs, so handlers that
// scripts remove meanwhile are skipped (never freed under us) and new ones wait.
size_t CNetworkHandlers::Dispatch(CBaseObject* pSender, const char* szName, size_t length, CArgumentArray* pArguments)
{
    auto range = m_Handlers.equal_range(NameKey(szName, length));
    std::vector<CNetworkHandler*> handlers;
    for (auto it = range.first; it != range.second; ++it)
    {
        it->second->AddRef();
        handlers.push_back(it->second);
    }
    size_t ran = 0;
    CScriptTimeScope scriptTime;
    for (CNetworkHandler* pHandler : handlers)
    {
        if (!pHandler->m_bRemoved)
        {
            scriptTime.Switch(pHandler->m_pResource);
            pHandler->Execute(pSender, szName, pArguments);
            ++ran;
        }
        pHandler->Release();
    }
    return ran;
}

} // namespace Corvane3D
