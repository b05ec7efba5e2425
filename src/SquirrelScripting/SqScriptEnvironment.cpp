#include "SquirrelScripting/SqScriptEnvironment.h"

#include <string>

#include "Engine/Context.h"
#include "Engine/Stream.h"
#include "SquirrelScripting/SqHandlers.h"
#include "SquirrelScripting/SqNativeCall.h"
#include "SquirrelScripting/SqScripting.h"

namespace Corvane3D {

namespace {

constexpr SQInteger THREAD_STACK = 1024;
// A script that catches the wake-up error and suspends again is given up on after this.
constexpr int MAX_WAKE_ATTEMPTS = 8;

// Exactly what resource scripts see of the VM's root table, in this order. The collector's
// resurrectunreachable is left out: it hands back objects of any resource.
const char* const g_rgszRootSlots[] = {
    "seterrorhandler", "setdebughook", "enabledebuginfo", "getstackinfos", "getroottable", "setroottable",
    "getconsttable", "setconsttable", "assert", "print", "error", "compilestring", "newthread", "suspend", "array",
    "type", "callee", "dummy", "collectgarbage", "_versionnumber_", "_version_",
    "_charsize_", "_intsize_", "_floatsize_", "blob", "casti2f", "castf2i", "swap2", "swap4", "swapfloat", "sqrt",
    "sin", "cos", "asin", "acos", "log", "log10", "tan", "atan", "atan2", "pow", "floor", "ceil", "exp", "srand",
    "rand", "fabs", "abs", "RAND_MAX", "PI", "clock", "time", "date", "regexp", "format", "strip", "lstrip",
    "rstrip", "split", "escape", "startswith", "endswith", "stdout", "stdin", "stderr",
};
static_assert(sizeof(g_rgszRootSlots) / sizeof(g_rgszRootSlots[0]) == 65);

struct tSourceCursor
{
    const char* m_pData;
    size_t m_Length;
    size_t m_Position;
};

// The compiler's character reader: the script's bytes one by one, 0 at the end.
SQInteger ReadSourceByte(SQUserPointer pUser)
{
    tSourceCursor* pCursor = static_cast<tSourceCursor*>(pUser);
    if (pCursor->m_Position >= pCursor->m_Length)
        return 0;
    return static_cast<unsigned char>(pCursor->m_pData[pCursor->m_Position++]);
}

std::string ReadWholeStream(Stream* pStream)
{
    std::string text;
    char buffer[4096];
    size_t count;
    while (pStream && (count = pStream->Read(buffer, sizeof(buffer))) > 0)
        text.append(buffer, count);
    return text;
}

} // namespace

CSqScriptEnvironment::CSqScriptEnvironment(CSqScripting* pBridge) : CScriptEnvironment(pBridge), m_pBridge(pBridge)
{
    sq_resetobject(&m_ThreadObject);
    sq_resetobject(&m_ConstTable);
    HSQUIRRELVM v = pBridge->GetSquirrelVM();
    m_Thread = sq_newthread(v, THREAD_STACK);
    if (!m_Thread)
        return;
    sq_getstackobj(v, -1, &m_ThreadObject);
    sq_addref(v, &m_ThreadObject);
    sq_pop(v, 1);
    sq_setforeignptr(m_Thread, pBridge);
    SqHandlers::InstallRuntimeErrorHandler(m_Thread);

    CopyRootSlots();
    CreateConstants();
    pBridge->AddEnvironment(this);
}

CSqScriptEnvironment::~CSqScriptEnvironment()
{
    Detach();
}

void CSqScriptEnvironment::Detach()
{
    if (!m_Thread)
        return;
    HSQUIRRELVM v = m_pBridge->GetSquirrelVM();
    m_pBridge->RemoveEnvironment(this);
    sq_release(v, &m_ConstTable);
    sq_release(v, &m_ThreadObject);
    m_Thread = nullptr;
    MarkDestroyed();
}

// A new root table holding the allowed slots of the VM's root table and the published
// global namespace.
void CSqScriptEnvironment::CopyRootSlots()
{
    HSQUIRRELVM t = m_Thread;
    sq_newtable(t);
    for (const char* szSlot : g_rgszRootSlots)
    {
        sq_pushstring(t, szSlot, -1);
        sq_pushroottable(t);
        sq_pushstring(t, szSlot, -1);
        if (SQ_FAILED(sq_rawget(t, -2)))
        {
            sq_pop(t, 2);
            continue;
        }
        sq_remove(t, -2);
        sq_newslot(t, -3, SQFalse);
    }
    SqNamespaces::Publish(t, &m_pBridge->GetScripting()->m_Global);
    sq_setroottable(t);
}

// A clone of the VM's constant table with every registered constant as an integer slot.
void CSqScriptEnvironment::CreateConstants()
{
    HSQUIRRELVM t = m_Thread;
    sq_pushconsttable(t);
    sq_clone(t, -1);
    sq_remove(t, -2);
    for (const CDefineHandlers::tDefine& define : m_pBridge->GetScripting()->GetDefines())
    {
        sq_pushstring(t, define.m_Name.c_str(), -1);
        if (define.m_bUnsigned)
            sq_pushinteger(t, SQInteger(define.GetUnsigned()));
        else
            sq_pushinteger(t, SQInteger(define.GetSigned()));
        sq_newslot(t, -3, SQFalse);
    }
    sq_getstackobj(t, -1, &m_ConstTable);
    sq_addref(t, &m_ConstTable);
    sq_pop(t, 1);
}

// The constant table is shared by the whole VM, so each run makes its own current and
// keeps the previous one on the thread's stack.
void CSqScriptEnvironment::SwapInConstants()
{
    sq_reservestack(m_Thread, 4);
    sq_pushconsttable(m_Thread);
    sq_pushobject(m_Thread, m_ConstTable);
    sq_setconsttable(m_Thread);
}

// Keeps what the run added (constants declared by the script) and restores the previous table.
void CSqScriptEnvironment::SwapOutConstants()
{
    HSQUIRRELVM t = m_Thread;
    HSQOBJECT current;
    sq_pushconsttable(t);
    sq_getstackobj(t, -1, &current);
    if (current._unVal.pTable != m_ConstTable._unVal.pTable)
    {
        sq_addref(t, &current);
        sq_release(t, &m_ConstTable);
        m_ConstTable = current;
    }
    sq_pop(t, 1);
    sq_setconsttable(t);
}

// Code that suspends the environment's own thread would leave it unusable, with its frames
// still on the stack: nothing outside wakes an environment. It is woken with an error so
// that it unwinds. True when that was needed.
bool CSqScriptEnvironment::EndSuspension()
{
    bool bWasSuspended = false;
    for (int i = 0; i < MAX_WAKE_ATTEMPTS && sq_getvmstate(m_Thread) == SQ_VMSTATE_SUSPENDED; ++i)
    {
        bWasSuspended = true;
        sq_throwerror(m_Thread, "the code of a resource cannot suspend itself");
        sq_wakeupvm(m_Thread, SQFalse, SQFalse, SQTrue, SQTrue);
    }
    return bWasSuspended;
}

void CSqScriptEnvironment::Destroy()
{
    MarkDestroyed();
    if (m_iRunning > 0)
    {
        m_bDeletePending = true;
        return;
    }
    delete this;
}

void CSqScriptEnvironment::EndRun()
{
    if (m_bDeletePending && m_iRunning == 0)
        delete this;
}

bool CSqScriptEnvironment::DoFile(Stream* pStream, const char* szFileName)
{
    if (!m_Thread || IsDestroyed())
        return false;
    std::string source = ReadWholeStream(pStream);
    bool bResult;
    {
        CEnvironmentScope scope(this);
        CScriptEntry entry(m_pBridge->GetScripting()->GetDeadline());
        bResult = CompileAndRun(source.data(), source.size(), szFileName ? szFileName : "");
    }
    EndRun();
    return bResult;
}

bool CSqScriptEnvironment::CompileAndRun(const char* szSource, size_t length, const char* szFileName)
{
    m_pBridge->BeginEntry();
    return Run([&](HSQUIRRELVM t) {
        tSourceCursor cursor{szSource, length, 0};
        if (SQ_FAILED(sq_compile(t, ReadSourceByte, &cursor, szFileName, SQTrue)))
            return false;
        sq_pushroottable(t);
        bool bCalled = SQ_SUCCEEDED(sq_call(t, 1, SQFalse, SQTrue));
        sq_pop(t, 1);
        if (!bCalled && m_pBridge->IsExpired() && m_pBridge->TakeTimeoutReport())
            SqHandlers::LogRuntimeError(t, m_pBridge->GetScripting()->GetDeadline().DescribeTimeout(GetName()).c_str());
        return bCalled;
    });
}

} // namespace Corvane3D
