#include "FileCheck.h"

#include "GameClient.h"
#include "ServerConfiguration.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"

using namespace Corvane3D;

void CFileCheck::Configure(const CServerConfiguration& config)
{
    const CElementChunk* pContainer = config.FindElement("anticheat");
    m_bHasReferences = pContainer && (pContainer->FindElement(0) || pContainer->GetValue()[0]);
    if (!m_bHasReferences || m_bWarned)
        return;
    m_bWarned = true;
    Context::Get()->LogWarn("%s", WARNING);
}

void CFileCheck::Start(CGameClient* pClient)
{
    pClient->m_bChecked = true;
}
