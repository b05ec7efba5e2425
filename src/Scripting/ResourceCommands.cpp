#include "Scripting/ResourceCommands.h"

#include "Engine/Scripting.h"
#include "Scripting/ResourceMgr.h"

namespace Corvane3D {

CResource* CResourceCommandHandler::FindArgument(const char* szArguments)
{
    if (!szArguments || !*szArguments)
    {
        m_pOwner->GetLogger().Log(LOGTYPE_ERROR, "No resource specified!");
        return nullptr;
    }
    CResource* pResource = m_pManager->FindResourceByName(szArguments);
    if (!pResource)
        Report(LOGTYPE_ERROR, "Unable to find the resource %s!", szArguments);
    return pResource;
}

void CResourceCommandHandler::Report(eLogType type, const char* szFormat, const char* szName)
{
    m_pOwner->GetLogger().LogFormatted(type, szFormat, szName);
}

// Each command keeps the resource alive across the call: a script may refresh it away.
void CStartResourceCommandHandler::Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient)
{
    Strong<CResource> pResource = FindArgument(szArguments);
    if (!pResource)
        return;
    if (pResource->IsStarted() || !pResource->Start())
        Report(LOGTYPE_ERROR, "Failed to start resource %s", pResource->GetName());
    else
    {
        Report(LOGTYPE_INFO, "Started resource %s", pResource->GetName());
        m_pManager->RefreshResourceState(pResource.Get());
    }
    m_pManager->GetScripting()->CollectGarbage();
}

void CStopResourceCommandHandler::Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient)
{
    Strong<CResource> pResource = FindArgument(szArguments);
    if (!pResource)
        return;
    if (!pResource->IsStarted() || !pResource->Stop(false))
        Report(LOGTYPE_ERROR, "Failed to stop resource %s", pResource->GetName());
    else
    {
        Report(LOGTYPE_INFO, "Stopped resource %s", pResource->GetName());
        m_pManager->RefreshResourceState(pResource.Get());
    }
    m_pManager->GetScripting()->CollectGarbage();
}

void CRestartResourceCommandHandler::Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient)
{
    Strong<CResource> pResource = FindArgument(szArguments);
    if (!pResource)
        return;
    if (!pResource->IsStarted() || !pResource->Restart())
        Report(LOGTYPE_ERROR, "Failed to restart resource %s", pResource->GetName());
    else
    {
        Report(LOGTYPE_INFO, "Restarted resource %s", pResource->GetName());
        m_pManager->RefreshResourceState(pResource.Get());
    }
    m_pManager->GetScripting()->CollectGarbage();
}

void CStopAllResourcesCommandHandler::Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient)
{
    int32_t iStopped = m_pManager->StopAllResources();
    m_pOwner->GetLogger().LogFormatted(LOGTYPE_INFO, "Stopped %d resources", iStopped);
    m_pManager->GetScripting()->CollectGarbage();
}

void CRefreshResourcesCommandHandler::Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient)
{
    m_pManager->RefreshResources(true);
}

} // namespace Corvane3D
