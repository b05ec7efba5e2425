// The event functions and the Event classes scripts see.
#include "Engine/ArgumentKinds.h"
#include "Engine/Context.h"
#include "Engine/Scripting.h"
#include "Scripting/EventHandlers.h"

namespace Corvane3D {

namespace {

CEventHandlers* Events(void* pData)
{
    return static_cast<CEventHandlers*>(pData);
}

bool FunctionAddEvent(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    int32_t iArguments = -1;
    if (iArgumentCount > 1 && !pState->CheckNumber(1, iArguments))
        return false;
    CEventHandlers* pEvents = Events(pData);
    if (!pEvents->GetEventType(szName))
        pEvents->CreateEventType(szName, "", iArguments, true);
    pState->m_RVal.AddBoolean(pEvents->GetEventType(szName) != nullptr);
    return true;
}

bool FunctionAddEventHandler(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    CFunction* pFunction = pState->CheckFunction(1);
    if (!pFunction)
        return false;
    CEventType* pType = Events(pData)->GetEventType(szName);
    if (!pType)
    {
        Context::Get()->LogWarn("AddEventHandler: Event '%s' doesn't exist", szName);
        pState->m_RVal.AddBoolean(false);
        return true;
    }
    CScriptEventHandler* pHandler = new CScriptEventHandler(pFunction);
    pHandler->m_pResource = pState->m_pResource;
    pType->AddHandler(pHandler);
    pState->m_RVal.AddBoolean(true);
    return true;
}

bool FunctionRemoveEventHandler(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    CEventType* pType = Events(pData)->GetEventType(szName);
    pState->m_RVal.AddBoolean(pType && pType->RemoveHandlers(pState->m_pResource) > 0);
    return true;
}

bool FunctionBindEventHandler(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    CBaseObject* pSource = pState->CheckReferenceable(1);
    if (!pSource)
        return false;
    CFunction* pFunction = pState->CheckFunction(2);
    if (!pFunction)
        return false;
    CEventType* pType = Events(pData)->GetEventType(szName);
    if (!pType)
        return pState->Error("Event '%s' doesn't exist", szName);
    if (pType->m_iSourceArgument < 0)
        return pState->Error("Event '%s' is not bindable", szName);
    CScriptEventHandler* pHandler = new CScriptEventHandler(pFunction);
    pHandler->m_pResource = pState->m_pResource;
    pHandler->m_bBound = true;
    pHandler->m_pSource = pSource;
    pType->AddHandler(pHandler);
    pState->m_RVal.AddBoolean(true);
    return true;
}

bool FunctionUnbindEventHandler(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    CBaseObject* pSource = pState->CheckReferenceable(1);
    if (!pSource)
        return false;
    CEventType* pType = Events(pData)->GetEventType(szName);
    bool bRemoved = pType && pType->RemoveHandlersWithSource(pSource, pState->m_pResource) > 0;
    pState->m_RVal.AddBoolean(bRemoved);
    return true;
}

bool FunctionTriggerEvent(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    CArgument* pSource = pState->GetArgument(1);
    if (pSource && !pSource->IsNull() && !pSource->IsObject())
        return pState->Error("Expected %s for argument %d", "Instance", 2);
    CEventType* pType = Events(pData)->GetEventType(szName);
    if (!pType)
        return pState->Error("Event '%s' doesn't exist", szName);
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    for (int32_t i = 2; i < iArgumentCount; ++i)
    {
        CArgument* pArgument = pState->GetArgument(i);
        if (pArgument)
            pArguments->Add(pArgument);
        else
            pArguments->AddNull();
    }
    bool bPrevented = false;
    pType->Trigger(pArguments.Get(), bPrevented);
    pState->m_RVal.AddBoolean(bPrevented);
    return true;
}

bool MethodPreventDefault(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CCancellableEvent* pEvent = nullptr;
    if (!pState->GetThis(Events(pData)->GetCancellableEventClass(), &pEvent))
        return false;
    pEvent->PreventDefault();
    return true;
}

bool MethodIsDefaultPrevented(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CCancellableEvent* pEvent = nullptr;
    if (!pState->GetThis(Events(pData)->GetCancellableEventClass(), &pEvent))
        return false;
    pState->m_RVal.AddBoolean(pEvent->IsDefaultPrevented());
    return true;
}

} // namespace

void CEventHandlers::RegisterFunctions()
{
    ReflectedNamespace& global = m_pScripting->m_Global;
    m_pEventClass = global.NewClass("Event");
    m_pCancellableEventClass = global.NewClass("CancellableEvent", m_pEventClass);
    m_pCancellableEventClass->RegisterFunction("preventDefault", "t", MethodPreventDefault, this);
    m_pCancellableEventClass->RegisterFunction("isDefaultPrevented", "t", MethodIsDefaultPrevented, this);

    global.RegisterFunction("addEvent", "s|i", FunctionAddEvent, this);
    global.RegisterFunction("addEventHandler", "sc", FunctionAddEventHandler, this);
    global.RegisterFunction("removeEventHandler", "s", FunctionRemoveEventHandler, this);
    global.RegisterFunction("bindEventHandler", "sxc", FunctionBindEventHandler, this);
    global.RegisterFunction("unbindEventHandler", "sx", FunctionUnbindEventHandler, this);
    global.RegisterFunction("triggerEvent", "s|x*", FunctionTriggerEvent, this);
}

} // namespace Corvane3D
