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
    if (m_pJSReference && m_pJSReference->TakeOverDestruction(this))
        return 0;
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

// Weak pointers first, then user data, then each engine in turn, as scripts may still look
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

    if (IScriptReference* pLua = m_pLuaReference)
    {
        m_pLuaReference = nullptr;
        pLua->OnObjectDestroyed(this);
    }
    if (IJSScriptReference* pJS = m_pJSReference)
    {
        m_pJSReference = nullptr;
        pJS->OnObjectDestroyed(this);
    }
    if (IScriptReference* pSq = m_pSqReference)
    {
        m_pSqReference = nullptr;
        pSq->OnObjectDestroyed(this);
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

bool CBaseObject::AddScriptReference(IScriptReference* pReference)
{
    if (m_pLuaReference)
        return false;
    m_pLuaReference = pReference;
    return true;
}

bool CBaseObject::AddJSScriptReference(IJSScriptReference* pReference)
{
    if (m_pJSReference)
        return false;
    m_pJSReference = pReference;
    return true;
}

bool CBaseObject::RemoveJSScriptReference(IJSScriptReference* pReference)
{
    if (!pReference || m_pJSReference != pReference)
        return false;
    m_pJSReference = nullptr;
    return true;
}

bool CBaseObject::AddSqScriptReference(IScriptReference* pReference)
{
    if (m_pSqReference)
        return false;
    m_pSqReference = pReference;
    return true;
}

// A plain object is seen by scripts as an instance; net objects override this.
CArgument* CBaseObject::CreateArgument()
{
    return new CArgumentObject(this);
}

} // namespace Corvane3D
