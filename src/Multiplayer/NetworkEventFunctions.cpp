// The network-event functions scripts see.
#include <string_view>

#include "Engine/Context.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetworkEvents.h"

namespace Corvane3D {

namespace {

using Events = Data<CNetworkEvents>;

bool AddNetworkHandler(Caller caller, Events pEvents, std::string_view name, CFunction* pFunction)
{
    pEvents->GetHandlers().AddHandler(name.data(), name.size(), caller.m_pResource, pFunction);
    return true;
}

bool RemoveNetworkHandler(Caller caller, Events pEvents, std::string_view name)
{
    return pEvents->GetHandlers().RemoveHandlers(name.data(), name.size(), caller.m_pResource) > 0;
}

// name, the target client or null for every client, then the values to send.
bool TriggerNetworkEvent(CNativeState& state, Events pEvents, std::string_view name, CArgument* pTargetArgument,
    CNativeArguments values)
{
    CNetMachine* pTarget = nullptr;
    if (pTargetArgument && !pTargetArgument->IsNull())
    {
        pTarget = pTargetArgument->IsObject() ? dynamic_cast<CNetMachine*>(pTargetArgument->ToObject()) : nullptr;
        if (!pTarget)
            return state.Error("Expected %s for argument %d", "Client", 2);
    }
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    values.CopyTo(pArguments.Get());
    bool bSent = pEvents->Send(pTarget, name.data(), name.size(), pArguments.Get());
    if (!bSent)
        Context::Get()->LogWarn("triggerNetworkEvent: network event %.*s was not sent: its values cannot travel",
            int(name.size()), name.data());
    return bSent;
}

} // namespace

void CNetworkEvents::RegisterFunctions(CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    global.Bind<&AddNetworkHandler>("addNetworkHandler", "sc", this);
    global.Bind<&RemoveNetworkHandler>("removeNetworkHandler", "s", this);
    global.Bind<&TriggerNetworkEvent>("triggerNetworkEvent", "sx*", this);
}

} // namespace Corvane3D
