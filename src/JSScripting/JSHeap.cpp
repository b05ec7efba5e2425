// The one JavaScript heap every resource shares (HEAP_LIMIT, 32 MiB) and how one resource is
// kept from taking it from the others:
// - an entry runs at most MAX_JOBS_PER_ENTRY promise jobs of one resource; a resource that
//   queues more (a promise chain without end) has the rest dropped;
// - when an allocation failed, and before an entry when the heap is nearly full, the engine
//   collects; when live data still fills most of the heap it stops the resource whose zone
//   holds the most (every resource has a zone of its own): its global is let go, its jobs
//   dropped and its resource asked to stop, so the others recover and the entry goes ahead.
#include "JSBridge.h"

#include <js/MemoryCallbacks.h>
#include <js/RealmIterators.h>

#include <algorithm>

#include "Engine/Context.h"

namespace Corvane3D {

namespace {

struct tLargest
{
    CJSScriptEnvironment* m_pEnvironment = nullptr;
    uint64_t m_uBytes = 0;
};

void MeasureRealm(JSContext*, void* pData, JS::Realm* pRealm, const JS::AutoRequireNoGC&)
{
    CJSScriptEnvironment* pEnvironment = GetRealmEnvironment(pRealm);
    JSObject* pGlobal = pEnvironment && !pEnvironment->IsDestroyed() ? pEnvironment->GetGlobal() : nullptr;
    if (!pGlobal)
        return;
    tLargest* pLargest = static_cast<tLargest*>(pData);
    uint64_t uBytes = js::GetGCHeapUsageForObjectZone(pGlobal);
    if (uBytes > pLargest->m_uBytes)
        *pLargest = {pEnvironment, uBytes};
}

} // namespace

void CJSScripting::OnOutOfMemory(JSContext*, void* pData)
{
    static_cast<CJSScripting*>(pData)->m_bHeapExhausted = true;
}

void CJSScripting::WatchHeap()
{
    JS::SetOutOfMemoryCallback(m_cx, OnOutOfMemory, this);
}

bool CJSScripting::CountJob(CJSScriptEnvironment* pEnvironment)
{
    uint32_t& uCount = m_JobCounts[pEnvironment];
    if (++uCount <= MAX_JOBS_PER_ENTRY)
        return true;
    Context::Get()->LogError("JavaScript: resource '%s' queued more than %u promise jobs in one go; the rest were dropped",
        pEnvironment->GetName(), MAX_JOBS_PER_ENTRY);
    DropJobs(pEnvironment);
    return false;
}

void CJSScripting::DropJobs(CJSScriptEnvironment* pEnvironment)
{
    m_Jobs.erase(std::remove_if(m_Jobs.begin(), m_Jobs.end(),
                     [pEnvironment](const tJob& job) { return job.m_pEnvironment.Get() == pEnvironment; }),
        m_Jobs.end());
}

uint64_t CJSScripting::GetHeapUsed() const
{
    return JS_GetGCParameter(m_cx, JSGC_BYTES);
}

void CJSScripting::PrepareEntry()
{
    if (m_cx && m_iEntryDepth == 0 && GetHeapUsed() > HEAP_NEARLY_FULL)
        m_bHeapExhausted = true;
    RecoverHeap();
}

void CJSScripting::RecoverHeap()
{
    if (!m_bHeapExhausted || !m_cx)
        return;
    m_bHeapExhausted = false;
    ForceCollect();
    // Garbage, or one huge allocation refused on its own: nobody holds too much.
    if (GetHeapUsed() <= HEAP_LIVE_LIMIT)
        return;
    tLargest largest;
    JS::IterateRealms(m_cx, &largest, MeasureRealm);
    CJSScriptEnvironment* pHog = largest.m_pEnvironment;
    if (!pHog)
        return;
    Context::Get()->LogError(
        "JavaScript: resource '%s' used up the script heap (%u MiB shared by every JavaScript resource) and was stopped",
        pHog->GetName(), HEAP_LIMIT >> 20);
    Strong<CJSScriptEnvironment> pKeepAlive(pHog);
    DropJobs(pHog);
    pHog->Quarantine();
    if (m_Options.m_ResourceStopRequest)
        m_Options.m_ResourceStopRequest(pHog);
    ForceCollect();
}

} // namespace Corvane3D
