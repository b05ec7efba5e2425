// Values between Squirrel and CArguments, and the one instance each native object has.
#include <squirrel.h>
#include <sqstdblob.h>

#include <cstring>

#include "Engine/ArgumentChecks.h"
#include "Engine/ArgumentKinds.h"
#include "Engine/ArgumentMap.h"
#include "Engine/Assert.h"
#include "Engine/NativeCall.h"
#include "SquirrelScripting/SqFunction.h"
#include "SquirrelScripting/SqScripting.h"

namespace Corvane3D {

namespace {

constexpr int64_t MIN_INTEGER = -2147483648LL;
// 2147483647 itself travels as a long integer.
constexpr int64_t MAX_INTEGER = 2147483646LL;

// Each container level needs a few stack slots (iterator, key, value).
constexpr SQInteger SLOTS_PER_LEVEL = 4;

} // namespace

// The object's record of its Squirrel instance: a weak handle, cleared by the instance's
// release hook. The instance holds one reference to the object.
class CSqScriptReference : public IScriptReference, public CSqHold
{
public:
    CSqScriptReference(CSqScripting* pBridge, tSquirrelStrongReference* pClass) : CSqHold(pBridge), m_pClass(pClass)
    {
        sq_resetobject(&m_Instance);
    }

    // The object is going away while an instance may still point at it: unbind the instance.
    void OnObjectDestroyed(CBaseObject* pObject) override
    {
        HSQUIRRELVM v = GetSquirrelVM();
        if (m_bHasInstance && v)
        {
            sq_pushobject(v, m_Instance);
            sq_setinstanceup(v, -1, nullptr);
            sq_setreleasehook(v, -1, nullptr);
            sq_pop(v, 1);
        }
        delete this;
    }

    tSquirrelStrongReference* m_pClass;
    HSQOBJECT m_Instance;
    bool m_bHasInstance = false;
};

namespace {

// Runs when Squirrel frees an instance bound to a native object.
SQInteger ReleaseInstance(SQUserPointer pUser, SQInteger)
{
    CBaseObject* pObject = static_cast<CBaseObject*>(pUser);
    if (!pObject)
        return 1;
    static const size_t s_uSlot = CScriptingVM::GetEngineSlot(CScripting::GetVMIdentifier("Squirrel"));
    if (auto* pReference = static_cast<CSqScriptReference*>(pObject->GetScriptReference(s_uSlot)))
        pReference->m_bHasInstance = false;
    pObject->Release();
    return 1;
}

CSqScriptReference* GetReference(CSqScripting* pBridge, CBaseObject* pObject)
{
    if (auto* pReference = static_cast<CSqScriptReference*>(pObject->GetScriptReference(pBridge->GetSlot())))
        return pReference;
    ReflectedClass* pClass = pObject->GetReflectedClass();
    if (!pClass)
        return nullptr;
    void** ppHandle = pClass->m_UserData.GetUserData(pBridge->GetIdentifier());
    auto* pHandle = ppHandle ? static_cast<tSquirrelStrongReference*>(*ppHandle) : nullptr;
    if (!pHandle)
        return nullptr;
    CSqScriptReference* pReference = new CSqScriptReference(pBridge, pHandle);
    if (!pObject->AddScriptReference(pBridge->GetSlot(), pReference))
    {
        delete pReference;
        return nullptr;
    }
    return pReference;
}

SQInteger Absolute(HSQUIRRELVM v, SQInteger idx)
{
    return idx < 0 ? sq_gettop(v) + idx + 1 : idx;
}

} // namespace

// ---- identity ----

void CSqScripting::BindInstance(HSQUIRRELVM v, SQInteger idx, CBaseObject* pObject)
{
    CSqScriptReference* pReference = GetReference(this, pObject);
    if (pReference && pReference->m_bHasInstance)
    {
        // The object already had an instance (a constructor returned an existing object): the
        // new instance takes over, and the old one no longer reaches the object.
        sq_pushobject(v, pReference->m_Instance);
        SQUserPointer pOld = nullptr;
        sq_getinstanceup(v, -1, &pOld, nullptr);
        sq_setinstanceup(v, -1, nullptr);
        sq_setreleasehook(v, -1, nullptr);
        sq_pop(v, 1);
        pReference->m_bHasInstance = false;
        if (pOld)
            static_cast<CBaseObject*>(pOld)->Release();
    }
    pObject->AddRef();
    sq_setinstanceup(v, idx, pObject);
    sq_setreleasehook(v, idx, ReleaseInstance);
    if (pReference)
    {
        sq_getstackobj(v, idx, &pReference->m_Instance);
        pReference->m_bHasInstance = true;
    }
}

void CSqScripting::PushObject(CBaseObject* pObject, HSQUIRRELVM v)
{
    CSqScriptReference* pReference = pObject ? GetReference(this, pObject) : nullptr;
    if (!pReference)
    {
        sq_pushnull(v);
        return;
    }
    if (pReference->m_bHasInstance)
    {
        sq_pushobject(v, pReference->m_Instance);
        return;
    }
    sq_pushobject(v, pReference->m_pClass->GetObject());
    if (SQ_FAILED(sq_createinstance(v, -1)))
    {
        sq_pop(v, 1);
        sq_pushnull(v);
        return;
    }
    sq_remove(v, -2);
    BindInstance(v, -1, pObject);
}

CBaseObject* CSqScripting::GetNativeObject(HSQUIRRELVM v, SQInteger idx)
{
    if (sq_gettype(v, idx) != OT_INSTANCE)
        return nullptr;
    SQUserPointer pTag = nullptr;
    if (SQ_FAILED(sq_gettypetag(v, idx, &pTag)) || !IsOwnTypeTag(pTag))
        return nullptr;
    SQUserPointer pUser = nullptr;
    sq_getinstanceup(v, idx, &pUser, nullptr);
    return static_cast<CBaseObject*>(pUser);
}

// ---- to Squirrel ----

void CSqScripting::PushArgument(const CArgument* pArgument, HSQUIRRELVM v, uint32_t uDepth)
{
    if (!pArgument || SQ_FAILED(sq_reservestack(v, SLOTS_PER_LEVEL)))
    {
        sq_pushnull(v);
        return;
    }
    switch (pArgument->GetType())
    {
    case ARGUMENT_BOOLEAN:
        sq_pushbool(v, pArgument->ToBoolean());
        return;
    case ARGUMENT_STRING:
    {
        size_t length = 0;
        const char* szText = pArgument->ToString(&length);
        sq_pushstring(v, szText, SQInteger(length));
        return;
    }
    case ARGUMENT_INTEGER:
    case ARGUMENT_LONGINTEGER:
    {
        int64_t iValue = 0;
        ArgumentCheck::Number(pArgument, iValue);
        sq_pushinteger(v, SQInteger(iValue));
        return;
    }
    case ARGUMENT_FLOAT:
    case ARGUMENT_DOUBLE:
    {
        float fValue = 0.0f;
        ArgumentCheck::Number(pArgument, fValue);
        sq_pushfloat(v, fValue);
        return;
    }
    case ARGUMENT_OBJECT:
    case ARGUMENT_NETOBJECT:
        PushObject(pArgument->ToObject(), v);
        return;
    case ARGUMENT_VECTOR2D:
    case ARGUMENT_VECTOR3D:
    case ARGUMENT_MATRIX4X4:
    {
        if (pArgument->IsMatrix4x4())
            GASSERT(GetScripting()->m_Global.m_pMatrix4x4Class);
        Strong<CBaseObject> pBoxed = Strong<CBaseObject>::Adopt(Reflection::Box(GetScripting(), pArgument));
        PushObject(pBoxed.Get(), v);
        return;
    }
    case ARGUMENT_ARRAY:
    {
        auto* pArray = static_cast<const CArgumentArray*>(pArgument);
        sq_newarray(v, 0);
        for (size_t i = 0; i < pArray->GetCount(); ++i)
        {
            if (uDepth + 1 >= ARGUMENT_MAX_NESTING)
                sq_pushnull(v);
            else
                PushArgument(pArray->Get(i), v, uDepth + 1);
            sq_arrayappend(v, -2);
        }
        return;
    }
    case ARGUMENT_MAP:
    {
        auto* pMap = static_cast<const CArgumentMap*>(pArgument);
        sq_newtable(v);
        for (const auto& entry : pMap->GetEntries())
        {
            sq_pushstring(v, entry.first.data(), SQInteger(entry.first.size()));
            if (uDepth + 1 >= ARGUMENT_MAX_NESTING)
                sq_pushnull(v);
            else
                PushArgument(entry.second, v, uDepth + 1);
            sq_newslot(v, -3, SQFalse);
        }
        return;
    }
    case ARGUMENT_BYTES:
    {
        size_t length = 0;
        const uint8_t* pBytes = pArgument->ToBytes(&length);
        SQUserPointer pBlob = sqstd_createblob(v, SQInteger(length));
        if (!pBlob)
        {
            sq_pushnull(v);
            return;
        }
        if (length)
            memcpy(pBlob, pBytes, length);
        return;
    }
    case ARGUMENT_SQREF:
    {
        auto* pHandle = static_cast<const CSqValueHandle*>(static_cast<const CArgumentSqRef*>(pArgument)->GetHandle());
        if (pHandle && pHandle->GetSquirrelVM())
            sq_pushobject(v, pHandle->GetObject());
        else
            sq_pushnull(v);
        return;
    }
    default:
        sq_pushnull(v);
        return;
    }
}

// ---- from Squirrel ----

// The same kinds as CreateArgument, but plain values go inline into the call. The value is
// read once as a stack object: natives read numbers on every call.
void CSqScripting::AddArgument(HSQUIRRELVM v, SQInteger idx, CNativeCall& call)
{
    HSQOBJECT value;
    sq_getstackobj(v, idx, &value);
    switch (value._type)
    {
    case OT_NULL:
        call.AddPlain<CArgument>(uint8_t(ARGUMENT_NIL));
        return;
    case OT_BOOL:
        call.AddPlain<CArgumentBoolean>(value._unVal.nInteger != 0);
        return;
    case OT_INTEGER:
    {
        SQInteger iValue = value._unVal.nInteger;
        if (iValue >= MIN_INTEGER && iValue <= MAX_INTEGER)
            call.AddPlain<CArgumentInteger>(int32_t(iValue));
        else
            call.AddPlain<CArgumentLongInteger>(int64_t(iValue));
        return;
    }
    case OT_FLOAT:
        call.AddPlain<CArgumentFloat>(float(value._unVal.fFloat));
        return;
    default:
        call.AddValue(CreateArgument(v, idx));
        return;
    }
}

CArgument* CSqScripting::CreateArgument(HSQUIRRELVM v, SQInteger idx, uint32_t uDepth)
{
    idx = Absolute(v, idx);
    switch (sq_gettype(v, idx))
    {
    case OT_NULL:
        return new CArgument(ARGUMENT_NIL);
    case OT_BOOL:
    {
        SQBool bValue = SQFalse;
        sq_getbool(v, idx, &bValue);
        return new CArgumentBoolean(bValue != SQFalse);
    }
    case OT_INTEGER:
    {
        SQInteger iValue = 0;
        sq_getinteger(v, idx, &iValue);
        if (iValue >= MIN_INTEGER && iValue <= MAX_INTEGER)
            return new CArgumentInteger(int32_t(iValue));
        return new CArgumentLongInteger(int64_t(iValue));
    }
    case OT_FLOAT:
    {
        SQFloat fValue = 0;
        sq_getfloat(v, idx, &fValue);
        return new CArgumentFloat(float(fValue));
    }
    case OT_STRING:
    {
        const SQChar* szText = nullptr;
        sq_getstring(v, idx, &szText);
        return new CArgumentString(szText, size_t(sq_getsize(v, idx)));
    }
    case OT_ARRAY:
    {
        CArgumentArray* pArray = new CArgumentArray;
        if (uDepth + 1 >= ARGUMENT_MAX_NESTING || SQ_FAILED(sq_reservestack(v, SLOTS_PER_LEVEL)))
            return pArray;
        sq_pushnull(v);
        while (SQ_SUCCEEDED(sq_next(v, idx)))
        {
            pArray->Append(CreateArgument(v, -1, uDepth + 1));
            sq_pop(v, 2);
        }
        sq_pop(v, 1);
        return pArray;
    }
    case OT_CLOSURE:
    {
        HSQOBJECT closure;
        sq_getstackobj(v, idx, &closure);
        Strong<CFunction> pFunction =
            Strong<CFunction>::Adopt(new CSqFunction(this, GetCurrentEnvironment(), closure));
        return new CArgumentFunction(pFunction.Get());
    }
    case OT_INSTANCE:
    {
        SQUserPointer pTag = nullptr;
        sq_gettypetag(v, idx, &pTag);
        if (IsOwnTypeTag(pTag))
        {
            CBaseObject* pObject = GetNativeObject(v, idx);
            return pObject ? Reflection::ToArgument(pObject, GetScripting()) : new CArgument(ARGUMENT_NIL);
        }
        SQUserPointer pBlob = nullptr;
        if (SQ_SUCCEEDED(sqstd_getblob(v, idx, &pBlob)))
            return new CArgumentBytes(pBlob, size_t(sqstd_getblobsize(v, idx)));
        return new CArgument(ARGUMENT_NIL);
    }
    default:
    {
        HSQOBJECT obj;
        sq_getstackobj(v, idx, &obj);
        return new CArgumentSqRef(new CSqValueHandle(this, obj));
    }
    }
}

} // namespace Corvane3D
