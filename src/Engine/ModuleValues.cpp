// Script values and engine objects as the module interface shows them: IArgument with its
// IArray and IDictionary faces, IBaseObject with its IFunction and IStream faces.
#include <cstring>

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentKinds.h"
#include "Engine/ArgumentMap.h"
#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/ModuleInterface.h"
#include "Engine/NativeState.h"
#include "Engine/ScriptLibrary.h"
#include "Engine/Scripting.h"
#include "Engine/Stream.h"
#include "ModuleWrappers.h"

namespace Corvane3D {

Result GiveInterface(void** ppOut, void* pInterface)
{
    if (!ppOut)
        return MODULE_NULL_POINTER;
    *ppOut = pInterface;
    return pInterface ? MODULE_OK : MODULE_NOT_FOUND;
}

namespace {

template <typename Out>
Result Give(Out** ppOut, Out* pInterface)
{
    return GiveInterface(reinterpret_cast<void**>(ppOut), pInterface);
}

// ---- values ----

CArgumentImpl* Owner(IArgument* p) { return static_cast<tModuleFace<IArgument, CArgumentImpl>*>(p)->m_pOwner; }
CArgumentImpl* Owner(IArray* p) { return static_cast<tModuleFace<IArray, CArgumentImpl>*>(p)->m_pOwner; }
CArgumentImpl* Owner(IDictionary* p) { return static_cast<tModuleFace<IDictionary, CArgumentImpl>*>(p)->m_pOwner; }

int32_t ArgumentAddRef(CArgumentImpl* pImpl)
{
    return ++pImpl->m_iRefs;
}

int32_t ArgumentRelease(CArgumentImpl* pImpl)
{
    int32_t iCount = --pImpl->m_iRefs;
    if (iCount == 0)
    {
        pImpl->m_pValue->Release();
        delete pImpl;
    }
    return iCount;
}

Result ArgumentGetInterface(CArgumentImpl* pImpl, const tModuleGUID* pIdentifier, void** ppOut)
{
    if (!pIdentifier)
        return MODULE_NULL_POINTER;
    void* pFace = nullptr;
    uint8_t type = pImpl->m_pValue->GetType();
    if (ModuleGUIDEquals(pIdentifier, &IID_IArgument))
        pFace = static_cast<IArgument*>(&pImpl->m_Argument);
    else if (ModuleGUIDEquals(pIdentifier, &IID_IArray) && type == ARGUMENT_ARRAY)
        pFace = static_cast<IArray*>(&pImpl->m_Array);
    else if (ModuleGUIDEquals(pIdentifier, &IID_IDictionary) && type == ARGUMENT_MAP)
        pFace = static_cast<IDictionary*>(&pImpl->m_Dictionary);
    else if (ModuleGUIDEquals(pIdentifier, &IID_IFunction) && type == ARGUMENT_FUNCTION)
        return GiveInterface(ppOut, WrapFunction(pImpl->m_pValue->ToFunction()));
    Result result = GiveInterface(ppOut, pFace);
    if (result == MODULE_OK)
        ArgumentAddRef(pImpl);
    return result;
}

CArgument* Value(IArgument* p) { return Owner(p)->m_pValue; }

template <typename T>
Result ToNumber(IArgument* pThis, T* pOut)
{
    if (!pOut)
        return MODULE_NULL_POINTER;
    T value = 0;
    if (!Value(pThis)->ToNumber(value))
        value = 0;
    *pOut = value;
    return MODULE_OK;
}

template <typename Out, typename Get>
Result ToKind(IArgument* pThis, uint8_t type, Out* pOut, Get get)
{
    if (!pOut)
        return MODULE_NULL_POINTER;
    CArgument* pValue = Value(pThis);
    if (pValue->GetType() != type)
        return MODULE_NOT_FOUND;
    get(pValue, *pOut);
    return MODULE_OK;
}

const IArgumentVtbl g_ArgumentVtbl = {
    [](IArgument* p, const tModuleGUID* pId, void** ppOut) { return ArgumentGetInterface(Owner(p), pId, ppOut); },
    [](IArgument* p) { return ArgumentAddRef(Owner(p)); },
    [](IArgument* p) { return ArgumentRelease(Owner(p)); },
    [](IArgument* p, IArgument** ppOut) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        CArgument* pClone = Value(p)->Clone();
        *ppOut = pClone ? AdoptArgument(pClone) : nullptr;
        return pClone ? MODULE_OK : MODULE_ALREADY_SET;
    },
    [](IArgument* p) -> uint32_t { return Value(p)->GetType(); },
    [](IArgument* p) { return CArgument::GetTypeName(Value(p)->GetType()); },
    [](IArgument* p) { return Value(p)->IsNull(); },
    [](IArgument* p) { return Value(p)->IsBoolean(); },
    [](IArgument* p) { return Value(p)->IsString(); },
    [](IArgument* p) { return Value(p)->IsObject(); },
    [](IArgument* p) { return Value(p)->IsVector2D(); },
    [](IArgument* p) { return Value(p)->IsVector3D(); },
    [](IArgument* p) { return Value(p)->GetType() == ARGUMENT_VECTOR4D; },
    [](IArgument* p) { return Value(p)->IsMatrix4x4(); },
    [](IArgument* p) { return Value(p)->IsNumber(); },
    [](IArgument* p) { return Value(p)->IsArray(); },
    [](IArgument* p) { return Value(p)->IsMap(); },
    [](IArgument* p) { return Value(p)->IsFunction(); },
    [](IArgument* p) -> Result { return Value(p)->IsBoolean() && Value(p)->ToBoolean() ? MODULE_YES : MODULE_NO; },
    [](IArgument* p, const char** pszOut, uint64_t* pLength) -> Result {
        if (!pszOut)
            return MODULE_NULL_POINTER;
        *pszOut = nullptr;
        if (!Value(p)->IsString())
            return MODULE_NOT_FOUND;
        size_t length = 0;
        *pszOut = Value(p)->ToString(&length);
        if (pLength)
            *pLength = length;
        return MODULE_OK;
    },
    [](IArgument* p, IBaseObject** ppOut, IReflectedClass* pClass) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = nullptr;
        CArgument* pValue = Value(p);
        CBaseObject* pObject = pValue->IsObject() ? pValue->ToObject(Unwrap(pClass)) : nullptr;
        if (!pObject || (pClass && !Unwrap(pClass)))
            return MODULE_NOT_FOUND;
        return Give(ppOut, WrapObject(pObject));
    },
    [](IArgument* p, tModuleVector2D* pOut) {
        return ToKind(p, ARGUMENT_VECTOR2D, pOut, [](CArgument* v, tModuleVector2D& out) {
            tVector2D vec = v->ToVector2D();
            out = {vec.x, vec.y};
        });
    },
    [](IArgument* p, tModuleVector3D* pOut) {
        return ToKind(p, ARGUMENT_VECTOR3D, pOut, [](CArgument* v, tModuleVector3D& out) {
            tVector3D vec = v->ToVector3D();
            out = {vec.x, vec.y, vec.z};
        });
    },
    // The engine has no four-component vector values.
    [](IArgument* p, tModuleVector4D* pOut) -> Result { return pOut ? MODULE_NOT_FOUND : MODULE_NULL_POINTER; },
    [](IArgument* p, tModuleMatrix4x4* pOut) {
        return ToKind(p, ARGUMENT_MATRIX4X4, pOut, [](CArgument* v, tModuleMatrix4x4& out) {
            tMatrix4x4 mat = v->ToMatrix4x4();
            std::memcpy(out.m, mat.m, sizeof(out.m));
        });
    },
    [](IArgument* p, int32_t* pOut) { return ToNumber(p, pOut); },
    [](IArgument* p, uint32_t* pOut) { return ToNumber(p, pOut); },
    [](IArgument* p, int64_t* pOut) { return ToNumber(p, pOut); },
    [](IArgument* p, uint64_t* pOut) { return ToNumber(p, pOut); },
    [](IArgument* p, float* pOut) { return ToNumber(p, pOut); },
    [](IArgument* p, double* pOut) { return ToNumber(p, pOut); },
    [](IArgument* p, IFunction** ppOut) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = nullptr;
        return Value(p)->IsFunction() ? Give(ppOut, WrapFunction(Value(p)->ToFunction())) : MODULE_NOT_FOUND;
    },
    [](IArgument* p, IStream** ppOut) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = nullptr;
        return Value(p)->IsObject() ? Give(ppOut, WrapStream(Value(p)->ToObject())) : MODULE_NOT_FOUND;
    },
};

CArgumentArray* ArrayOf(IArray* p) { return static_cast<CArgumentArray*>(Owner(p)->m_pValue); }

const IArrayVtbl g_ArrayVtbl = {
    [](IArray* p, const tModuleGUID* pId, void** ppOut) { return ArgumentGetInterface(Owner(p), pId, ppOut); },
    [](IArray* p) { return ArgumentAddRef(Owner(p)); },
    [](IArray* p) { return ArgumentRelease(Owner(p)); },
    [](IArray* p) -> uint64_t { return ArrayOf(p)->GetCount(); },
    [](IArray* p, uint64_t index, IArgument** ppOut) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = nullptr;
        CArgument* pValue = index < ArrayOf(p)->GetCount() ? ArrayOf(p)->Get(static_cast<size_t>(index)) : nullptr;
        if (!pValue)
            return MODULE_OUT_OF_RANGE;
        return Give(ppOut, WrapArgument(pValue));
    },
    [](IArray* p) -> Result {
        ArrayOf(p)->Clear();
        return MODULE_OK;
    },
    [](IArray* p, uint64_t count) -> Result {
        // A count no script could fill is refused before it reserves memory.
        if (count > UINT32_MAX)
            return MODULE_OUT_OF_RANGE;
        ArrayOf(p)->Resize(static_cast<size_t>(count));
        return MODULE_OK;
    },
    [](IArray* p, IArgument* pValue) -> Result {
        CArgument* pArgument = Unwrap(pValue);
        if (!pArgument)
            return MODULE_NULL_POINTER;
        ArrayOf(p)->Add(pArgument);
        return MODULE_OK;
    },
    [](IArray* p, IArray* pOther) -> Result {
        CArgumentArray* pTarget = Unwrap(pOther);
        if (!pTarget)
            return MODULE_NULL_POINTER;
        if (pTarget != ArrayOf(p))
            ArrayOf(p)->Move(pTarget);
        return MODULE_OK;
    },
};

CArgumentMap* MapOf(IDictionary* p) { return static_cast<CArgumentMap*>(Owner(p)->m_pValue); }

const IDictionaryVtbl g_DictionaryVtbl = {
    [](IDictionary* p, const tModuleGUID* pId, void** ppOut) { return ArgumentGetInterface(Owner(p), pId, ppOut); },
    [](IDictionary* p) { return ArgumentAddRef(Owner(p)); },
    [](IDictionary* p) { return ArgumentRelease(Owner(p)); },
    [](IDictionary* p) -> Result {
        MapOf(p)->Clear();
        return MODULE_OK;
    },
    [](IDictionary* p, uint64_t count) -> Result {
        MapOf(p)->Clear();
        return MODULE_OK;
    },
    [](IDictionary* p, const char* szKey) -> Result {
        if (!szKey)
            return MODULE_NULL_POINTER;
        return MapOf(p)->Remove(szKey) ? MODULE_OK : MODULE_NOT_FOUND;
    },
    [](IDictionary* p, const char* szKey, IArgument** ppOut) -> Result {
        if (!szKey || !ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = nullptr;
        CArgument* pValue = MapOf(p)->Get(szKey);
        return pValue ? Give(ppOut, WrapArgument(pValue)) : MODULE_NOT_FOUND;
    },
    [](IDictionary* p, const char* szKey, IArgument* pValue) -> Result {
        CArgument* pArgument = Unwrap(pValue);
        if (!szKey || !pArgument)
            return MODULE_NULL_POINTER;
        CArgument* pClone = pArgument->Clone();
        if (!pClone)
            return MODULE_ALREADY_SET;
        MapOf(p)->Set(szKey, pClone);
        return MODULE_OK;
    },
};

// ---- objects ----

CBaseObjectImpl* Owner(IBaseObject* p) { return static_cast<tModuleFace<IBaseObject, CBaseObjectImpl>*>(p)->m_pOwner; }
CBaseObjectImpl* Owner(IFunction* p) { return static_cast<tModuleFace<IFunction, CBaseObjectImpl>*>(p)->m_pOwner; }
CBaseObjectImpl* Owner(IStream* p) { return static_cast<tModuleFace<IStream, CBaseObjectImpl>*>(p)->m_pOwner; }

int32_t ObjectAddRef(CBaseObjectImpl* pImpl)
{
    return ++pImpl->m_iRefs;
}

int32_t ObjectRelease(CBaseObjectImpl* pImpl)
{
    int32_t iCount = --pImpl->m_iRefs;
    if (iCount != 0)
        return iCount;
    CBaseObject* pObject = pImpl->m_pObject;
    delete pImpl;
    if (pObject)
    {
        pObject->SetModuleWrapper(nullptr);
        pObject->Release();
    }
    return 0;
}

Result ObjectGetInterface(CBaseObjectImpl* pImpl, const tModuleGUID* pIdentifier, void** ppOut)
{
    if (!pIdentifier)
        return MODULE_NULL_POINTER;
    CBaseObject* pObject = pImpl->m_pObject;
    void* pFace = nullptr;
    if (ModuleGUIDEquals(pIdentifier, &IID_IBaseObject))
        pFace = static_cast<IBaseObject*>(&pImpl->m_Object);
    else if (ModuleGUIDEquals(pIdentifier, &IID_IFunction) && dynamic_cast<CFunction*>(pObject))
        pFace = static_cast<IFunction*>(&pImpl->m_Function);
    else if (ModuleGUIDEquals(pIdentifier, &IID_IStream) && dynamic_cast<Stream*>(pObject))
        pFace = static_cast<IStream*>(&pImpl->m_Stream);
    else if (ModuleGUIDEquals(pIdentifier, &IID_IStream) && dynamic_cast<CScriptStream*>(pObject))
        return GiveInterface(ppOut, WrapStream(pObject));
    Result result = GiveInterface(ppOut, pFace);
    if (result == MODULE_OK)
        ObjectAddRef(pImpl);
    return result;
}

// What a module attaches to an engine object: its private pointer and its one destructor.
class CModuleUserData : public IUserData
{
public:
    ~CModuleUserData() override
    {
        if (!m_pDestructor)
            return;
        // The object is being destroyed: the module sees a view of it that holds no reference
        // but still reaches its private pointer.
        CBaseObjectImpl view;
        view.m_iRefs = INT32_MAX / 2; // never reaches zero: it is not on the heap
        view.m_Object.lpVtbl = WrapObjectVtbl();
        view.m_Object.m_pOwner = &view;
        view.m_pObject = m_pObject;
        m_pDestructor(&view.m_Object, m_pUser);
    }
    static const IBaseObjectVtbl* WrapObjectVtbl();

    CBaseObject* m_pObject = nullptr; // the owner; no reference
    void* m_pPrivate = nullptr;
    ModuleDestructorProc m_pDestructor = nullptr;
    void* m_pUser = nullptr;
};

// The module's own user data on the object, made when absent; null when another owner's is there.
CModuleUserData* ModuleDataOf(CBaseObject* pObject, bool bCreate)
{
    IUserData* pData = pObject->GetUserData();
    if (pData)
        return dynamic_cast<CModuleUserData*>(pData);
    if (!bCreate)
        return nullptr;
    CModuleUserData* pModuleData = new CModuleUserData;
    pModuleData->m_pObject = pObject;
    pObject->SetUserData(pModuleData);
    return pModuleData;
}

CBaseObject* ObjectOf(IBaseObject* p) { return Owner(p)->m_pObject; }

const IBaseObjectVtbl g_ObjectVtbl = {
    [](IBaseObject* p, const tModuleGUID* pId, void** ppOut) { return ObjectGetInterface(Owner(p), pId, ppOut); },
    [](IBaseObject* p) { return ObjectAddRef(Owner(p)); },
    [](IBaseObject* p) { return ObjectRelease(Owner(p)); },
    [](IBaseObject* p, void* pPrivate) -> Result {
        if (!ObjectOf(p))
            return MODULE_NOT_FOUND;
        CModuleUserData* pData = ModuleDataOf(ObjectOf(p), true);
        if (!pData)
            return MODULE_ALREADY_SET;
        pData->m_pPrivate = pPrivate;
        return MODULE_OK;
    },
    [](IBaseObject* p) -> void* {
        CModuleUserData* pData = ObjectOf(p) ? ModuleDataOf(ObjectOf(p), false) : nullptr;
        return pData ? pData->m_pPrivate : nullptr;
    },
    [](IBaseObject* p, IReflectedClass* pClass) -> Result {
        CBaseObject* pObject = ObjectOf(p);
        ReflectedClass* pReflected = Unwrap(pClass);
        if (!pObject || !pReflected)
            return pClass ? MODULE_NOT_FOUND : MODULE_NULL_POINTER;
        ReflectedClass* pOwn = pObject->GetReflectedClass();
        return pOwn && pOwn->IsA(pReflected) ? MODULE_YES : MODULE_NO;
    },
    [](IBaseObject* p, ModuleDestructorProc pCallback, void* pUser) -> Result {
        if (!pCallback)
            return MODULE_NULL_POINTER;
        if (!ObjectOf(p))
            return MODULE_NOT_FOUND;
        CModuleUserData* pData = ModuleDataOf(ObjectOf(p), true);
        if (!pData || pData->m_pDestructor)
            return MODULE_ALREADY_SET;
        pData->m_pDestructor = pCallback;
        pData->m_pUser = pUser;
        return MODULE_OK;
    },
    [](IBaseObject* p, IReflectedClass* pClass) -> Result {
        ReflectedClass* pReflected = Unwrap(pClass);
        if (!pReflected)
            return pClass ? MODULE_NOT_FOUND : MODULE_NULL_POINTER;
        if (!ObjectOf(p))
            return MODULE_NOT_FOUND;
        ObjectOf(p)->SetReflectedClass(pReflected);
        return MODULE_OK;
    },
    [](IBaseObject* p, IReflectedClass** ppOut) -> Result {
        if (!ppOut)
            return MODULE_NULL_POINTER;
        *ppOut = ObjectOf(p) ? WrapClass(ObjectOf(p)->GetReflectedClass()) : nullptr;
        return MODULE_OK;
    },
};

const IBaseObjectVtbl* CModuleUserData::WrapObjectVtbl()
{
    return &g_ObjectVtbl;
}

const IFunctionVtbl g_FunctionVtbl = {
    [](IFunction* p, const tModuleGUID* pId, void** ppOut) { return ObjectGetInterface(Owner(p), pId, ppOut); },
    [](IFunction* p) { return ObjectAddRef(Owner(p)); },
    [](IFunction* p) { return ObjectRelease(Owner(p)); },
    [](IFunction* p, IArray* pArguments, IArray* pResults) -> Result {
        CFunction* pFunction = Unwrap(p);
        if (!pFunction)
            return MODULE_NOT_FOUND;
        Strong<CArgumentArray> pEmpty;
        CArgumentArray* pCallArguments = Unwrap(pArguments);
        if (!pCallArguments)
        {
            pEmpty = Strong<CArgumentArray>::Adopt(new CArgumentArray);
            pCallArguments = pEmpty.Get();
        }
        CReturnValue results;
        if (!pFunction->Call(pCallArguments, &results))
            return MODULE_FAILED;
        if (CArgumentArray* pTarget = Unwrap(pResults))
            results.Move(pTarget);
        return MODULE_OK;
    },
};

const IStreamVtbl g_StreamVtbl = {
    [](IStream* p, const tModuleGUID* pId, void** ppOut) { return ObjectGetInterface(Owner(p), pId, ppOut); },
    [](IStream* p) { return ObjectAddRef(Owner(p)); },
    [](IStream* p) { return ObjectRelease(Owner(p)); },
};

CArgumentImpl* NewArgumentImpl(CArgument* pValue)
{
    CArgumentImpl* pImpl = new CArgumentImpl;
    pImpl->m_Argument.lpVtbl = &g_ArgumentVtbl;
    pImpl->m_Argument.m_pOwner = pImpl;
    pImpl->m_Array.lpVtbl = &g_ArrayVtbl;
    pImpl->m_Array.m_pOwner = pImpl;
    pImpl->m_Dictionary.lpVtbl = &g_DictionaryVtbl;
    pImpl->m_Dictionary.m_pOwner = pImpl;
    pImpl->m_pValue = pValue;
    return pImpl;
}

// The cached wrapper of an object, made on first request; the caller gets one reference.
CBaseObjectImpl* ObjectImplOf(CBaseObject* pObject)
{
    if (auto* pImpl = static_cast<CBaseObjectImpl*>(pObject->GetModuleWrapper()))
    {
        ObjectAddRef(pImpl);
        return pImpl;
    }
    CBaseObjectImpl* pImpl = new CBaseObjectImpl;
    pImpl->m_Object.lpVtbl = &g_ObjectVtbl;
    pImpl->m_Object.m_pOwner = pImpl;
    pImpl->m_Function.lpVtbl = &g_FunctionVtbl;
    pImpl->m_Function.m_pOwner = pImpl;
    pImpl->m_Stream.lpVtbl = &g_StreamVtbl;
    pImpl->m_Stream.m_pOwner = pImpl;
    pImpl->m_pObject = pObject;
    pObject->AddRef();
    pObject->SetModuleWrapper(pImpl);
    return pImpl;
}

// A function value made by a module: the script's arguments go to the module's callback and
// what it returns comes back as the call's results.
class CModuleFunction : public CFunction
{
public:
    CModuleFunction(CScripting* pScripting, ModuleNativeFunction pCallback, void* pUser)
        : CFunction(pScripting), m_pCallback(pCallback), m_pUser(pUser)
    {
    }

protected:
    bool Invoke(CArgumentArray* pArguments, CReturnValue* pReturnValue) override
    {
        CNativeState state(GetScripting(), pArguments);
        int32_t iCount = pArguments ? static_cast<int32_t>(pArguments->GetCount()) : 0;
        if (!CallModuleFunction(m_pCallback, "function", &state, iCount, m_pUser))
        {
            Context::Get()->LogError("%s", GetLastErrorText());
            return false;
        }
        if (pReturnValue)
            state.m_RVal.Move(pReturnValue);
        return true;
    }

private:
    ModuleNativeFunction m_pCallback;
    void* m_pUser;
};

} // namespace

IArgument* AdoptArgument(CArgument* pValue)
{
    return pValue ? &NewArgumentImpl(pValue)->m_Argument : nullptr;
}

IArgument* WrapArgument(CArgument* pValue)
{
    if (!pValue)
        return nullptr;
    pValue->AddRef();
    return AdoptArgument(pValue);
}

IArray* AdoptArray(CArgumentArray* pValue)
{
    return pValue ? &NewArgumentImpl(pValue)->m_Array : nullptr;
}

IDictionary* AdoptDictionary(CArgumentMap* pValue)
{
    return pValue ? &NewArgumentImpl(pValue)->m_Dictionary : nullptr;
}

IBaseObject* WrapObject(CBaseObject* pObject)
{
    return pObject ? &ObjectImplOf(pObject)->m_Object : nullptr;
}

IFunction* WrapFunction(CFunction* pFunction)
{
    return pFunction ? &ObjectImplOf(pFunction)->m_Function : nullptr;
}

IStream* WrapStream(CBaseObject* pObject)
{
    if (auto* pScriptStream = dynamic_cast<CScriptStream*>(pObject))
        pObject = pScriptStream->GetStream();
    if (!dynamic_cast<Stream*>(pObject))
        return nullptr;
    return &ObjectImplOf(pObject)->m_Stream;
}

CArgument* Unwrap(IArgument* p)
{
    return p ? Owner(p)->m_pValue : nullptr;
}

CArgumentArray* Unwrap(IArray* p)
{
    return p ? ArrayOf(p) : nullptr;
}

CArgumentMap* Unwrap(IDictionary* p)
{
    return p ? MapOf(p) : nullptr;
}

CBaseObject* Unwrap(IBaseObject* p)
{
    if (!p)
        return nullptr;
    // Every face of an object wrapper leads to the same object.
    if (p->lpVtbl == &g_ObjectVtbl)
        return Owner(p)->m_pObject;
    if (p->lpVtbl == reinterpret_cast<const IBaseObjectVtbl*>(&g_StreamVtbl))
        return Owner(reinterpret_cast<IStream*>(p))->m_pObject;
    return nullptr;
}

CFunction* Unwrap(IFunction* p)
{
    return p ? static_cast<CFunction*>(Owner(p)->m_pObject) : nullptr;
}

Stream* Unwrap(IStream* p)
{
    return p ? static_cast<Stream*>(Owner(p)->m_pObject) : nullptr;
}

CFunction* CreateModuleFunction(CScripting* pScripting, ModuleNativeFunction pCallback, void* pUser)
{
    return new CModuleFunction(pScripting, pCallback, pUser);
}

void DetachModuleWrapper(CBaseObject* pObject)
{
    auto* pImpl = static_cast<CBaseObjectImpl*>(pObject->GetModuleWrapper());
    pObject->SetModuleWrapper(nullptr);
    if (pImpl)
        pImpl->m_pObject = nullptr;
}

} // namespace Corvane3D
