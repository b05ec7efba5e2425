// The Squirrel bridge: one VM whose threads are the resources' environments, with reflected
// namespaces as tables and reflected classes as Squirrel classes carrying native objects.
#pragma once

#include <squirrel.h>

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "Engine/Scripting.h"

namespace Corvane3D {

class CSqHold;
class CSqScriptEnvironment;

// A class handle: a counted hold on the Squirrel class object, kept in the reflected class's
// user-data slot and used as the class's type tag.
struct tSquirrelStrongReference;

class CSqScripting : public CScriptingVM
{
public:
    // What all Squirrel code together may hold; past it scripts get "not enough memory".
    static constexpr SQUnsignedInteger MEMORY_BUDGET = 256u * 1024 * 1024;
    // Machine stack kept free below script code: natives, metamethods, threads made by
    // scripts and the compiler all nest on it.
    static constexpr size_t STACK_RESERVE = 1024 * 1024;
    // The error the library raises when call frames or the machine stack run out.
    static constexpr const char* OVERFLOW_ERROR = "stack overflow";

    explicit CSqScripting(CScripting* pScripting);
    // Releases every environment still alive, closes the VM and detaches every hold.
    ~CSqScripting() override;

    // The VM set-up; false (logged) when the VM cannot be opened.
    bool Initialise();

    bool DefineClasses() override;
    void CollectGarbage() override;
    CScriptEnvironment* CreateEnvironment(const char* szName) override;

    HSQUIRRELVM GetSquirrelVM() const { return m_VM; }
    // The bridge of a VM or any of its threads.
    static CSqScripting* FromVM(HSQUIRRELVM v);

    // ---- value conversion (SqValues.cpp) ----
    // Pushes the value; anything without a Squirrel form is pushed as null.
    void PushArgument(const CArgument* pArgument, HSQUIRRELVM v, uint32_t uDepth = 0);
    // The value at idx as a new CArgument (caller owns it); never null.
    CArgument* CreateArgument(HSQUIRRELVM v, SQInteger idx, uint32_t uDepth = 0);
    // Pushes the one instance of the object (made on first use); null without a class.
    void PushObject(CBaseObject* pObject, HSQUIRRELVM v);
    // The native object behind an instance of a reflected class at idx, or null.
    CBaseObject* GetNativeObject(HSQUIRRELVM v, SQInteger idx);
    // Binds pObject to the instance at idx: user pointer, release hook, identity record, and
    // one reference held by the instance.
    void BindInstance(HSQUIRRELVM v, SQInteger idx, CBaseObject* pObject);

    // ---- bookkeeping ----
    void AddEnvironment(CSqScriptEnvironment* pEnvironment) { m_Environments.push_back(pEnvironment); }
    void RemoveEnvironment(CSqScriptEnvironment* pEnvironment);
    void AddHold(CSqHold* pHold) { m_Holds.insert(pHold); }
    void RemoveHold(CSqHold* pHold) { m_Holds.erase(pHold); }
    bool IsOwnTypeTag(SQUserPointer pTag) const { return pTag && m_TypeTags.count(pTag) != 0; }

    // ---- the call deadline ----
    // Whether the running entry overran; scripts get the timeout error from then on.
    bool IsExpired() const { return GetScripting()->GetDeadline().IsExpired(); }
    // Raises the timeout error on v; returns the native failure code.
    SQInteger ThrowTimeout(HSQUIRRELVM v);
    // Called before every entry into script code on this thread; an outermost entry may
    // report its own timeout and overflow again.
    void BeginEntry();
    // True once per entry: whether this timeout still has to be logged.
    bool TakeTimeoutReport();
    // False when szError is the overflow error and this entry already reported one: it
    // passes every nested thread and native call on its way out.
    bool TakeOverflowReport(const char* szError);

private:
    bool DefineClass(ReflectedClass* pClass);
    bool DefineNamespaceClasses(ReflectedNamespace* pNamespace);
    void DeleteRootSlots();
    void DetachStandardInput();
    void SealLibraryClasses();
    static SQInteger InterruptHook(HSQUIRRELVM v);

    HSQUIRRELVM m_VM = nullptr;
    std::vector<CSqScriptEnvironment*> m_Environments;
    std::unordered_set<CSqHold*> m_Holds;
    std::unordered_set<SQUserPointer> m_TypeTags;
    bool m_bTimeoutReported = false;
    bool m_bOverflowReported = false;
};

// Something that keeps Squirrel objects alive (class handles, held closures, table
// references, object identity records). The bridge detaches every hold when it closes the
// VM, so a hold that outlives the VM never touches it again.
class CSqHold
{
public:
    explicit CSqHold(CSqScripting* pBridge) : m_pBridge(pBridge)
    {
        if (m_pBridge)
            m_pBridge->AddHold(this);
    }
    virtual ~CSqHold()
    {
        if (m_pBridge)
            m_pBridge->RemoveHold(this);
    }
    CSqHold(const CSqHold&) = delete;
    CSqHold& operator=(const CSqHold&) = delete;

    // Called by the closing bridge; must not touch the VM.
    void Detach() { m_pBridge = nullptr; }
    CSqScripting* GetBridge() const { return m_pBridge; }
    // The VM, or null once the bridge closed it.
    HSQUIRRELVM GetSquirrelVM() const { return m_pBridge ? m_pBridge->GetSquirrelVM() : nullptr; }

private:
    CSqScripting* m_pBridge;
};

// One counted hold on a Squirrel object.
class CSqObjectHold : public CSqHold
{
public:
    // Takes a new reference on obj.
    CSqObjectHold(CSqScripting* pBridge, const HSQOBJECT& obj);
    ~CSqObjectHold() override;
    const HSQOBJECT& GetObject() const { return m_Object; }

private:
    HSQOBJECT m_Object;
};

struct tSquirrelStrongReference : public CSqObjectHold
{
    using CSqObjectHold::CSqObjectHold;
};

} // namespace Corvane3D
