// Script command handlers and the command functions scripts see.
#include "Engine/ArgumentArray.h"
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

CCommandHandlers* Commands(void* pData)
{
    return static_cast<CCommandHandlers*>(pData);
}

bool FunctionAddCommandHandler(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    CFunction* pFunction = pState->CheckFunction(1);
    if (!pFunction)
        return false;
    bool bReplace = false;
    if (iArgumentCount > 2 && !pState->CheckBoolean(2, bReplace))
        return false;
    CCommandHandlers* pCommands = Commands(pData);
    CCommandHandler* pExisting = pCommands->FindCommandHandler(szName);
    if (pExisting)
    {
        // Only a resource's own handler may be replaced, never a built-in one.
        if (!bReplace || !pExisting->m_pResource || pExisting->m_pResource != pState->m_pResource)
        {
            pState->m_RVal.AddBoolean(false);
            return true;
        }
        pCommands->RemoveCommandHandler(szName);
    }
    CScriptCommandHandler* pHandler = new CScriptCommandHandler(pFunction);
    pHandler->m_pResource = pState->m_pResource;
    bool bAdded = pCommands->AddCommandHandler(pHandler, szName);
    if (!bAdded)
        delete pHandler;
    pState->m_RVal.AddBoolean(bAdded);
    return true;
}

bool FunctionRemoveCommandHandler(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    CCommandHandlers* pCommands = Commands(pData);
    CCommandHandler* pExisting = pCommands->FindCommandHandler(szName);
    bool bMayRemove = pExisting && (!pState->m_pResource || pExisting->m_pResource == pState->m_pResource);
    pState->m_RVal.AddBoolean(bMayRemove && pCommands->RemoveCommandHandler(szName));
    return true;
}

bool FunctionHasCommandHandler(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    pState->m_RVal.AddBoolean(Commands(pData)->FindCommandHandler(szName) != nullptr);
    return true;
}

bool FunctionConsoleCommand(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szLine = pState->CheckString(0);
    if (!szLine)
        return false;
    bool bTrusted = pState->m_pResource && pState->m_pResource->m_bPrivileged;
    pState->m_RVal.AddBoolean(Commands(pData)->ConsoleCommand(szLine, bTrusted));
    return true;
}

} // namespace

void RegisterCommandFunctions(CScripting* pScripting, CCommandHandlers* pCommands)
{
    ReflectedNamespace& global = pScripting->m_Global;
    global.RegisterFunction("addCommandHandler", "sc|b", FunctionAddCommandHandler, pCommands);
    global.RegisterFunction("removeCommandHandler", "s", FunctionRemoveCommandHandler, pCommands);
    global.RegisterFunction("hasCommandHandler", "s", FunctionHasCommandHandler, pCommands);
    global.RegisterFunction("consoleCommand", "s", FunctionConsoleCommand, pCommands);
}

} // namespace Corvane3D
