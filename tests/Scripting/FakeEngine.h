// A scriptable fake engine for the resource, event and command tests: a "script" is a name
// whose body the test registers as a lambda, so tests drive the natives exactly as a bridge
// would (through CNativeState frames prepared by the engine) without a real language.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/Scripting.h"
#include "Engine/Stream.h"

namespace FakeEngine {

using namespace Corvane3D;

class CFakeVM;

// The last frame's result of a native called by a fake script.
struct tNativeResult
{
    bool m_bOk = false;
    Strong<CArgument> m_pValue;
    std::string m_Error;

    bool Boolean() const { return m_pValue && m_pValue->IsBoolean() && m_pValue->ToBoolean(); }
    bool IsNull() const { return !m_pValue || m_pValue->IsNull(); }
};

class CFakeEnvironment : public CScriptEnvironment
{
public:
    CFakeEnvironment(CFakeVM* pVM, std::vector<std::string>* pJournal);
    ~CFakeEnvironment() override;
    bool DoFile(Stream* pStream, const char* szFileName) override;
    // The engine owns environments: Destroy releases it once no function value holds it.
    void Destroy() override;

    void AddRef() { ++m_iReferences; }
    void Release()
    {
        if (--m_iReferences == 0)
            delete this;
    }

private:
    CFakeVM* m_pFakeVM;
    std::vector<std::string>* m_pJournal;
    int m_iReferences = 1;
};

// A script function whose body is a lambda; holds its environment like a JavaScript function.
class CFakeFunction : public CFunction
{
public:
    using Body = std::function<bool(CArgumentArray*, CReturnValue*)>;
    CFakeFunction(CScripting* pScripting, CFakeEnvironment* pEnvironment, Body body)
        : CFunction(pScripting, pEnvironment), m_pFakeEnvironment(pEnvironment), m_Body(std::move(body))
    {
        m_pFakeEnvironment->AddRef();
    }
    ~CFakeFunction() override { m_pFakeEnvironment->Release(); }

protected:
    bool Invoke(CArgumentArray* pArguments, CReturnValue* pReturnValue) override
    {
        return m_Body(pArguments, pReturnValue);
    }

private:
    CFakeEnvironment* m_pFakeEnvironment;
    Body m_Body;
};

class CFakeVM : public CScriptingVM
{
public:
    using Script = std::function<bool(CFakeEnvironment*)>;

    CFakeVM(CScripting* pScripting, const char* szName, std::vector<std::string>* pJournal,
        const char* szLanguage = nullptr)
        : CScriptingVM(pScripting, szName, szLanguage), m_pJournal(pJournal)
    {
    }
    bool DefineClasses() override { return true; }
    void CollectGarbage() override { m_pJournal->push_back(std::string("collect ") + GetName()); }
    CScriptEnvironment* CreateEnvironment(const char* szName) override
    {
        CFakeEnvironment* pEnvironment = new CFakeEnvironment(this, m_pJournal);
        pEnvironment->SetName(szName);
        ++m_iLiveEnvironments;
        m_pJournal->push_back(std::string("create ") + GetName() + " " + szName);
        return pEnvironment;
    }

    // A script whose text is szText runs body; unknown texts run as empty scripts, and the
    // text "error" fails as a script raising at its top level would.
    void SetScript(const std::string& text, Script body) { m_Scripts[text] = std::move(body); }
    const Script* FindScript(const std::string& text) const
    {
        auto it = m_Scripts.find(text);
        return it == m_Scripts.end() ? nullptr : &it->second;
    }

    // A function value received from the current environment, as a bridge makes one.
    Strong<CFakeFunction> MakeFunction(CFakeFunction::Body body)
    {
        CFakeEnvironment* pEnvironment = static_cast<CFakeEnvironment*>(GetCurrentEnvironment());
        return Strong<CFakeFunction>::Adopt(new CFakeFunction(GetScripting(), pEnvironment, std::move(body)));
    }

    // Calls a global native (or a method when pThis is given) from the current environment.
    tNativeResult Call(const char* szName, std::vector<CArgument*> arguments, CBaseObject* pThis = nullptr);

    int m_iLiveEnvironments = 0;

private:
    std::vector<std::string>* m_pJournal;
    std::map<std::string, Script> m_Scripts;
};

inline CFakeEnvironment::CFakeEnvironment(CFakeVM* pVM, std::vector<std::string>* pJournal)
    : CScriptEnvironment(pVM), m_pFakeVM(pVM), m_pJournal(pJournal)
{
}

inline CFakeEnvironment::~CFakeEnvironment()
{
    --m_pFakeVM->m_iLiveEnvironments;
}

inline bool CFakeEnvironment::DoFile(Stream* pStream, const char* szFileName)
{
    std::string text;
    char buffer[256];
    size_t count;
    while ((count = pStream->Read(buffer, sizeof(buffer))) > 0)
        text.append(buffer, count);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    m_pJournal->push_back(std::string("run ") + GetVM()->GetName() + " " + szFileName);
    CEnvironmentScope scope(this);
    CScriptEntry entry(GetVM()->GetScripting()->GetDeadline());
    if (text == "error")
        return false;
    const CFakeVM::Script* pScript = m_pFakeVM->FindScript(text);
    return pScript ? (*pScript)(this) : true;
}

inline void CFakeEnvironment::Destroy()
{
    m_pJournal->push_back(std::string("destroy ") + GetVM()->GetName() + " " + GetName());
    CScriptEnvironment::Destroy();
    Release();
}

inline tNativeResult CFakeVM::Call(const char* szName, std::vector<CArgument*> arguments, CBaseObject* pThis)
{
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    for (CArgument* pArgument : arguments)
        pArguments->Append(pArgument);
    tNativeResult result;
    ReflectedFunction* pFunction = nullptr;
    if (pThis)
        pFunction = pThis->GetReflectedClass()->GetFunction(szName);
    else
        pFunction = GetScripting()->m_Global.GetFunction(szName);
    if (!pFunction)
    {
        result.m_Error = "no such function";
        return result;
    }
    CNativeState state(GetScripting(), pArguments.Get());
    PrepareNativeState(state);
    if (pThis)
        state.SetThis(pThis);
    result.m_bOk = pFunction->Call(&state, static_cast<int32_t>(pArguments->GetCount()));
    if (!result.m_bOk)
        result.m_Error = GetLastErrorText();
    if (CArgument* pValue = state.GetReturnArgument())
        result.m_pValue = Strong<CArgument>::Adopt(pValue->Clone());
    return result;
}

// Reads a property of the global namespace (or of pThis) from the current environment.
inline Strong<CArgument> GetProperty(CScriptingVM* pVM, const char* szName, CBaseObject* pThis = nullptr)
{
    ReflectedProperty* pProperty = pThis ? pThis->GetReflectedClass()->GetProperty(szName)
                                         : pVM->GetScripting()->m_Global.GetProperty(szName);
    if (!pProperty)
        return {};
    CNativeState state(pVM->GetScripting(), nullptr);
    pVM->PrepareNativeState(state);
    if (pThis)
        state.SetThis(pThis);
    if (!pProperty->Get(&state) || !state.GetReturnArgument())
        return {};
    return Strong<CArgument>::Adopt(state.GetReturnArgument()->Clone());
}

// ---- argument shorthands ----
inline CArgument* Str(const char* sz) { return new CArgumentString(sz); }
inline CArgument* Bool(bool b) { return new CArgumentBoolean(b); }
inline CArgument* Int(int32_t i) { return new CArgumentInteger(i); }
inline CArgument* Nil() { return new CArgument(ARGUMENT_NIL); }
inline CArgument* Fn(CFunction* pFunction) { return new CArgumentFunction(pFunction); }
inline CArgument* Obj(CBaseObject* pObject) { return pObject ? pObject->CreateArgument() : new CArgument(ARGUMENT_NIL); }

} // namespace FakeEngine
