// The scripting host: the reflection registry, the script engines, their per-resource
// environments and the engine-neutral function values native code holds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/DefineHandlers.h"
#include "Engine/NativeState.h"
#include "Engine/Reflection.h"
#include "Engine/ScriptDeadline.h"

namespace Corvane3D {

class CResource;
class CScripting;
class CScriptingVM;
class Stream;

// Shared by an environment and the function values received from it, so a function value
// can tell that its environment is gone instead of running against freed state.
struct tEnvironmentLife
{
    bool m_bDestroyed = false;
};

// One engine's scope for one resource.
class CScriptEnvironment
{
public:
    explicit CScriptEnvironment(CScriptingVM* pVM);
    virtual ~CScriptEnvironment();
    CScriptEnvironment(const CScriptEnvironment&) = delete;
    CScriptEnvironment& operator=(const CScriptEnvironment&) = delete;

    // Called once when the resource stops; the environment may live on while function values
    // of its engine still hold it, but none of them runs again.
    virtual void Destroy();
    // Compiles the whole stream under szFileName and runs its top level here, under the call
    // deadline. False when compiling or running failed; the engine has logged why.
    virtual bool DoFile(Stream* pStream, const char* szFileName) = 0;

    CScriptingVM* GetVM() const { return m_pVM; }
    CResource* GetResource() const { return m_pResource; }
    void SetResource(CResource* pResource) { m_pResource = pResource; }
    // The resource's name as given at creation.
    const char* GetName() const { return m_Name.c_str(); }
    void SetName(const char* szName) { m_Name = szName ? szName : ""; }
    bool IsDestroyed() const { return m_pLife->m_bDestroyed; }
    const std::shared_ptr<tEnvironmentLife>& GetLife() const { return m_pLife; }

protected:
    // Marks the environment destroyed; engines call it from their Destroy.
    void MarkDestroyed() { m_pLife->m_bDestroyed = true; }

private:
    CScriptingVM* m_pVM;
    CResource* m_pResource = nullptr;
    std::string m_Name;
    std::shared_ptr<tEnvironmentLife> m_pLife = std::make_shared<tEnvironmentLife>();
};

// An engine-neutral script function held by native code (handlers, timers, exports).
class CFunction : public CBaseObject
{
public:
    // pEnvironment is where the function was received; its engine runs the call there.
    CFunction(CScripting* pScripting, CScriptEnvironment* pEnvironment);
    // A function made by native code (a module's callback): it has no environment to outlive.
    explicit CFunction(CScripting* pScripting);

    // Runs the function with its environment pushed and under the call deadline. Null slots
    // of pArguments reach the script as its null. False when the script raised (logged by the
    // engine) or when the function's environment was destroyed (refused and logged).
    bool Call(CArgumentArray* pArguments, CReturnValue* pReturnValue = nullptr);

    CScriptEnvironment* GetEnvironment() const { return m_pEnvironment; }
    bool IsEnvironmentAlive() const { return m_pLife && !m_pLife->m_bDestroyed; }
    bool IsNative() const { return m_bNative; }
    CScripting* GetScripting() const { return m_pScripting; }

protected:
    // The engine's own call, with the environment already pushed and the deadline entered.
    virtual bool Invoke(CArgumentArray* pArguments, CReturnValue* pReturnValue) = 0;

private:
    CScripting* m_pScripting;
    CScriptEnvironment* m_pEnvironment;
    std::shared_ptr<tEnvironmentLife> m_pLife;
    bool m_bNative = false;
};

// The native callback through which engines expose function values to scripts: pData is the
// CFunction. Passes every argument on and returns the function's first result.
bool FunctionCallback(CNativeState* pState, int32_t iArgumentCount, void* pData);

// The base of every script engine bridge.
class CScriptingVM
{
public:
    CScriptingVM(CScripting* pScripting, const char* szName);
    virtual ~CScriptingVM() = default;
    CScriptingVM(const CScriptingVM&) = delete;
    CScriptingVM& operator=(const CScriptingVM&) = delete;

    // Called once after every registration, and again only for classes added later; defines
    // every class of the registry not yet defined here, parents first. False stops start-up.
    virtual bool DefineClasses() = 0;
    // A full garbage collection of the engine.
    virtual void CollectGarbage() = 0;
    // A fresh, empty environment for the resource called szName; null on failure.
    virtual CScriptEnvironment* CreateEnvironment(const char* szName) = 0;

    const char* GetName() const { return m_szName; }
    uint32_t GetIdentifier() const { return m_uIdentifier; }
    CScripting* GetScripting() const { return m_pScripting; }

    // ---- the environments whose code runs right now, innermost last ----
    void PushScriptEnvironment(CScriptEnvironment* pEnvironment);
    void PopScriptEnvironment();
    CScriptEnvironment* GetCurrentEnvironment() const
    {
        return m_EnvironmentStack.empty() ? nullptr : m_EnvironmentStack.back();
    }
    size_t GetEnvironmentDepth() const { return m_EnvironmentStack.size(); }
    // True while code of pEnvironment runs at any depth (its resource must not stop then).
    bool IsEnvironmentActive(const CScriptEnvironment* pEnvironment) const
    {
        for (const CScriptEnvironment* pActive : m_EnvironmentStack)
        {
            if (pActive == pEnvironment)
                return true;
        }
        return false;
    }

    // A frame for a native call made by script code of the current environment.
    void PrepareNativeState(CNativeState& state) const;

    // The engine's own ScriptFunction around FunctionCallback, for exposing function values.
    const ScriptFunction& GetFunctionCallback() const { return m_FunctionCallback; }

private:
    CScripting* m_pScripting;
    const char* m_szName;
    uint32_t m_uIdentifier;
    std::vector<CScriptEnvironment*> m_EnvironmentStack;
    ScriptFunction m_FunctionCallback;
};

// Pushes an environment on its engine's stack for a scope.
class CEnvironmentScope
{
public:
    explicit CEnvironmentScope(CScriptEnvironment* pEnvironment) : m_pVM(pEnvironment->GetVM())
    {
        m_pVM->PushScriptEnvironment(pEnvironment);
    }
    ~CEnvironmentScope() { m_pVM->PopScriptEnvironment(); }
    CEnvironmentScope(const CEnvironmentScope&) = delete;
    CEnvironmentScope& operator=(const CEnvironmentScope&) = delete;

private:
    CScriptingVM* m_pVM;
};

class CScripting
{
public:
    static constexpr size_t MAX_VMS = 16;

    // Creates the registry with the reflection and module namespaces, the Function class and
    // the built-in library.
    CScripting();
    // Clears the registry (engines release their class handles), then deletes the engines.
    ~CScripting();
    CScripting(const CScripting&) = delete;
    CScripting& operator=(const CScripting&) = delete;

    // Takes ownership; false (and the engine is deleted) beyond 16 engines.
    bool AddVM(uint32_t uIdentifier, CScriptingVM* pVM);
    bool AddVM(CScriptingVM* pVM) { return AddVM(pVM->GetIdentifier(), pVM); }
    CScriptingVM* GetVM(const char* szName) const;
    size_t GetVMCount() const { return m_VMCount; }
    CScriptingVM* GetVMAt(size_t index) const { return index < m_VMCount ? m_rgVMs[index].m_pVM : nullptr; }
    // Every engine in registration order; false at the first that fails.
    bool DefineClasses();
    // A full collection in every engine, in registration order.
    void CollectGarbage();

    // The CRC-32 of an engine's name as written.
    static uint32_t GetVMIdentifier(const char* szName);

    CScriptDeadline& GetDeadline() { return m_Deadline; }
    CDefineHandlers& GetDefines() { return m_Defines; }

    ReflectedNamespace m_Global{"global"};
    ReflectedNamespace* m_pReflectionNamespace = nullptr;
    ReflectedNamespace* m_pModuleNamespace = nullptr;
    ReflectedClass* m_pFunctionClass = nullptr;
    ReflectedClass* m_pTextReaderClass = nullptr;
    // Opaque wrapper handed to native modules; created and owned by the module interface.
    void* m_pModuleWrapper = nullptr;

private:
    struct tVM
    {
        uint32_t m_uIdentifier = 0;
        CScriptingVM* m_pVM = nullptr;
    };
    size_t m_VMCount = 0;
    tVM m_rgVMs[MAX_VMS];
    CDefineHandlers m_Defines;
    CScriptDeadline m_Deadline;
};

// Registers the built-in library (streams, text readers, vectors, matrices, global helpers,
// the reflection functions) on the host's global namespace.
void RegisterScriptLibrary(CScripting* pScripting);

} // namespace Corvane3D
