#include "SquirrelScripting/SqScripting.h"

#include <squirrel.h>
#include <sqstdblob.h>
#include <sqstdio.h>
#include <sqstdmath.h>
#include <sqstdstring.h>
#include <sqstdsystem.h>

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "Engine/Context.h"
#include "SquirrelScripting/SqHandlers.h"
#include "SquirrelScripting/SqScriptEnvironment.h"
#include "SquirrelScripting/SquirrelScripting.h"

namespace Corvane3D {

namespace {

constexpr SQInteger INITIAL_STACK = 1024;

// File and process access that resource scripts must not reach, and the collector's hand-back
// of unreachable objects, which may belong to another resource.
const char* const g_rgszUnsafeSlots[] = {
    "file", "system", "remove", "rename", "loadfile", "dofile", "writeclosuretofile", "resurrectunreachable",
};

// Library classes every resource shares through its root table.
const char* const g_rgszLibraryClasses[] = {"blob", "regexp"};

// The lowest machine stack address script code may use on the calling thread (0: unknown).
uintptr_t FindStackLimit()
{
    thread_local uintptr_t t_uLimit = 0;
    thread_local bool t_bKnown = false;
    if (t_bKnown)
        return t_uLimit;
    t_bKnown = true;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return t_uLimit;
    void* pBase = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &pBase, &size) == 0 && size > CSqScripting::STACK_RESERVE)
        t_uLimit = reinterpret_cast<uintptr_t>(pBase) + CSqScripting::STACK_RESERVE;
    pthread_attr_destroy(&attributes);
    return t_uLimit;
}

// The library's newthread reads a script function's frame size from whatever it is given, so
// a native function crashes it: only script functions are passed on.
SQInteger SafeNewThread(HSQUIRRELVM v)
{
    if (sq_gettype(v, 2) != OT_CLOSURE)
        return sq_throwerror(v, "newthread expects a script function");
    sq_push(v, -1);
    sq_pushroottable(v);
    sq_push(v, 2);
    if (SQ_FAILED(sq_call(v, 2, SQTrue, SQTrue)))
        return SQ_ERROR;
    return 1;
}

void WrapNewThread(HSQUIRRELVM v)
{
    sq_pushroottable(v);
    sq_pushstring(v, "newthread", -1);
    sq_pushstring(v, "newthread", -1);
    if (SQ_FAILED(sq_rawget(v, -3)))
    {
        sq_pop(v, 2);
        return;
    }
    sq_newclosure(v, SafeNewThread, 1);
    sq_setparamscheck(v, 2, ".c");
    sq_setnativeclosurename(v, -1, "newthread");
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

} // namespace

// ---- holds ----

CSqObjectHold::CSqObjectHold(CSqScripting* pBridge, const HSQOBJECT& obj) : CSqHold(pBridge), m_Object(obj)
{
    if (HSQUIRRELVM v = GetSquirrelVM())
        sq_addref(v, &m_Object);
}

CSqObjectHold::~CSqObjectHold()
{
    if (HSQUIRRELVM v = GetSquirrelVM())
        sq_release(v, &m_Object);
}

// ---- the bridge ----

CSqScripting::CSqScripting(CScripting* pScripting) : CScriptingVM(pScripting, "Squirrel")
{
}

CSqScripting::~CSqScripting()
{
    if (!m_VM)
        return;
    // Environments still alive give up their threads first; then closing the VM frees every
    // instance, whose release hooks hand their objects back.
    for (CSqScriptEnvironment* pEnvironment : std::vector<CSqScriptEnvironment*>(m_Environments))
        pEnvironment->Detach();
    m_Environments.clear();
    // Holds give up their objects here, not in their destructors: releasing may destroy native
    // objects whose own holds go away meanwhile.
    std::vector<HSQOBJECT> held;
    for (CSqHold* pHold : m_Holds)
    {
        if (auto* pObjectHold = dynamic_cast<CSqObjectHold*>(pHold))
            held.push_back(pObjectHold->GetObject());
        pHold->Detach();
    }
    m_Holds.clear();
    for (HSQOBJECT& obj : held)
        sq_release(m_VM, &obj);
    sq_close(m_VM);
    m_VM = nullptr;
}

bool CSqScripting::Initialise()
{
    sq_setmemorybudget(MEMORY_BUDGET);
    m_VM = sq_open(INITIAL_STACK);
    if (!m_VM)
    {
        Context::Get()->LogError("Squirrel: unable to open the VM");
        return false;
    }
    sq_setforeignptr(m_VM, this);
    sq_setsharedforeignptr(m_VM, this);
    sq_enabledebuginfo(m_VM, SQTrue);
    sq_setinterrupthook(m_VM, InterruptHook);
    SqHandlers::Install(m_VM);

    sq_pushroottable(m_VM);
    sqstd_register_bloblib(m_VM);
    sqstd_register_iolib(m_VM);
    sqstd_register_mathlib(m_VM);
    sqstd_register_systemlib(m_VM);
    sqstd_register_stringlib(m_VM);
    sq_pop(m_VM, 1);
    DeleteRootSlots();
    DetachStandardInput();
    SealLibraryClasses();
    WrapNewThread(m_VM);

    // The library checks the request on every backward jump and call, so even a loop that
    // calls nothing stops; the hook decides whether the deadline really passed.
    GetScripting()->GetDeadline().AddInterruptRequester([] { sq_requestinterrupt(); });
    sq_collectgarbage(m_VM);
    return true;
}

void CSqScripting::DeleteRootSlots()
{
    sq_pushroottable(m_VM);
    for (const char* szSlot : g_rgszUnsafeSlots)
    {
        sq_pushstring(m_VM, szSlot, -1);
        if (SQ_SUCCEEDED(sq_deleteslot(m_VM, -2, SQFalse)))
            continue;
        sq_settop(m_VM, 1);
    }
    sq_pop(m_VM, 1);
}

// The console input thread owns the process's standard input, and a script waiting on it would
// hold the main thread where no deadline reaches: scripts get a stream that is always at its end.
void CSqScripting::DetachStandardInput()
{
    FILE* pEmpty = fopen("/dev/null", "rb");
    if (!pEmpty)
        return;
    sq_pushroottable(m_VM);
    sq_pushstring(m_VM, "stdin", -1);
    if (SQ_FAILED(sqstd_createfile(m_VM, pEmpty, SQTrue)))
    {
        fclose(pEmpty);
        sq_pop(m_VM, 2);
        return;
    }
    sq_rawset(m_VM, -3);
    sq_pop(m_VM, 1);
}

void CSqScripting::SealLibraryClasses()
{
    sq_pushroottable(m_VM);
    for (const char* szSlot : g_rgszLibraryClasses)
    {
        sq_pushstring(m_VM, szSlot, -1);
        if (SQ_SUCCEEDED(sq_rawget(m_VM, -2)))
        {
            sq_sealclass(m_VM, -1);
            sq_pop(m_VM, 1);
        }
    }
    // The standard streams' file class.
    sq_pushstring(m_VM, "stdout", -1);
    if (SQ_SUCCEEDED(sq_rawget(m_VM, -2)))
    {
        if (SQ_SUCCEEDED(sq_getclass(m_VM, -1)))
        {
            sq_sealclass(m_VM, -1);
            sq_pop(m_VM, 1);
        }
        sq_pop(m_VM, 1);
    }
    sq_pop(m_VM, 1);
}

SQInteger CSqScripting::InterruptHook(HSQUIRRELVM v)
{
    CSqScripting* pBridge = FromVM(v);
    if (!pBridge || !pBridge->IsExpired())
        return SQ_OK;
    return pBridge->ThrowTimeout(v);
}

void CSqScripting::BeginEntry()
{
    sq_setstacklimit(m_VM, reinterpret_cast<SQUserPointer>(FindStackLimit()));
    // enabledebuginfo switches the whole VM: one resource must not strip the line numbers
    // from another's error reports.
    sq_enabledebuginfo(m_VM, SQTrue);
    if (GetScripting()->GetDeadline().GetDepth() != 1)
        return;
    m_bTimeoutReported = false;
    m_bOverflowReported = false;
}

bool CSqScripting::TakeOverflowReport(const char* szError)
{
    if (!szError || strcmp(szError, OVERFLOW_ERROR) != 0)
        return true;
    if (m_bOverflowReported)
        return false;
    m_bOverflowReported = true;
    return true;
}

void CSqScripting::CollectGarbage()
{
    if (m_VM)
        sq_collectgarbage(m_VM);
}

CScriptEnvironment* CSqScripting::CreateEnvironment(const char* szName)
{
    if (!m_VM)
        return nullptr;
    CSqScriptEnvironment* pEnvironment = new CSqScriptEnvironment(this);
    pEnvironment->SetName(szName);
    if (!pEnvironment->IsUsable())
    {
        delete pEnvironment;
        return nullptr;
    }
    return pEnvironment;
}

void CSqScripting::RemoveEnvironment(CSqScriptEnvironment* pEnvironment)
{
    m_Environments.erase(std::remove(m_Environments.begin(), m_Environments.end(), pEnvironment),
        m_Environments.end());
}

CSqScripting* CSqScripting::FromVM(HSQUIRRELVM v)
{
    return static_cast<CSqScripting*>(sq_getsharedforeignptr(v));
}

SQInteger CSqScripting::ThrowTimeout(HSQUIRRELVM v)
{
    CScriptEnvironment* pEnvironment = GetCurrentEnvironment();
    std::string text = GetScripting()->GetDeadline().DescribeTimeout(pEnvironment ? pEnvironment->GetName() : "");
    return sq_throwerror(v, text.c_str());
}

bool CSqScripting::TakeTimeoutReport()
{
    if (m_bTimeoutReported)
        return false;
    m_bTimeoutReported = true;
    return true;
}

// ---- the factory ----

CScriptingVM* CreateSquirrelScripting(CScripting* pScripting)
{
    CSqScripting* pBridge = new CSqScripting(pScripting);
    if (!pBridge->Initialise())
    {
        delete pBridge;
        return nullptr;
    }
    return pBridge;
}

} // namespace Corvane3D
