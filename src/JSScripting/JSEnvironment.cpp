// Resource environments (a global object in a realm of its own), running files and held
// functions, and the extras every environment gets: global, collectGarbage and console.
#include "JSBridge.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/GCAPI.h>
#include <js/PropertyAndElement.h>
#include <js/SourceText.h>
#include <mozilla/Utf8.h>

#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/TextReader.h"

namespace Corvane3D {

namespace {

const JSClass ENVIRONMENT_GLOBAL_CLASS = {"Global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps};

CJSScripting* BridgeOf(JSContext* cx)
{
    return static_cast<CJSScripting*>(JS_GetContextPrivate(cx));
}

// ---- script-visible extras ----

bool MethodCollectGarbage(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JS_GC(cx);
    args.rval().setUndefined();
    return true;
}

// The first argument as text; "undefined" when it is missing.
bool LogFirstArgument(JSContext* cx, const JS::CallArgs& args, unsigned uIndex, eLogType type)
{
    JS::RootedString text(cx, JS::ToString(cx, args.get(uIndex)));
    if (!text)
        return false;
    JS::UniqueChars szText = JS_EncodeStringToUTF8(cx, text);
    if (!szText)
        return false;
    Context::Get()->LogMessage(type, "%s", szText.get());
    args.rval().setUndefined();
    return true;
}

bool MethodConsoleLog(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return LogFirstArgument(cx, JS::CallArgsFromVp(argc, vp), 0, LOGTYPE_INFO);
}

bool MethodConsoleWarn(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return LogFirstArgument(cx, JS::CallArgsFromVp(argc, vp), 0, LOGTYPE_WARN);
}

bool MethodConsoleError(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return LogFirstArgument(cx, JS::CallArgsFromVp(argc, vp), 0, LOGTYPE_ERROR);
}

bool MethodConsoleAssert(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (JS::ToBoolean(args.get(0)))
    {
        args.rval().setUndefined();
        return true;
    }
    return LogFirstArgument(cx, args, 1, LOGTYPE_ERROR);
}

bool DefineExtras(JSContext* cx, JS::HandleObject global)
{
    JS::RootedValue globalValue(cx, JS::ObjectValue(*global));
    if (!JS_DefineProperty(cx, global, "global", globalValue, 0) || !JS::InitRealmStandardClasses(cx) ||
        !JS_InitReflectParse(cx, global) || !JS_DefineFunction(cx, global, "collectGarbage", MethodCollectGarbage, 0, 0))
        return false;
    JS::RootedObject console(cx, JS_NewPlainObject(cx));
    if (!console)
        return false;
    JS::RootedValue consoleValue(cx, JS::ObjectValue(*console));
    return JS_DefineProperty(cx, global, "console", consoleValue, 0) &&
        JS_DefineFunction(cx, console, "log", MethodConsoleLog, 1, 0) &&
        JS_DefineFunction(cx, console, "info", MethodConsoleLog, 1, 0) &&
        JS_DefineFunction(cx, console, "warn", MethodConsoleWarn, 1, 0) &&
        JS_DefineFunction(cx, console, "error", MethodConsoleError, 1, 0) &&
        JS_DefineFunction(cx, console, "assert", MethodConsoleAssert, 2, 0);
}

bool DefineConstants(JSContext* cx, JS::HandleObject global, const CDefineHandlers& defines)
{
    JS::RootedValue value(cx);
    for (const CDefineHandlers::tDefine& define : defines)
    {
        if (define.m_bUnsigned)
            value.setNumber(define.GetUnsigned());
        else
            value.setInt32(define.GetSigned());
        if (!JS_DefineProperty(cx, global, define.m_Name.c_str(), value, JSPROP_READONLY | JSPROP_ENUMERATE))
            return false;
    }
    return true;
}

} // namespace

// ---- environments ----

CJSScriptEnvironment::CJSScriptEnvironment(CJSScripting* pBridge) : CScriptEnvironment(pBridge), m_pBridge(pBridge)
{
}

CJSScriptEnvironment::~CJSScriptEnvironment() = default;

void CJSScriptEnvironment::SetGlobal(JSObject* pGlobal)
{
    m_Global.Set(m_pBridge, JS::ObjectValue(*pGlobal));
}

// Forgets the global so the collector can take the realm, and gives up the resource's
// reference; the realm's own reference goes when the realm does.
void CJSScriptEnvironment::Destroy()
{
    if (IsDestroyed())
        return;
    MarkDestroyed();
    m_Global.Reset();
    Release();
}

void CJSScriptEnvironment::OnRealmDestroyed()
{
    m_Global.Reset();
    if (m_pBridge && m_pBridge->IsShuttingDown())
    {
        MarkDestroyed();
        m_pBridge = nullptr;
    }
}

CScriptEnvironment* CJSScripting::TryCreateEnvironment(const char* szName, bool bReport)
{
    Strong<CJSScriptEnvironment> pEnvironment = Strong<CJSScriptEnvironment>::Adopt(new CJSScriptEnvironment(this));
    pEnvironment->SetName(szName);
    JS::RealmOptions options;
    JS::RootedObject global(m_cx,
        JS_NewGlobalObject(m_cx, &ENVIRONMENT_GLOBAL_CLASS, nullptr, JS::DontFireOnNewGlobalHook, options));
    if (!global)
    {
        if (bReport)
        {
            ReportPendingException();
            GShowAssert("0", __FILE__, __func__, __LINE__);
        }
        return nullptr;
    }
    JS::SetRealmPrivate(JS::GetObjectRealmOrNull(global), pEnvironment.Get());
    pEnvironment->AddRef(); // the realm's
    pEnvironment->SetGlobal(global);
    bool bDefined = false;
    {
        JSAutoRealm realm(m_cx, global);
        bDefined = DefineExtras(m_cx, global) && DefineConstants(m_cx, global, GetHost()->GetDefines()) &&
            PublishNamespace(global, &GetHost()->m_Global);
        if (!bDefined && bReport)
            ReportPendingException();
    }
    if (!bDefined)
    {
        if (bReport)
            GShowAssert("0", __FILE__, __func__, __LINE__);
        JS::SetRealmPrivate(JS::GetObjectRealmOrNull(global), nullptr);
        pEnvironment->Release(); // the realm's; the last one goes with pEnvironment
        return nullptr;
    }
    JS_FireOnNewGlobalObject(m_cx, global);
    return pEnvironment.Detach();
}

// Stopped resources leave their realms to the collector, which the engine runs rarely on its
// own: when the heap is full, collect once and try again before giving up.
CScriptEnvironment* CJSScripting::CreateEnvironment(const char* szName)
{
    if (CScriptEnvironment* pEnvironment = TryCreateEnvironment(szName, false))
        return pEnvironment;
    JS_ClearPendingException(m_cx);
    CollectGarbage();
    return TryCreateEnvironment(szName, true);
}

bool CJSScriptEnvironment::DoFile(Stream* pStream, const char* szFileName)
{
    if (IsDestroyed() || !m_pBridge || !GetGlobal())
    {
        Context::Get()->LogError("JavaScript: %s cannot run in a stopped environment", szFileName);
        return false;
    }
    CTextReader reader(pStream);
    if (!reader.Load())
    {
        Context::Get()->LogError("JavaScript: unable to read %s", szFileName);
        return false;
    }
    CJSScripting* pBridge = m_pBridge;
    JSContext* cx = pBridge->GetContext();
    Strong<CJSScriptEnvironment> pKeepAlive(this);
    CScriptEntry entry(pBridge->GetHost()->GetDeadline());
    if (pBridge->GetHost()->GetDeadline().IsExpired())
        return false;
    pBridge->StressCollect();
    pBridge->PrepareEntry();
    if (!GetGlobal())
        return false;
    JS::RootedObject global(cx, GetGlobal());
    JSAutoRealm realm(cx, global);
    CEnvironmentScope scope(this);
    pBridge->BeginEntry();
    JS::CompileOptions options(cx);
    options.setFileAndLine(szFileName, 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    JS::RootedValue result(cx);
    bool bResult = source.init(cx, reader.GetText(), reader.GetTextLength(), JS::SourceOwnership::Borrowed) &&
        JS::Evaluate(cx, options, source, &result);
    if (!bResult)
        pBridge->ReportPendingException();
    pBridge->EndEntry();
    return bResult;
}

// ---- held functions ----

CJSFunction::CJSFunction(CJSScripting* pBridge, CScriptEnvironment* pEnvironment, JSObject* pFunction)
    : CFunction(pBridge->GetHost(), pEnvironment)
{
    m_Function.Set(pBridge, JS::ObjectValue(*pFunction));
}

bool CJSFunction::Invoke(CArgumentArray* pArguments, CReturnValue* pReturnValue)
{
    CJSScripting* pBridge = m_Function.GetBridge();
    CJSScriptEnvironment* pEnvironment = static_cast<CJSScriptEnvironment*>(GetEnvironment());
    if (!pBridge || !pEnvironment->GetGlobal())
        return false;
    JSContext* cx = pBridge->GetContext();
    if (pBridge->GetHost()->GetDeadline().IsExpired())
        return false;
    pBridge->StressCollect();
    pBridge->PrepareEntry();
    if (!pEnvironment->GetGlobal())
        return false;
    JS::RootedObject global(cx, pEnvironment->GetGlobal());
    JSAutoRealm realm(cx, global);
    pBridge->BeginEntry();
    bool bResult = false;
    {
        JS::RootedValue function(cx, m_Function.Get());
        JS::RootedValueVector arguments(cx);
        bResult = JS_WrapValue(cx, &function);
        size_t count = pArguments ? pArguments->GetCount() : 0;
        JS::RootedValue argument(cx);
        for (size_t i = 0; bResult && i < count; ++i)
        {
            bResult = pBridge->FromArgument(pArguments->Get(i), &argument, false) && arguments.append(argument);
        }
        JS::RootedValue result(cx);
        bResult = bResult && JS::Call(cx, JS::NullHandleValue, function, JS::HandleValueArray(arguments), &result);
        if (bResult && pReturnValue)
        {
            CArgument* pResult = pBridge->ToArgument(result);
            bResult = pResult != nullptr;
            if (pResult)
                pReturnValue->Append(pResult);
        }
        if (!bResult)
            pBridge->ReportPendingException();
    }
    pBridge->EndEntry();
    return bResult;
}

} // namespace Corvane3D
