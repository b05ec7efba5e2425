// The engine's life: process-wide library start-up, the context and its callbacks, roots,
// collections and shut-down.
#include "JSBridge.h"

#include <js/ContextOptions.h>
#include <js/GCAPI.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/Stack.h>

#include <cstdlib>

#include "Engine/Assert.h"
#include "Engine/Context.h"

namespace Corvane3D {

namespace {

// The library starts once per process and never again after it was shut down.
bool g_bLibraryStarted = false;
const char* g_szLibraryFailure = nullptr;
// The library allows one context per thread at a time; a second one crashes it.
thread_local CJSScripting* t_pLiveEngine = nullptr;
int32_t g_iLiveEngines = 0;

void ShutDownLibrary()
{
    if (g_bLibraryStarted && g_iLiveEngines == 0)
        JS_ShutDown();
}

// Null when the library is usable, else why not.
const char* StartLibrary(bool bInjectFailure)
{
    if (bInjectFailure)
        return "the JavaScript library failed to initialise (injected failure)";
    if (g_bLibraryStarted || g_szLibraryFailure)
        return g_szLibraryFailure;
    g_szLibraryFailure = JS_InitWithFailureDiagnostic();
    if (g_szLibraryFailure)
        return g_szLibraryFailure;
    g_bLibraryStarted = true;
    std::atexit(ShutDownLibrary);
    return nullptr;
}

} // namespace

// ---- the job queue: promise jobs kept with their environment ----

class CJSJobQueue : public JS::JobQueue
{
public:
    explicit CJSJobQueue(CJSScripting* pBridge) : m_pBridge(pBridge) {}

    JSObject* getIncumbentGlobal(JSContext* cx) override { return JS::CurrentGlobalOrNull(cx); }
    bool enqueuePromiseJob(JSContext* cx, JS::HandleObject promise, JS::HandleObject job,
        JS::HandleObject allocationSite, JS::HandleObject incumbentGlobal) override
    {
        m_pBridge->EnqueueJob(job);
        return true;
    }
    void runJobs(JSContext* cx) override { m_pBridge->RunJobs(); }
    bool empty() const override { return m_pBridge->m_Jobs.empty(); }

private:
    js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext*) override { return js::MakeUnique<SavedJobQueue>(); }

    CJSScripting* m_pBridge;
};

// ---- roots ----

void CJSRoot::Set(CJSScripting* pBridge, const JS::Value& value)
{
    if (m_pBridge != pBridge)
    {
        Reset();
        if (!pBridge)
            return;
        pBridge->LinkRoot(this);
    }
    m_Value = value;
}

void CJSRoot::Reset()
{
    if (!m_pBridge)
        return;
    m_Value = JS::UndefinedValue();
    m_pBridge->UnlinkRoot(this);
}

void CJSScripting::LinkRoot(CJSRoot* pRoot)
{
    pRoot->m_pBridge = this;
    pRoot->m_pPrev = nullptr;
    pRoot->m_pNext = m_pRoots;
    if (m_pRoots)
        m_pRoots->m_pPrev = pRoot;
    m_pRoots = pRoot;
}

void CJSScripting::UnlinkRoot(CJSRoot* pRoot)
{
    if (pRoot->m_pPrev)
        pRoot->m_pPrev->m_pNext = pRoot->m_pNext;
    else
        m_pRoots = pRoot->m_pNext;
    if (pRoot->m_pNext)
        pRoot->m_pNext->m_pPrev = pRoot->m_pPrev;
    pRoot->m_pPrev = pRoot->m_pNext = nullptr;
    pRoot->m_pBridge = nullptr;
}

void CJSScripting::TraceRoots(JSTracer* pTracer, void* pData)
{
    CJSScripting* pBridge = static_cast<CJSScripting*>(pData);
    for (CJSRoot* pRoot = pBridge->m_pRoots; pRoot; pRoot = pRoot->m_pNext)
        JS::TraceEdge(pTracer, &pRoot->m_Value, "held value");
    for (CJSReferenceable* pReference : pBridge->m_RootedWrappers)
        JS::TraceRoot(pTracer, &pReference->m_pWrapper, "wrapper");
}

// Every hold outside the engine lets go before the context goes, so none of them touches it
// afterwards.
void CJSScripting::DropAllRoots()
{
    m_Jobs.clear();
    m_Rejections.clear();
    while (m_pRoots)
        m_pRoots->Reset();
    for (CJSReferenceable* pReference : std::vector<CJSReferenceable*>(m_RootedWrappers.begin(), m_RootedWrappers.end()))
        pReference->Unroot();
}

void CJSScripting::TrashClass(JSClass* pClass)
{
    m_ClassTrash.push_back(pClass);
}

// ---- start-up ----

CJSScripting::CJSScripting(CScripting* pScripting, const tJSScriptingOptions& options)
    : CScriptingVM(pScripting, "SpiderMonkey"), m_Options(options)
{
    m_pReferenceableReflected = new ReflectedClass("Referenceable", nullptr);
}

bool CJSScripting::CreateContext()
{
    if (m_Options.m_InjectedFailure != tJSScriptingOptions::FAIL_CONTEXT)
        m_cx = JS_NewContext(HEAP_LIMIT);
    GASSERT(m_cx != nullptr);
    if (!m_cx)
    {
        Context::Get()->LogError("%s", "Unable to create the JavaScript context");
        return false;
    }
    JS_SetGCParameter(m_cx, JSGC_MAX_NURSERY_BYTES, NURSERY_SIZE);
    // Wrappers are weak while scripts alone hold them; with whole collections only, a weak
    // pointer never needs a read barrier.
    JS_SetGCParameter(m_cx, JSGC_INCREMENTAL_GC_ENABLED, 0);
    JS_SetNativeStackQuota(m_cx, STACK_QUOTA);
    JS_SetContextPrivate(m_cx, this);
    JS::ContextOptionsRef(m_cx).setAsyncStack(true).setSourcePragmas(true);
    m_pJobQueue = std::make_unique<CJSJobQueue>(this);
    JS::SetJobQueue(m_cx, m_pJobQueue.get());
    JS::SetPromiseRejectionTrackerCallback(m_cx, RejectionTracker, this);
    JS::SetDestroyRealmCallback(m_cx, DestroyRealm);
    JS_AddExtraGCRootsTracer(m_cx, TraceRoots, this);
    JS_AddInterruptCallback(m_cx, InterruptCallback);
    InstallIsolation();
    WatchHeap();
    if (m_Options.m_InjectedFailure == tJSScriptingOptions::FAIL_SELF_HOSTED || !JS::InitSelfHostedCode(m_cx))
    {
        GShowAssert("0", __FILE__, __func__, __LINE__);
        Context::Get()->LogError("%s", "Unable to initialise the JavaScript self-hosted code");
        return false;
    }
    return true;
}

const JSClass GLOBAL_CLASS = {"Global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps};

bool CJSScripting::CreateBaseGlobal()
{
    JS::RealmOptions options;
    JS::RootedObject global(m_cx);
    if (m_Options.m_InjectedFailure != tJSScriptingOptions::FAIL_GLOBAL)
        global = JS_NewGlobalObject(m_cx, &GLOBAL_CLASS, nullptr, JS::FireOnNewGlobalHook, options);
    if (!global)
    {
        ReportPendingException();
        GASSERT(global);
        Context::Get()->LogError("%s", "Unable to create the JavaScript base global object");
        return false;
    }
    m_BaseGlobal.Set(this, JS::ObjectValue(*global));
    JSAutoRealm realm(m_cx, global);
    if (!JS::InitRealmStandardClasses(m_cx))
    {
        ReportPendingException();
        return false;
    }
    m_pReferenceable = new CJSScriptingClass(this, m_pReferenceableReflected);
    return InitialiseClass(m_pReferenceable, nullptr) && FreezeBaseRealm();
}

bool CJSScripting::Initialise()
{
    if (!CreateContext())
        return false;
    t_pLiveEngine = this;
    ++g_iLiveEngines;
    m_pInterruptTarget = std::make_shared<tJSInterruptTarget>();
    m_pInterruptTarget->m_pContext = m_cx;
    std::shared_ptr<tJSInterruptTarget> pTarget = m_pInterruptTarget;
    GetHost()->GetDeadline().AddInterruptRequester([pTarget] {
        std::lock_guard<std::mutex> lock(pTarget->m_Mutex);
        if (pTarget->m_pContext)
            JS_RequestInterruptCallback(pTarget->m_pContext);
    });
    return CreateBaseGlobal();
}

// ---- shut-down ----

CJSScripting::~CJSScripting()
{
    if (m_cx)
    {
        delete m_pReferenceable;
        m_pReferenceable = nullptr;
        {
            CScriptEntry entry(GetHost()->GetDeadline());
            RunJobs();
        }
        DropAllRoots();
        if (m_pInterruptTarget)
        {
            std::lock_guard<std::mutex> lock(m_pInterruptTarget->m_Mutex);
            m_pInterruptTarget->m_pContext = nullptr;
        }
        JS_RemoveExtraGCRootsTracer(m_cx, TraceRoots, this);
        m_bShuttingDown = true;
        JS_DestroyContext(m_cx);
        m_cx = nullptr;
        if (t_pLiveEngine == this)
        {
            t_pLiveEngine = nullptr;
            --g_iLiveEngines;
        }
    }
    // Wrappers the final collection did not finalise still let go of their objects.
    for (CJSReferenceable* pReference : std::vector<CJSReferenceable*>(m_References.begin(), m_References.end()))
    {
        if (pReference->m_pObject)
            pReference->m_pObject->RemoveJSScriptReference(pReference);
        delete pReference;
    }
    for (JSClass* pClass : m_ClassTrash)
        FreeClassRecord(pClass);
    m_ClassTrash.clear();
    m_SpareArguments.clear();
    delete m_pReferenceableReflected;
}

// ---- collections ----

void CJSScripting::ForceCollect()
{
    m_bCollecting = true;
    JS_GC(m_cx);
    m_bCollecting = false;
}

void CJSScripting::CollectGarbage()
{
    if (!m_cx)
        return;
    ForceCollect();
    EmptyClassTrash();
}

// A class record may go once no object of its class is left.
void CJSScripting::EmptyClassTrash()
{
    std::vector<JSClass*> kept;
    for (JSClass* pClass : m_ClassTrash)
    {
        if (GetLiveObjectCount(pClass) == 0)
            FreeClassRecord(pClass);
        else
            kept.push_back(pClass);
    }
    m_ClassTrash.swap(kept);
}

// ---- realms, interrupts ----

CJSScriptEnvironment* GetRealmEnvironment(JS::Realm* pRealm)
{
    return pRealm ? static_cast<CJSScriptEnvironment*>(JS::GetRealmPrivate(pRealm)) : nullptr;
}

void CJSScripting::DestroyRealm(JS::GCContext* pGC, JS::Realm* pRealm)
{
    CJSScriptEnvironment* pEnvironment = GetRealmEnvironment(pRealm);
    if (!pEnvironment)
        return;
    JS::SetRealmPrivate(pRealm, nullptr);
    pEnvironment->OnRealmDestroyed();
    pEnvironment->Release();
}

bool CJSScripting::InterruptCallback(JSContext* cx)
{
    CJSScripting* pBridge = static_cast<CJSScripting*>(JS_GetContextPrivate(cx));
    return !pBridge || !pBridge->CheckDeadline();
}

bool CJSScripting::CheckDeadline()
{
    if (m_bAborting)
        return true;
    CScriptDeadline& deadline = GetHost()->GetDeadline();
    if (!deadline.IsExpired())
        return false;
    m_bAborting = true;
    CScriptEnvironment* pEnvironment = GetCurrentEnvironment();
    Context::Get()->LogError("%s", deadline.DescribeTimeout(pEnvironment ? pEnvironment->GetName() : "").c_str());
    JS::AutoFilename file;
    unsigned uLine = 0;
    unsigned uColumn = 0;
    if (JS::DescribeScriptedCaller(m_cx, &file, &uLine, &uColumn) && file.get())
        Context::Get()->LogError("File: %s Line: %d Column: %d", file.get(), int(uLine), int(uColumn));
    return true;
}

void CJSScripting::EndEntry()
{
    if (m_iEntryDepth > 1)
    {
        --m_iEntryDepth;
        return;
    }
    // Still counted as inside, so script code the jobs call into does not drain again.
    if (!m_bAborting)
    {
        RunJobs();
        ReportRejections();
    }
    RecoverHeap();
    m_iEntryDepth = 0;
    m_bAborting = false;
}

// ---- the factory ----

CScriptingVM* CreateJSScripting(CScripting* pScripting, const tJSScriptingOptions& options)
{
    const char* psz = StartLibrary(options.m_InjectedFailure == tJSScriptingOptions::FAIL_LIBRARY);
    GASSERT(psz == nullptr);
    if (psz)
    {
        Context::Get()->LogError("%s", psz);
        return nullptr;
    }
    if (t_pLiveEngine)
    {
        Context::Get()->LogError("%s", "A JavaScript engine already runs on this thread");
        return nullptr;
    }
    CJSScripting* pBridge = new CJSScripting(pScripting, options);
    if (!pBridge->Initialise())
    {
        delete pBridge;
        return nullptr;
    }
    return pBridge;
}

CScriptingVM* CreateJSScripting(CScripting* pScripting)
{
    return CreateJSScripting(pScripting, tJSScriptingOptions());
}

} // namespace Corvane3D
