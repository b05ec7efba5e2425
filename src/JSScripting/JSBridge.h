// The JavaScript bridge's own types: the engine, its class records, the references that bind
// native objects to their wrappers, environments, held functions and held values.
#pragma once

#include <jsapi.h>
#include <jsfriendapi.h>
#include <js/Class.h>
#include <js/Promise.h>
#include <js/Realm.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Engine/ArgumentKinds.h"
#include "Engine/Scripting.h"
#include "JSScripting/JSScripting.h"

namespace Corvane3D {

class CArgumentMap;
class CJSScripting;
class CJSScriptingClass;

// A strong hold on one JavaScript value, traced by the engine's root tracer. Outlives the engine
// safely: the engine empties every root before it destroys its context.
class CJSRoot
{
public:
    CJSRoot() = default;
    ~CJSRoot() { Reset(); }
    CJSRoot(const CJSRoot&) = delete;
    CJSRoot& operator=(const CJSRoot&) = delete;

    void Set(CJSScripting* pBridge, const JS::Value& value);
    void Reset();
    JS::Value Get() const { return m_Value.get(); }
    JSObject* GetObject() const { return m_Value.get().isObject() ? &m_Value.get().toObject() : nullptr; }
    CJSScripting* GetBridge() const { return m_pBridge; }

private:
    friend class CJSScripting;
    CJSScripting* m_pBridge = nullptr;
    JS::Heap<JS::Value> m_Value;
    CJSRoot* m_pPrev = nullptr;
    CJSRoot* m_pNext = nullptr;
};

// A native object's JavaScript wrapper, or a class prototype (no native object). The wrapper's
// reserved slot points here. While native code holds the object the wrapper is rooted; after
// that the wrapper decides, through its finaliser, when the object's memory goes.
class CJSReferenceable : public IJSScriptReference
{
public:
    CJSReferenceable(CJSScripting* pBridge, CBaseObject* pObject, CJSScriptingClass* pClass);
    ~CJSReferenceable() override;

    bool TakeOverDestruction(CBaseObject* pObject) override;
    void OnObjectDestroyed(CBaseObject* pObject) override;

    void Root();
    void Unroot();
    bool IsRooted() const { return m_bRooted; }

    CJSScripting* m_pBridge;
    CBaseObject* m_pObject;
    // Weak: cleared by the finaliser, updated when the collector moves the wrapper.
    JSObject* m_pWrapper = nullptr;
    bool m_bSealed = true;
    CJSScriptingClass* m_pClass;

private:
    bool m_bRooted = false;
};

// The library's description of a class with its name, and how many objects of it live: the
// record outlives its class until the last of them is finalised.
struct tJSClassRecord
{
    JSClass m_Class;
    char m_szName[64];
    int32_t m_iLiveObjects;
};

// One reflected class in JavaScript: the class description, the prototype in the base realm
// and the reflected class its constructor builds.
class CJSScriptingClass
{
public:
    CJSScriptingClass(CJSScripting* pBridge, ReflectedClass* pClass);
    ~CJSScriptingClass();

    JSObject* GetPrototype() const { return m_pPrototype ? m_pPrototype->m_pWrapper : nullptr; }
    const JSClass* GetJSClass() const { return &m_pRecord->m_Class; }
    const char* GetName() const { return m_pRecord->m_szName; }

    CJSScripting* m_pBridge;
    ReflectedClass* m_pReflectedClass;
    tJSClassRecord* m_pRecord;
    CJSReferenceable* m_pPrototype = nullptr;
    CJSRoot m_Constructor;
    bool m_bAllowSubclassing = true;
};

// One resource's scope: a global object in a realm of its own. The realm holds one reference
// on the environment until the collector destroys the realm.
class CJSScriptEnvironment : public CBaseObject, public CScriptEnvironment
{
public:
    CJSScriptEnvironment(CJSScripting* pBridge);
    ~CJSScriptEnvironment() override;

    void Destroy() override;
    bool DoFile(Stream* pStream, const char* szFileName) override;

    JSObject* GetGlobal() const { return m_Global.GetObject(); }
    void SetGlobal(JSObject* pGlobal);
    // The collector destroyed the realm; during shut-down the engine itself is going too.
    void OnRealmDestroyed();
    // The resource used up the heap: its global goes, so its realm can be collected, and no
    // entry runs here any more; its resource stops it for good.
    void Quarantine() { m_Global.Reset(); }
    CJSScripting* GetBridge() const { return m_pBridge; }

private:
    CJSScripting* m_pBridge;
    CJSRoot m_Global;
};

// A JavaScript function held by native code. The rooted function keeps its realm, and the
// realm its environment, alive.
class CJSFunction : public CFunction
{
public:
    CJSFunction(CJSScripting* pBridge, CScriptEnvironment* pEnvironment, JSObject* pFunction);

protected:
    bool Invoke(CArgumentArray* pArguments, CReturnValue* pReturnValue) override;

private:
    CJSRoot m_Function;
};

// A JavaScript object that has no other representation, held inside an ARGUMENT_JSVALUE.
class CJSValueHandle : public IScriptValueHandle
{
public:
    CJSValueHandle(CJSScripting* pBridge, JSObject* pObject) { m_Object.Set(pBridge, JS::ObjectValue(*pObject)); }
    IScriptValueHandle* Duplicate() const override;
    JSObject* GetObject() const { return m_Object.GetObject(); }
    CJSScripting* GetBridge() const { return m_Object.GetBridge(); }

private:
    CJSRoot m_Object;
};

// Shared with the watchdog thread: the context to interrupt, null once the engine is gone.
struct tJSInterruptTarget
{
    std::mutex m_Mutex;
    JSContext* m_pContext = nullptr;
};

class CJSScripting : public CScriptingVM
{
public:
    static constexpr uint32_t HEAP_LIMIT = 33554432;
    static constexpr uint32_t NURSERY_SIZE = 16777216;
    static constexpr size_t STACK_QUOTA = 1024 * 1024;
    // Promise jobs one resource may run in one entry (a few megabytes of promises at most).
    static constexpr uint32_t MAX_JOBS_PER_ENTRY = 50000;
    // Before an entry the heap is collected when it holds more than this; a resource is
    // stopped when live data still holds more than the second after a collection.
    static constexpr uint64_t HEAP_NEARLY_FULL = HEAP_LIMIT / 4 * 3;
    static constexpr uint64_t HEAP_LIVE_LIMIT = HEAP_LIMIT / 2;

    CJSScripting(CScripting* pScripting, const tJSScriptingOptions& options);
    ~CJSScripting() override;

    // Start-up steps 2 to 6; false (having logged) when the engine must be discarded.
    bool Initialise();

    bool DefineClasses() override;
    void CollectGarbage() override;
    CScriptEnvironment* CreateEnvironment(const char* szName) override;

    JSContext* GetContext() const { return m_cx; }
    JSObject* GetBaseGlobal() const { return m_BaseGlobal.GetObject(); }
    CJSScriptingClass* GetReferenceableClass() const { return m_pReferenceable; }
    CScripting* GetHost() const { return GetScripting(); }
    CJSScriptEnvironment* GetCurrentJSEnvironment() const
    {
        return static_cast<CJSScriptEnvironment*>(GetCurrentEnvironment());
    }

    // ---- roots and references ----
    void LinkRoot(CJSRoot* pRoot);
    void UnlinkRoot(CJSRoot* pRoot);
    void AddRootedWrapper(CJSReferenceable* pReference) { m_RootedWrappers.insert(pReference); }
    void RemoveRootedWrapper(CJSReferenceable* pReference) { m_RootedWrappers.erase(pReference); }
    void AddReference(CJSReferenceable* pReference) { m_References.insert(pReference); }
    void RemoveReference(CJSReferenceable* pReference) { m_References.erase(pReference); }
    // Class records are freed only after a collection, when no object of theirs is left.
    void TrashClass(JSClass* pClass);
    static int32_t GetLiveObjectCount(const JSClass* pClass) { return RecordOf(pClass)->m_iLiveObjects; }
    static tJSClassRecord* RecordOf(const JSClass* pClass)
    {
        return reinterpret_cast<tJSClassRecord*>(const_cast<JSClass*>(pClass));
    }
    static void FreeClassRecord(JSClass* pClass) { delete RecordOf(pClass); }
    bool IsShuttingDown() const { return m_bShuttingDown; }

    // The rooting test mode's collection point.
    void StressCollect()
    {
        if (m_Options.m_bCollectAtEveryStep && !m_bCollecting)
            ForceCollect();
    }

    // ---- classes (JSClasses.cpp) ----
    bool InitialiseClass(CJSScriptingClass* pClass, CJSScriptingClass* pParent);
    static CJSScriptingClass* GetClassRecord(ReflectedClass* pClass, uint32_t uIdentifier);
    // The native object behind a wrapper (through cross-compartment wrappers), or null.
    static CJSReferenceable* GetReference(JSObject* pObject);

    // ---- values (JSValues.cpp) ----
    // A JavaScript value as a new CArgument (caller owns it), or null with an exception pending.
    CArgument* ToArgument(JS::HandleValue value, int iDepth = 0);
    // A CArgument as a JavaScript value in the current realm; false with an exception pending.
    bool FromArgument(const CArgument* pArgument, JS::MutableHandleValue value, bool bReturnValue, int iDepth = 0);
    bool PushObject(CBaseObject* pObject, JS::MutableHandleValue value, bool bReturnValue);

    // The argument list of a native call, reused while no native kept the previous one. Its
    // number and boolean values stay in it and are overwritten when the next call passes the
    // same kinds, so the usual call allocates nothing for its arguments.
    Strong<CArgumentArray> AcquireArguments()
    {
        if (m_SpareArguments.empty())
            return Strong<CArgumentArray>::Adopt(new CArgumentArray);
        Strong<CArgumentArray> pArguments = std::move(m_SpareArguments.back());
        m_SpareArguments.pop_back();
        return pArguments;
    }
    void ReleaseArguments(Strong<CArgumentArray> pArguments);
    // Converts the call's arguments into pArguments, overwriting its values in place when
    // they are plain values of the same kinds nobody else holds.
    bool ConvertArguments(const JS::CallArgs& args, int32_t iArgumentCount, CArgumentArray* pArguments);

    // ---- isolation between resources (JSIsolation.cpp) ----
    // Opaque wrappers between resource realms, no code generation in the base realm.
    void InstallIsolation();
    // Freezes the base realm's standard objects, and a class's prototype and constructor.
    bool FreezeBaseRealm();
    bool FreezeClass(CJSScriptingClass* pClass);
    // Brings an object held by native code into the current realm: the same object within its
    // realm, a wrapper into or out of the base realm, a copy (opaque when it cannot be copied)
    // from another resource. False with an exception pending.
    bool CrossRealms(JS::MutableHandleValue value);

    // ---- natives and publication (JSNatives.cpp) ----
    bool PublishNamespace(JS::HandleObject target, ReflectedNamespace* pNamespace);
    bool DefineMembers(CJSScriptingClass* pClass, JS::HandleObject prototype);
    // A native function calling a held function value.
    JSObject* NewFunctionValue(CFunction* pFunction);
    // Runs a native in a frame: converts arguments, calls, converts the result.
    bool CallNative(const JS::CallArgs& args, const ScriptFunction& function, void* pData, CBaseObject* pThis,
        int32_t iArgumentCount);

    // ---- running code and errors (JSErrors.cpp, JSScripting.cpp) ----
    // Logs the pending exception in the error report format and clears it. An uncatchable
    // abort (the deadline) was logged when it happened and logs nothing here.
    void ReportPendingException();
    void ReportValue(JS::HandleValue exception, JS::HandleObject stack);
    // Outermost entries from native code: run the promise jobs when the last one unwinds.
    void BeginEntry() { ++m_iEntryDepth; }
    void EndEntry();
    bool IsAborting() const { return m_bAborting; }
    // True when the call deadline has run out: an abort was requested and is logged once.
    bool CheckDeadline();

    // ---- the shared heap (JSHeap.cpp) ----
    void WatchHeap();
    // Counts a job of the environment in this entry; false (logged, its jobs dropped) past the
    // limit.
    bool CountJob(CJSScriptEnvironment* pEnvironment);
    void DropJobs(CJSScriptEnvironment* pEnvironment);
    // After an allocation failed: collects, and stops the resource holding the most of the heap
    // when live data still fills most of it.
    void RecoverHeap();
    // Before an outermost entry: the same when the heap is nearly full.
    void PrepareEntry();
    uint64_t GetHeapUsed() const;

    // ---- promises (JSJobs.cpp) ----
    void EnqueueJob(JS::HandleObject job);
    void RunJobs();
    void TrackRejection(JS::HandleObject promise, bool bHandled);
    void ReportRejections();

    const tJSScriptingOptions& GetOptions() const { return m_Options; }

private:
    static constexpr size_t MAX_SPARE_ARGUMENTS = 8;

    CArgument* ObjectToArgument(JS::HandleObject object, int iDepth);
    CArgument* ArrayToArgument(JS::HandleObject array, int iDepth);
    bool ArrayFromArgument(const CArgumentArray* pArray, JS::MutableHandleValue value, int iDepth);
    bool MapFromArgument(const CArgumentMap* pMap, JS::MutableHandleValue value, int iDepth);
    bool BoxFromArgument(const CArgument* pArgument, JS::MutableHandleValue value);
    CScriptEnvironment* TryCreateEnvironment(const char* szName, bool bReport);
    bool CreateContext();
    bool CreateBaseGlobal();
    bool DefineClass(ReflectedClass* pClass);
    bool DefineNamespaceClasses(ReflectedNamespace* pNamespace);
    void ForceCollect();
    void EmptyClassTrash();
    void DropAllRoots();

    static void TraceRoots(JSTracer* pTracer, void* pData);
    static bool InterruptCallback(JSContext* cx);
    static void OnOutOfMemory(JSContext* cx, void* pData);
    static void DestroyRealm(JS::GCContext* pGC, JS::Realm* pRealm);
    static void RejectionTracker(JSContext* cx, bool bMutedErrors, JS::HandleObject promise,
        JS::PromiseRejectionHandlingState state, void* pData);

    tJSScriptingOptions m_Options;
    JSContext* m_cx = nullptr;
    std::unique_ptr<JS::JobQueue> m_pJobQueue;
    std::shared_ptr<tJSInterruptTarget> m_pInterruptTarget;
    CJSRoot* m_pRoots = nullptr;
    std::unordered_set<CJSReferenceable*> m_RootedWrappers;
    std::unordered_set<CJSReferenceable*> m_References;
    CJSRoot m_BaseGlobal;
    CJSScriptingClass* m_pReferenceable = nullptr;
    ReflectedClass* m_pReferenceableReflected = nullptr;
    std::vector<JSClass*> m_ClassTrash;
    std::vector<Strong<CArgumentArray>> m_SpareArguments;
    bool m_bCollecting = false;
    bool m_bShuttingDown = false;
    int32_t m_iEntryDepth = 0;
    bool m_bAborting = false;
    bool m_bRunningJobs = false;
    bool m_bHeapExhausted = false;
    std::unordered_map<CJSScriptEnvironment*, uint32_t> m_JobCounts;

    struct tJob
    {
        std::unique_ptr<CJSRoot> m_pFunction;
        Strong<CJSScriptEnvironment> m_pEnvironment;
    };
    std::deque<tJob> m_Jobs;
    struct tRejection
    {
        std::unique_ptr<CJSRoot> m_pPromise;
        Strong<CJSScriptEnvironment> m_pEnvironment;
    };
    std::vector<tRejection> m_Rejections;
    friend class CJSJobQueue;
};

// Enters a realm and pushes its environment for one entry from native code.
CJSScriptEnvironment* GetRealmEnvironment(JS::Realm* pRealm);

// Finalise, add-property and moved hooks shared by every reflected class.
namespace JSClassHooks {
extern const JSClassOps OPS;
extern const js::ClassExtension EXTENSION;
} // namespace JSClassHooks

} // namespace Corvane3D
