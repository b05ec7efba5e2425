// The event functions and the Event classes scripts see.
#include "Engine/ArgumentKinds.h"
#include "Engine/Context.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"
#include "Scripting/EventHandlers.h"

namespace Corvane3D {

namespace {

using Events = Data<CEventHandlers>;

bool AddEvent(Events pEvents, const char* szName, Optional<int32_t, -1> iArguments)
{
    if (!pEvents->GetEventType(szName))
        pEvents->CreateEventType(szName, "", iArguments, true);
    return pEvents->GetEventType(szName) != nullptr;
}

bool AddEventHandler(Events pEvents, Caller caller, const char* szName, CFunction* pFunction)
{
    CEventType* pType = pEvents->GetEventType(szName);
    if (!pType)
    {
        Context::Get()->LogWarn("AddEventHandler: Event '%s' doesn't exist", szName);
        return false;
    }
    CScriptEventHandler* pHandler = new CScriptEventHandler(pFunction);
    pHandler->m_pResource = caller.m_pResource;
    pType->AddHandler(pHandler);
    return true;
}

bool RemoveEventHandler(Events pEvents, Caller caller, const char* szName)
{
    CEventType* pType = pEvents->GetEventType(szName);
    return pType && pType->RemoveHandlers(caller.m_pResource) > 0;
}

bool BindEventHandler(CNativeState& state, Events pEvents, const char* szName, CBaseObject* pSource,
    CFunction* pFunction)
{
    CEventType* pType = pEvents->GetEventType(szName);
    if (!pType)
        return state.Error("Event '%s' doesn't exist", szName);
    if (pType->m_iSourceArgument < 0)
        return state.Error("Event '%s' is not bindable", szName);
    CScriptEventHandler* pHandler = new CScriptEventHandler(pFunction);
    pHandler->m_pResource = state.m_pResource;
    pHandler->m_bBound = true;
    pHandler->m_pSource = pSource;
    pType->AddHandler(pHandler);
    return true;
}

bool UnbindEventHandler(Events pEvents, Caller caller, const char* szName, CBaseObject* pSource)
{
    CEventType* pType = pEvents->GetEventType(szName);
    return pType && pType->RemoveHandlersWithSource(pSource, caller.m_pResource) > 0;
}

// (name, source or null, arguments...): the source is checked but travels among the arguments
// only where the event type says so.
bool TriggerEvent(CNativeState& state, Events pEvents, const char* szName, CNativeArguments rest)
{
    CArgument* pSource = rest.Get(0);
    if (pSource && !pSource->IsNull() && !pSource->IsObject())
        return state.ExpectedError("Instance", rest.GetFirstIndex());
    CEventType* pType = pEvents->GetEventType(szName);
    if (!pType)
        return state.Error("Event '%s' doesn't exist", szName);
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    rest.From(1).CopyTo(pArguments.Get());
    bool bPrevented = false;
    pType->Trigger(pArguments.Get(), bPrevented);
    return bPrevented;
}

void PreventDefault(This<CCancellableEvent> pEvent)
{
    pEvent->PreventDefault();
}

bool IsDefaultPrevented(This<CCancellableEvent> pEvent)
{
    return pEvent->IsDefaultPrevented();
}

} // namespace

void CEventHandlers::RegisterFunctions()
{
    ReflectedNamespace& global = m_pScripting->m_Global;
    m_pEventClass = global.NewClass("Event");
    m_pCancellableEventClass = global.NewClass("CancellableEvent", m_pEventClass);
    m_pCancellableEventClass->Bind<&PreventDefault>("preventDefault", "t", this);
    m_pCancellableEventClass->Bind<&IsDefaultPrevented>("isDefaultPrevented", "t", this);

    global.Bind<&AddEvent>("addEvent", "s|i", this);
    global.Bind<&AddEventHandler>("addEventHandler", "sc", this);
    global.Bind<&RemoveEventHandler>("removeEventHandler", "s", this);
    global.Bind<&BindEventHandler>("bindEventHandler", "sxc", this);
    global.Bind<&UnbindEventHandler>("unbindEventHandler", "sx", this);
    global.Bind<&TriggerEvent>("triggerEvent", "s|x*", this);
}

} // namespace Corvane3D
