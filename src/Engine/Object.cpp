#include "Engine/Object.h"

#include "Engine/ArgumentKinds.h"
#include "Engine/ModuleInterface.h"

namespace Corvane3D {

CBaseObject::~CBaseObject()
{
    m_bDestroying = true;
    NotifyDestroyed();
}

int32_t CBaseObject::Release()
{
    int32_t iCount = --m_iRefCount;
    if (iCount != 0 || m_bDestroying)
        return iCount;
    for (IScriptReference* pReference : m_rgScriptReferences)
    {
        if (pReference && pReference->TakeOverDestruction(this))
            return 0;
    }
    Obliterate();
    return 0;
}

// Weak pointers and engines learn of the death before any destructor runs, so nothing reaches
// a half-destroyed object through them.
void CBaseObject::Obliterate()
{
    m_bDestroying = true;
    NotifyDestroyed();
    delete this;
}

// Weak pointers first, then user data, then each engine in slot order, as scripts may still look
// the object up through a weak slot while their engine is being told.
void CBaseObject::NotifyDestroyed()
{
    for (CBaseObject** ppSlot : m_WeakReferences)
        *ppSlot = nullptr;
    m_WeakReferences.clear();

    delete m_pUserData;
    m_pUserData = nullptr;
    if (m_pModuleWrapper)
        DetachModuleWrapper(this);

    for (IScriptReference*& pSlot : m_rgScriptReferences)
    {
        if (IScriptReference* pReference = pSlot)
        {
            pSlot = nullptr;
            pReference->OnObjectDestroyed(this);
        }
    }
    std::unordered_set<CBaseObject**>().swap(m_WeakReferences);
}

void CBaseObject::SetUserData(IUserData* pUserData)
{
    if (pUserData == m_pUserData)
        return;
    delete m_pUserData;
    m_pUserData = pUserData;
}

bool CBaseObject::AddScriptReference(size_t uSlot, IScriptReference* pReference)
{
    if (uSlot >= MAX_SCRIPT_ENGINES || m_rgScriptReferences[uSlot])
        return false;
    m_rgScriptReferences[uSlot] = pReference;
    return true;
}

bool CBaseObject::RemoveScriptReference(size_t uSlot, IScriptReference* pReference)
{
    if (!pReference || uSlot >= MAX_SCRIPT_ENGINES || m_rgScriptReferences[uSlot] != pReference)
        return false;
    m_rgScriptReferences[uSlot] = nullptr;
    return true;
}

// A plain object is seen by scripts as an instance; net objects override this.
CArgument* CBaseObject::CreateArgument()
{
    return new CArgumentObject(this);
}

} // namespace Corvane3D
