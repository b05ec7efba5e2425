#include "Scripting/EventHandlers.h"

#include "Engine/Assert.h"
#include "Engine/CRC32.h"
#include "Engine/Context.h"
#include "Engine/Scripting.h"
#include "Scripting/ScriptTime.h"

namespace Corvane3D {

CEvent::CEvent(CEventType* pType, ReflectedClass* pClass) : m_pType(pType)
{
    SetReflectedClass(pClass);
}

CScriptEventHandler::CScriptEventHandler(CFunction* pFunction) : m_pFunction(pFunction)
{
}

void CScriptEventHandler::Execute(CEvent* pEvent, const char* szUnused, CArgumentArray* pArguments)
{
    // A failing handler has logged its error and must not stop the others.
    m_pFunction->Call(pArguments);
}

// ---- event types ----

CEventType::CEventType(CEventHandlers* pOwner, const char* szName, const char* szDescription, int32_t iArgumentCount,
    bool bCancellable)
    : m_iArgumentCount(iArgumentCount), m_bCancellable(bCancellable), m_pOwner(pOwner), m_uiKey(NameKey(szName)),
      m_Name(szName), m_Description(szDescription ? szDescription : "")
{
}

CEventType::~CEventType()
{
    RemoveAllHandlers();
}

void CEventType::AddHandler(CEventHandler* pHandler)
{
    pHandler->m_pOwner = this;
    m_Handlers.push_back(pHandler);
}

template <typename Match>
size_t CEventType::RemoveIf(Match match)
{
    size_t removed = 0;
    std::vector<CEventHandler*> kept;
    kept.reserve(m_Handlers.size());
    for (CEventHandler* pHandler : m_Handlers)
    {
        if (!match(pHandler))
        {
            kept.push_back(pHandler);
            continue;
        }
        pHandler->m_bRemoved = true;
        pHandler->Release();
        ++removed;
    }
    m_Handlers.swap(kept);
    return removed;
}

size_t CEventType::RemoveHandlers(CResource* pResource)
{
    return RemoveIf([pResource](CEventHandler* pHandler) { return pHandler->m_pResource == pResource; });
}

size_t CEventType::RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource)
{
    return RemoveIf([pSource, pResource](CEventHandler* pHandler) {
        return pHandler->m_bBound && pHandler->m_pSource.Get() == pSource &&
               (!pResource || pHandler->m_pResource == pResource);
    });
}

void CEventType::RemoveAllHandlers()
{
    RemoveIf([](CEventHandler*) { return true; });
}

bool CEventType::Trigger(CArgumentArray* pArguments)
{
    Strong<CEvent> pEvent = Strong<CEvent>::Adopt(new CEvent(this, m_pOwner->GetEventClass()));
    return TriggerWithEvent(pEvent.Get(), pArguments);
}

bool CEventType::Trigger(CArgumentArray* pArguments, bool& bPrevented)
{
    if (!m_bCancellable)
        Context::Get()->LogWarn("Trigger: Event '%s' used with 'preventDefault' but not registered that way",
            m_Name.c_str());
    Strong<CCancellableEvent> pEvent =
        Strong<CCancellableEvent>::Adopt(new CCancellableEvent(this, m_pOwner->GetCancellableEventClass()));
    bool bRan = TriggerWithEvent(pEvent.Get(), pArguments);
    bPrevented = pEvent->IsDefaultPrevented();
    return bRan;
}

// Runs every handler registered when the trigger began, in order. The list is copied with a
// reference each, so handlers that scripts remove meanwhile are skipped, never freed under us,
// and handlers added meanwhile wait for the next trigger.
bool CEventType::TriggerWithEvent(CEvent* pEvent, CArgumentArray* pArguments)
{
    size_t given = pArguments ? pArguments->GetCount() : 0;
    if (m_iArgumentCount != -1 && given < static_cast<size_t>(m_iArgumentCount))
        Context::Get()->LogWarn("TriggerWithEvent: Event '%s' triggered with %d arguments but requires %d arguments",
            m_Name.c_str(), static_cast<int>(given), m_iArgumentCount);

    CBaseObject* pSource = nullptr;
    CArgument* pSourceArgument = m_iSourceArgument >= 0 && pArguments ? pArguments->Get(m_iSourceArgument) : nullptr;
    if (pSourceArgument && !pSourceArgument->IsNull())
    {
        GASSERT(pSourceArgument->IsObject());
        if (pSourceArgument->IsObject())
            pSource = pSourceArgument->ToObject();
    }

    std::vector<CEventHandler*> handlers;
    handlers.reserve(m_Handlers.size());
    for (CEventHandler* pHandler : m_Handlers)
    {
        if (pHandler->m_bBound && (!pSource || pHandler->m_pSource.Get() != pSource))
            continue;
        pHandler->AddRef();
        handlers.push_back(pHandler);
    }
    if (handlers.empty())
        return false;

    Strong<CArgumentArray> pCallArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pCallArguments->AddObject(pEvent);
    for (size_t i = 0; i < given; ++i)
        pCallArguments->Add(pArguments->Get(i));

    bool bRan = false;
    CScriptTimeScope scriptTime;
    for (CEventHandler* pHandler : handlers)
    {
        if (!pHandler->m_bRemoved)
        {
            scriptTime.Switch(pHandler->m_pResource);
            pHandler->Execute(pEvent, nullptr, pCallArguments.Get());
            bRan = true;
        }
        pHandler->Release();
    }
    return bRan;
}

// ---- the registry ----

CEventHandlers::CEventHandlers(CScripting* pScripting) : m_pScripting(pScripting)
{
    RegisterFunctions();
}

CEventHandlers::~CEventHandlers()
{
    for (auto& entry : m_Types)
        entry.second->RemoveAllHandlers();
    m_Types.clear();
}

CEventType* CEventHandlers::CreateEventType(const char* szName, const char* szDescription, int32_t iArgumentCount,
    bool bCancellable)
{
    if (!szName || !*szName)
        return nullptr;
    uint32_t uiKey = NameKey(szName);
    if (m_Types.count(uiKey))
        return nullptr;
    auto pType = std::make_unique<CEventType>(this, szName, szDescription, iArgumentCount, bCancellable);
    CEventType* pResult = pType.get();
    m_Types.emplace(uiKey, std::move(pType));
    return pResult;
}

CEventType* CEventHandlers::GetEventType(const char* szName) const
{
    auto it = m_Types.find(NameKey(szName));
    return it == m_Types.end() ? nullptr : it->second.get();
}

size_t CEventHandlers::RemoveHandlers(CResource* pResource)
{
    size_t removed = 0;
    for (auto& entry : m_Types)
        removed += entry.second->RemoveHandlers(pResource);
    return removed;
}

} // namespace Corvane3D
