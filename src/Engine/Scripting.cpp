#include "Engine/Scripting.h"

#include "Engine/Assert.h"
#include "Engine/CRC32.h"
#include "Engine/Context.h"
#include "Engine/ModuleInterface.h"

namespace Corvane3D {

// ---- environments ----

CScriptEnvironment::CScriptEnvironment(CScriptingVM* pVM) : m_pVM(pVM)
{
}

CScriptEnvironment::~CScriptEnvironment()
{
    MarkDestroyed();
}

void CScriptEnvironment::Destroy()
{
    MarkDestroyed();
}

// ---- function values ----

CFunction::CFunction(CScripting* pScripting, CScriptEnvironment* pEnvironment)
    : m_pScripting(pScripting), m_pEnvironment(pEnvironment), m_pLife(pEnvironment ? pEnvironment->GetLife() : nullptr)
{
    if (pScripting)
        SetReflectedClass(pScripting->m_pFunctionClass);
}

CFunction::CFunction(CScripting* pScripting) : m_pScripting(pScripting), m_pEnvironment(nullptr), m_bNative(true)
{
    if (pScripting)
        SetReflectedClass(pScripting->m_pFunctionClass);
}

bool CFunction::Call(CArgumentArray* pArguments, CReturnValue* pReturnValue)
{
    if (m_bNative)
    {
        Strong<CFunction> pKeepAlive(this);
        return Invoke(pArguments, pReturnValue);
    }
    if (!IsEnvironmentAlive())
    {
        // Its resource stopped: the engine state behind the function may be gone.
        Context::Get()->LogError("A script function was called after its resource stopped; the call was refused");
        return false;
    }
    // The function may release its last outside reference while it runs.
    Strong<CFunction> pKeepAlive(this);
    CEnvironmentScope scope(m_pEnvironment);
    CScriptEntry entry(m_pScripting->GetDeadline());
    return Invoke(pArguments, pReturnValue);
}

bool FunctionCallback(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CFunction* pFunction = static_cast<CFunction*>(pData);
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    for (int32_t i = 0; i < iArgumentCount; ++i)
    {
        CArgument* pArgument = pState->GetArgument(i);
        if (pArgument)
            pArguments->Add(pArgument);
        else
            pArguments->AddNull();
    }
    CReturnValue returnValue;
    pFunction->Call(pArguments.Get(), &returnValue);
    if (CArgument* pResult = returnValue.GetReturnArgument())
        pState->m_RVal.Add(pResult);
    return true;
}

// ---- engines ----

CScriptingVM::CScriptingVM(CScripting* pScripting, const char* szName)
    : m_pScripting(pScripting), m_szName(szName), m_uIdentifier(CScripting::GetVMIdentifier(szName)),
      m_FunctionCallback("", "", FunctionCallback)
{
}

// The deadline keeps the running resource's name for whoever must name it from another thread
// (a shutdown that finds the main thread stuck).
void CScriptingVM::PushScriptEnvironment(CScriptEnvironment* pEnvironment)
{
    m_EnvironmentStack.push_back(pEnvironment);
    m_pScripting->GetDeadline().PushResource(pEnvironment ? pEnvironment->GetName() : "");
}

void CScriptingVM::PopScriptEnvironment()
{
    GASSERT(!m_EnvironmentStack.empty());
    if (m_EnvironmentStack.empty())
        return;
    m_EnvironmentStack.pop_back();
    m_pScripting->GetDeadline().PopResource();
}

void CScriptingVM::PrepareNativeState(CNativeState& state) const
{
    CScriptEnvironment* pEnvironment = GetCurrentEnvironment();
    state.m_pEnvironment = pEnvironment;
    state.m_pResource = pEnvironment ? pEnvironment->GetResource() : nullptr;
}

// ---- the host ----

CScripting::CScripting()
{
    m_pReflectionNamespace = m_Global.AddNamespace("reflection");
    m_pModuleNamespace = m_Global.AddNamespace("module");
    m_pFunctionClass = m_pReflectionNamespace->NewClass("Function");
    RegisterScriptLibrary(this);
}

CScripting::~CScripting()
{
    if (m_pModuleWrapper)
        DetachModuleWrapper(this);
    m_Global.Clear();
    for (size_t i = m_VMCount; i > 0; --i)
    {
        delete m_rgVMs[i - 1].m_pVM;
        m_rgVMs[i - 1] = tVM();
    }
    m_VMCount = 0;
}

bool CScripting::AddVM(uint32_t uIdentifier, CScriptingVM* pVM)
{
    GASSERT(m_VMCount < MAX_VMS);
    if (m_VMCount >= MAX_VMS)
    {
        delete pVM;
        return false;
    }
    m_rgVMs[m_VMCount++] = {uIdentifier, pVM};
    return true;
}

CScriptingVM* CScripting::GetVM(const char* szName) const
{
    uint32_t uIdentifier = GetVMIdentifier(szName);
    for (size_t i = 0; i < m_VMCount; ++i)
    {
        if (m_rgVMs[i].m_uIdentifier == uIdentifier)
            return m_rgVMs[i].m_pVM;
    }
    return nullptr;
}

bool CScripting::DefineClasses()
{
    for (size_t i = 0; i < m_VMCount; ++i)
    {
        if (!m_rgVMs[i].m_pVM->DefineClasses())
            return false;
    }
    return true;
}

void CScripting::CollectGarbage()
{
    for (size_t i = 0; i < m_VMCount; ++i)
        m_rgVMs[i].m_pVM->CollectGarbage();
}

uint32_t CScripting::GetVMIdentifier(const char* szName)
{
    return NameKeyCaseSensitive(szName);
}

} // namespace Corvane3D
