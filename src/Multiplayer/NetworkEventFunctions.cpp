// The network-event functions scripts see.
#include "Engine/Context.h"
#include "Engine/Scripting.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetworkEvents.h"

namespace Corvane3D {

namespace {

CNetworkEvents* Events(void* pData)
{
    return static_cast<CNetworkEvents*>(pData);
}

bool FunctionAddNetworkHandler(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    size_t length = 0;
    const char* szName = pState->CheckString(0, &length);
    if (!szName)
        return false;
    CFunction* pFunction = pState->CheckFunction(1);
    if (!pFunction)
        return false;
    Events(pData)->GetHandlers().AddHandler(szName, length, pState->m_pResource, pFunction);
    pState->m_RVal.AddBoolean(true);
    return true;
}

bool FunctionRemoveNetworkHandler(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    size_t length = 0;
    const char* szName = pState->CheckString(0, &length);
    if (!szName)
        return false;
    size_t removed = Events(pData)->GetHandlers().RemoveHandlers(szName, length, pState->m_pResource);
    pState->m_RVal.AddBoolean(removed > 0);
    return true;
}

// name, the target client or null for every client, then the values to send.
bool FunctionTriggerNetworkEvent(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    size_t length = 0;
    const char* szName = pState->CheckString(0, &length);
    if (!szName)
        return false;
    CNetMachine* pTarget = nullptr;
    CArgument* pTargetArgument = pState->GetArgument(1);
    if (pTargetArgument && !pTargetArgument->IsNull())
    {
        pTarget = pTargetArgument->IsObject() ? dynamic_cast<CNetMachine*>(pTargetArgument->ToObject()) : nullptr;
        if (!pTarget)
            return pState->Error("Expected %s for argument %d", "Client", 2);
    }
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    for (int32_t i = 2; i < iArgumentCount; ++i)
    {
        CArgument* pArgument = pState->GetArgument(i);
        if (pArgument)
            pArguments->Add(pArgument);
        else
            pArguments->AddNull();
    }
    bool bSent = Events(pData)->Send(pTarget, szName, length, pArguments.Get());
    if (!bSent)
        Context::Get()->LogWarn("triggerNetworkEvent: network event %s was not sent: its values cannot travel",
            szName);
    pState->m_RVal.AddBoolean(bSent);
    return true;
}

} // namespace

void CNetworkEvents::RegisterFunctions(CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    global.RegisterFunction("addNetworkHandler", "sc", FunctionAddNetworkHandler, this);
    global.RegisterFunction("removeNetworkHandler", "s", FunctionRemoveNetworkHandler, this);
    global.RegisterFunction("triggerNetworkEvent", "sx*", FunctionTriggerNetworkEvent, this);
}

} // namespace Corvane3D
