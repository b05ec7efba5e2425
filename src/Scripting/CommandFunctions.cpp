// Script command handlers and the command functions scripts see.
#include "Engine/ArgumentArray.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/Resource.h"

namespace Corvane3D {

CScriptCommandHandler::CScriptCommandHandler(CFunction* pFunction) : m_pFunction(pFunction)
{
    m_pFunction->AddRef();
    m_bConsoleOnly = false;
}

CScriptCommandHandler::~CScriptCommandHandler()
{
    m_pFunction->Release();
}

// The handler may be removed by its own function (its resource stops, or it removes itself):
// everything needed is held locally and nothing of this object is touched after the call.
void CScriptCommandHandler::Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient)
{
    Strong<CFunction> pFunction(m_pFunction);
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddString(szCommand);
    if (szArguments && *szArguments)
        pArguments->AddString(szArguments);
    else
        pArguments->AddNull();
    if (m_pOwner->m_bPassClient)
    {
        if (pClient)
            pArguments->AddObject(pClient);
        else
            pArguments->AddNull();
    }
    CScriptTimeScope scriptTime(m_pResource);
    pFunction->Call(pArguments.Get());
}

namespace {

using Commands = Data<CCommandHandlers>;

bool AddCommandHandler(Commands pCommands, Caller caller, const char* szName, CFunction* pFunction,
    Optional<bool, false> bReplace)
{
    CCommandHandler* pExisting = pCommands->FindCommandHandler(szName);
    if (pExisting)
    {
        // Only a resource's own handler may be replaced, never a built-in one.
        if (!bReplace || !pExisting->m_pResource || pExisting->m_pResource != caller.m_pResource)
            return false;
        pCommands->RemoveCommandHandler(szName);
    }
    CScriptCommandHandler* pHandler = new CScriptCommandHandler(pFunction);
    pHandler->m_pResource = caller.m_pResource;
    bool bAdded = pCommands->AddCommandHandler(pHandler, szName);
    if (!bAdded)
        delete pHandler;
    return bAdded;
}

bool RemoveCommandHandler(Commands pCommands, Caller caller, const char* szName)
{
    CCommandHandler* pExisting = pCommands->FindCommandHandler(szName);
    bool bMayRemove = pExisting && (!caller.m_pResource || pExisting->m_pResource == caller.m_pResource);
    return bMayRemove && pCommands->RemoveCommandHandler(szName);
}

bool HasCommandHandler(Commands pCommands, const char* szName)
{
    return pCommands->FindCommandHandler(szName) != nullptr;
}

bool ConsoleCommand(Commands pCommands, Caller caller, const char* szLine)
{
    bool bTrusted = caller.m_pResource && caller.m_pResource->m_bPrivileged;
    return pCommands->ConsoleCommand(szLine, bTrusted);
}

} // namespace

void RegisterCommandFunctions(CScripting* pScripting, CCommandHandlers* pCommands)
{
    ReflectedNamespace& global = pScripting->m_Global;
    global.Bind<&AddCommandHandler>("addCommandHandler", "sc|b", pCommands);
    global.Bind<&RemoveCommandHandler>("removeCommandHandler", "s", pCommands);
    global.Bind<&HasCommandHandler>("hasCommandHandler", "s", pCommands);
    global.Bind<&ConsoleCommand>("consoleCommand", "s", pCommands);
}

} // namespace Corvane3D
