/* The interfaces a module receives. Each interface is a pointer to an object whose first
 * member points at a table of functions in a fixed slot order; the first three slots are
 * always GetInterface, AddRef and Release. The slot order is the binary contract: never
 * reorder, only append in a later version.
 *
 * Rules for every interface:
 * - Every interface pointer handed out counts one reference that the receiver must Release.
 * - Texts are zero-terminated 8-bit texts; counts and indices are unsigned 64-bit.
 * - Every operation runs on the server's main thread, the only thread a module may call from. */
#ifndef MODULESDK_MODULEINTERFACES_H
#define MODULESDK_MODULEINTERFACES_H

#include "ModuleSDK/ModuleTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IModuleInterface IModuleInterface;
typedef struct IScripting IScripting;
typedef struct IReflectedNamespace IReflectedNamespace;
typedef struct IReflectedClass IReflectedClass;
typedef struct INativeState INativeState;
typedef struct IArgument IArgument;
typedef struct IArgumentFactory IArgumentFactory;
typedef struct IArray IArray;
typedef struct IDictionary IDictionary;
typedef struct IFunction IFunction;
typedef struct IBaseObject IBaseObject;
typedef struct IStream IStream;
typedef struct IDefineHandlers IDefineHandlers;

/* A function, constructor, property accessor or hook registered by a module. Called on the
 * main thread while a script runs; pState is valid only during this call. Return false after
 * pState->lpVtbl->SetError: the text becomes the calling script's error. */
typedef bool (*ModuleNativeFunction)(INativeState* pState, uint64_t argumentCount, void* pUser);

/* Runs once while the engine object behind pObject is being destroyed; must not keep pObject. */
typedef void (*ModuleDestructorProc)(IBaseObject* pObject, void* pUser);

#define MODULE_INTERFACE_HEADER(Interface) \
    Result (*GetInterface)(Interface * pThis, const tModuleGUID* pIdentifier, void** ppOut); \
    int32_t (*AddRef)(Interface * pThis); \
    int32_t (*Release)(Interface * pThis)

/* One per module load, handed to RegisterModule. */
typedef struct IModuleInterfaceVtbl
{
    MODULE_INTERFACE_HEADER(IModuleInterface);
    /* 3: sets 1 and 1. */
    Result (*GetAPIVersion)(IModuleInterface* pThis, uint32_t* pMajor, uint32_t* pMinor);
    /* 4: a new IArgumentFactory, or a new plain engine object as IBaseObject. */
    Result (*CreateInstance)(IModuleInterface* pThis, const tModuleGUID* pIdentifier, void** ppOut);
    /* 5: the scripting host. */
    Result (*GetScripting)(IModuleInterface* pThis, IScripting** ppOut);
    /* 6: the namespace made by SetInternalName; -1 "Module not registered" without one. */
    Result (*GetNamespace)(IModuleInterface* pThis, IReflectedNamespace** ppOut);
    /* 7: adds (or finds) a namespace of that name in the global namespace; once per module. */
    Result (*SetInternalName)(IModuleInterface* pThis, const char* szName);
    /* 8: a line in the server log at an eModuleLogType level. */
    Result (*Log)(IModuleInterface* pThis, uint32_t level, const char* szText);
    /* 9: sets the last-error text; still set when RegisterModule returns, it fails the load. */
    Result (*SetError)(IModuleInterface* pThis, const char* szText);
    /* 10: the last-error text (at most 1023 characters, in a process-wide buffer). */
    const char* (*GetError)(IModuleInterface* pThis);
} IModuleInterfaceVtbl;
struct IModuleInterface
{
    const IModuleInterfaceVtbl* lpVtbl;
};

typedef struct IScriptingVtbl
{
    MODULE_INTERFACE_HEADER(IScripting);
    /* 3 */ Result (*GetGlobal)(IScripting* pThis, IReflectedNamespace** ppOut);
    /* 4: a full garbage collection in every script engine. */
    Result (*CollectGarbage)(IScripting* pThis);
    /* 5 */ Result (*GetDefineHandlers)(IScripting* pThis, IDefineHandlers** ppOut);
} IScriptingVtbl;
struct IScripting
{
    const IScriptingVtbl* lpVtbl;
};

/* Registration is only useful inside RegisterModule: engines define their classes after
 * every module was loaded. */
typedef struct IReflectedNamespaceVtbl
{
    MODULE_INTERFACE_HEADER(IReflectedNamespace);
    /* 3 */ Result (*Clear)(IReflectedNamespace* pThis);
    /* 4: a child namespace; -5 when absent. */
    Result (*GetNamespace)(IReflectedNamespace* pThis, const char* szName, IReflectedNamespace** ppOut);
    /* 5: finds or creates a child namespace. */
    Result (*AddNamespace)(IReflectedNamespace* pThis, const char* szName, IReflectedNamespace** ppOut);
    /* 6: szMask documents the parameters (b i f s c x z v . | *). */
    Result (*RegisterFunction)(IReflectedNamespace* pThis, const char* szName, const char* szMask,
        ModuleNativeFunction pCallback, void* pUser);
    /* 7: type is an eModuleArgumentType (descriptive only); a null setter makes it read-only. */
    Result (*AddProperty)(IReflectedNamespace* pThis, void* pUser, const char* szName, uint8_t type,
        ModuleNativeFunction pGetter, ModuleNativeFunction pSetter);
    /* 8: a base class must already exist. */
    Result (*NewClass)(IReflectedNamespace* pThis, IReflectedClass** ppOut, const char* szName, IReflectedClass* pBase);
    /* 9 */ const char* (*GetName)(IReflectedNamespace* pThis);
} IReflectedNamespaceVtbl;
struct IReflectedNamespace
{
    const IReflectedNamespaceVtbl* lpVtbl;
};

/* Methods, property accessors and hooks receive the instance as 'this' (GetThis). */
typedef struct IReflectedClassVtbl
{
    MODULE_INTERFACE_HEADER(IReflectedClass);
    /* 3 */ const char* (*GetName)(IReflectedClass* pThis);
    /* 4 */ Result (*Clear)(IReflectedClass* pThis);
    /* 5: yes when this class is pClass or derives from it. */
    Result (*IsA)(IReflectedClass* pThis, IReflectedClass* pClass);
    /* 6: the constructor must return an object (ReturnObject). */
    Result (*RegisterConstructor)(IReflectedClass* pThis, const char* szMask, ModuleNativeFunction pCallback, void* pUser);
    /* 7 */ Result (*RegisterClone)(IReflectedClass* pThis, ModuleNativeFunction pCallback, void* pUser);
    /* 8 */ Result (*RegisterMove)(IReflectedClass* pThis, ModuleNativeFunction pCallback, void* pUser);
    /* 9: registered as the method "toString" with the mask "t". */
    Result (*RegisterToString)(IReflectedClass* pThis, ModuleNativeFunction pCallback, void* pUser);
    /* 10: a method; its mask starts with 't'. */
    Result (*RegisterFunction)(IReflectedClass* pThis, const char* szName, const char* szMask,
        ModuleNativeFunction pCallback, void* pUser);
    /* 11 */ Result (*AddProperty)(IReflectedClass* pThis, void* pUser, const char* szName, uint8_t type,
        ModuleNativeFunction pGetter, ModuleNativeFunction pSetter);
} IReflectedClassVtbl;
struct IReflectedClass
{
    const IReflectedClassVtbl* lpVtbl;
};

/* One native call. The Check operations return true on success; on failure the call's error
 * is already set and the callback should return false at once. */
typedef struct INativeStateVtbl
{
    MODULE_INTERFACE_HEADER(INativeState);
    /* 3: printf-style, at most 4095 bytes. */
    Result (*SetError)(INativeState* pThis, const char* szFormat, ...);
    /* 4: -4 beyond the argument count. */
    Result (*GetArgument)(INativeState* pThis, uint64_t index, IArgument** ppOut);
    /* 5 */ bool (*CheckBoolean)(INativeState* pThis, uint64_t index, bool* pOut);
    /* 6 */ bool (*CheckInt32)(INativeState* pThis, uint64_t index, int32_t* pOut);
    /* 7 */ bool (*CheckUInt32)(INativeState* pThis, uint64_t index, uint32_t* pOut);
    /* 8 */ bool (*CheckInt64)(INativeState* pThis, uint64_t index, int64_t* pOut);
    /* 9 */ bool (*CheckUInt64)(INativeState* pThis, uint64_t index, uint64_t* pOut);
    /* 10 */ bool (*CheckSingle)(INativeState* pThis, uint64_t index, float* pOut);
    /* 11 */ bool (*CheckDouble)(INativeState* pThis, uint64_t index, double* pOut);
    /* 12: the text (valid during the call), its length in *pLength when given; null on failure. */
    const char* (*CheckString)(INativeState* pThis, uint64_t index, uint64_t* pLength);
    /* 13 */ bool (*CheckVector2D)(INativeState* pThis, uint64_t index, tModuleVector2D* pOut);
    /* 14 */ bool (*CheckVector3D)(INativeState* pThis, uint64_t index, tModuleVector3D* pOut);
    /* 15 */ bool (*CheckVector4D)(INativeState* pThis, uint64_t index, tModuleVector4D* pOut);
    /* 16 */ bool (*CheckMatrix4x4)(INativeState* pThis, uint64_t index, tModuleMatrix4x4* pOut);
    /* 17: an instance of pClass; with allowNull also null, giving *ppOut null. */
    bool (*CheckClass)(INativeState* pThis, IReflectedClass* pClass, uint64_t index, bool allowNull, IBaseObject** ppOut);
    /* 18 */ bool (*CheckObject)(INativeState* pThis, uint64_t index, IBaseObject** ppOut);
    /* 19 */ bool (*CheckFunction)(INativeState* pThis, uint64_t index, IFunction** ppOut);
    /* 20 */ bool (*CheckStream)(INativeState* pThis, uint64_t index, IStream** ppOut);
    /* 21: 'this', checked against pClass unless it is null; sets the call's error on failure. */
    bool (*CheckThis)(INativeState* pThis, IBaseObject** ppOut, IReflectedClass* pClass);
    /* 22: like CheckThis without an error: -5 without an instance or of another class. */
    Result (*GetThis)(INativeState* pThis, IBaseObject** ppOut, IReflectedClass* pClass);
    /* 23 to 40: the call's result; -7 when one is already set. */
    Result (*Return)(INativeState* pThis, IArgument* pValue);
    Result (*ReturnNull)(INativeState* pThis);
    Result (*ReturnUndefined)(INativeState* pThis);
    Result (*ReturnBoolean)(INativeState* pThis, bool value);
    Result (*ReturnString)(INativeState* pThis, const char* szText, uint64_t length);
    Result (*ReturnStringZ)(INativeState* pThis, const char* szText);
    Result (*ReturnInt32)(INativeState* pThis, int32_t value);
    Result (*ReturnUInt32)(INativeState* pThis, uint32_t value);
    Result (*ReturnInt64)(INativeState* pThis, int64_t value);
    Result (*ReturnUInt64)(INativeState* pThis, uint64_t value);
    Result (*ReturnSingle)(INativeState* pThis, float value);
    Result (*ReturnDouble)(INativeState* pThis, double value);
    Result (*ReturnVector2D)(INativeState* pThis, const tModuleVector2D* pValue);
    Result (*ReturnVector3D)(INativeState* pThis, const tModuleVector3D* pValue);
    Result (*ReturnVector4D)(INativeState* pThis, const tModuleVector4D* pValue);
    Result (*ReturnMatrix4x4)(INativeState* pThis, const float* pValues16);
    Result (*ReturnObject)(INativeState* pThis, IBaseObject* pObject);
    Result (*ReturnStream)(INativeState* pThis, IStream* pStream);
} INativeStateVtbl;
struct INativeState
{
    const INativeStateVtbl* lpVtbl;
};

/* One script value. GetInterface also gives IArray, IDictionary or IFunction for values of
 * those kinds. */
typedef struct IArgumentVtbl
{
    MODULE_INTERFACE_HEADER(IArgument);
    /* 3: -2 when the value cannot be copied. */
    Result (*Clone)(IArgument* pThis, IArgument** ppOut);
    /* 4: an eModuleArgumentType. */
    uint32_t (*GetType)(IArgument* pThis);
    /* 5: "unknown" for codes above 21. */
    const char* (*GetTypeName)(IArgument* pThis);
    /* 6 to 17 */
    bool (*IsNull)(IArgument* pThis);
    bool (*IsBoolean)(IArgument* pThis);
    bool (*IsString)(IArgument* pThis);
    bool (*IsObject)(IArgument* pThis);
    bool (*IsVector2D)(IArgument* pThis);
    bool (*IsVector3D)(IArgument* pThis);
    bool (*IsVector4D)(IArgument* pThis);
    bool (*IsMatrix4x4)(IArgument* pThis);
    bool (*IsNumber)(IArgument* pThis);
    bool (*IsArray)(IArgument* pThis);
    bool (*IsDictionary)(IArgument* pThis);
    bool (*IsFunction)(IArgument* pThis);
    /* 18: yes (0) when the value is true. */
    Result (*ToBoolean)(IArgument* pThis);
    /* 19: the text stays valid while the argument is held; -5 for a value that is no string. */
    Result (*ToString)(IArgument* pThis, const char** pszOut, uint64_t* pLength);
    /* 20: -5 when the value is not such an object. */
    Result (*ToObject)(IArgument* pThis, IBaseObject** ppOut, IReflectedClass* pClass);
    /* 21 to 24: -5 for another kind. */
    Result (*ToVector2D)(IArgument* pThis, tModuleVector2D* pOut);
    Result (*ToVector3D)(IArgument* pThis, tModuleVector3D* pOut);
    Result (*ToVector4D)(IArgument* pThis, tModuleVector4D* pOut);
    Result (*ToMatrix4x4)(IArgument* pThis, tModuleMatrix4x4* pOut);
    /* 25 to 30: the numeric conversion; a value that is no number gives 0. */
    Result (*ToInt32)(IArgument* pThis, int32_t* pOut);
    Result (*ToUInt32)(IArgument* pThis, uint32_t* pOut);
    Result (*ToInt64)(IArgument* pThis, int64_t* pOut);
    Result (*ToUInt64)(IArgument* pThis, uint64_t* pOut);
    Result (*ToSingle)(IArgument* pThis, float* pOut);
    Result (*ToDouble)(IArgument* pThis, double* pOut);
    /* 31 */ Result (*ToFunction)(IArgument* pThis, IFunction** ppOut);
    /* 32 */ Result (*ToStream)(IArgument* pThis, IStream** ppOut);
} IArgumentVtbl;
struct IArgument
{
    const IArgumentVtbl* lpVtbl;
};

/* Makes new script values; every operation takes the out argument first. */
typedef struct IArgumentFactoryVtbl
{
    MODULE_INTERFACE_HEADER(IArgumentFactory);
    /* 3 */ Result (*CreateNull)(IArgumentFactory* pThis, IArgument** ppOut);
    /* 4 */ Result (*CreateBoolean)(IArgumentFactory* pThis, IArgument** ppOut, bool value);
    /* 5 */ Result (*CreateString)(IArgumentFactory* pThis, IArgument** ppOut, const char* szText, uint64_t length);
    /* 6 */ Result (*CreateStringZ)(IArgumentFactory* pThis, IArgument** ppOut, const char* szText);
    /* 7: pObject may also be an IStream. */
    Result (*CreateObject)(IArgumentFactory* pThis, IArgument** ppOut, IBaseObject* pObject);
    /* 8 */ Result (*CreateVector2D)(IArgumentFactory* pThis, IArgument** ppOut, const tModuleVector2D* pValue);
    /* 9 */ Result (*CreateVector3D)(IArgumentFactory* pThis, IArgument** ppOut, const tModuleVector3D* pValue);
    /* 10 */ Result (*CreateVector4D)(IArgumentFactory* pThis, IArgument** ppOut, const tModuleVector4D* pValue);
    /* 11 */ Result (*CreateMatrix4x4)(IArgumentFactory* pThis, IArgument** ppOut, const float* pValues16);
    /* 12 */ Result (*CreateInt32)(IArgumentFactory* pThis, IArgument** ppOut, int32_t value);
    /* 13 */ Result (*CreateUInt32)(IArgumentFactory* pThis, IArgument** ppOut, uint32_t value);
    /* 14 */ Result (*CreateInt64)(IArgumentFactory* pThis, IArgument** ppOut, int64_t value);
    /* 15 */ Result (*CreateUInt64)(IArgumentFactory* pThis, IArgument** ppOut, uint64_t value);
    /* 16 */ Result (*CreateSingle)(IArgumentFactory* pThis, IArgument** ppOut, float value);
    /* 17 */ Result (*CreateDouble)(IArgumentFactory* pThis, IArgument** ppOut, double value);
    /* 18 */ Result (*CreateArray)(IArgumentFactory* pThis, IArray** ppOut);
    /* 19 */ Result (*CreateDictionary)(IArgumentFactory* pThis, IDictionary** ppOut);
    /* 20 */ Result (*CreateUndefined)(IArgumentFactory* pThis, IArgument** ppOut);
    /* 21: a function value that calls pCallback; -6 without scripting, callback or out. */
    Result (*CreateFunction)(IArgumentFactory* pThis, IArgument** ppOut, IScripting* pScripting,
        ModuleNativeFunction pCallback, void* pUser);
} IArgumentFactoryVtbl;
struct IArgumentFactory
{
    const IArgumentFactoryVtbl* lpVtbl;
};

typedef struct IArrayVtbl
{
    MODULE_INTERFACE_HEADER(IArray);
    /* 3 */ uint64_t (*GetCount)(IArray* pThis);
    /* 4: -4 out of range or an empty slot. */
    Result (*GetAt)(IArray* pThis, uint64_t index, IArgument** ppOut);
    /* 5 */ Result (*Clear)(IArray* pThis);
    /* 6: empties the array and reserves room for count values. */
    Result (*Resize)(IArray* pThis, uint64_t count);
    /* 7: appends a copy of the value. */
    Result (*Insert)(IArray* pThis, IArgument* pValue);
    /* 8: moves every value into pOther (emptied first). */
    Result (*Move)(IArray* pThis, IArray* pOther);
} IArrayVtbl;
struct IArray
{
    const IArrayVtbl* lpVtbl;
};

typedef struct IDictionaryVtbl
{
    MODULE_INTERFACE_HEADER(IDictionary);
    /* 3 */ Result (*Clear)(IDictionary* pThis);
    /* 4: empties the map. */
    Result (*Resize)(IDictionary* pThis, uint64_t count);
    /* 5: -5 when absent. */
    Result (*Remove)(IDictionary* pThis, const char* szKey);
    /* 6: -5 when absent. */
    Result (*Get)(IDictionary* pThis, const char* szKey, IArgument** ppOut);
    /* 7: stores a copy of the value. */
    Result (*Set)(IDictionary* pThis, const char* szKey, IArgument* pValue);
} IDictionaryVtbl;
struct IDictionary
{
    const IDictionaryVtbl* lpVtbl;
};

typedef struct IFunctionVtbl
{
    MODULE_INTERFACE_HEADER(IFunction);
    /* 3: calls the function; its return values are moved into pResults when given. */
    Result (*Call)(IFunction* pThis, IArray* pArguments, IArray* pResults);
} IFunctionVtbl;
struct IFunction
{
    const IFunctionVtbl* lpVtbl;
};

/* An engine object. GetInterface also gives IStream for a stream object. */
typedef struct IBaseObjectVtbl
{
    MODULE_INTERFACE_HEADER(IBaseObject);
    /* 3 */ Result (*SetPrivate)(IBaseObject* pThis, void* pPrivate);
    /* 4 */ void* (*GetPrivate)(IBaseObject* pThis);
    /* 5 */ Result (*IsA)(IBaseObject* pThis, IReflectedClass* pClass);
    /* 6: the one callback run when the object is destroyed; -2 when one is attached. */
    Result (*AddDestructor)(IBaseObject* pThis, ModuleDestructorProc pCallback, void* pUser);
    /* 7: the class scripts see for the object. */
    Result (*AssignClass)(IBaseObject* pThis, IReflectedClass* pClass);
    /* 8: *ppOut null when the object has no class. */
    Result (*GetReflectedClass)(IBaseObject* pThis, IReflectedClass** ppOut);
} IBaseObjectVtbl;
struct IBaseObject
{
    const IBaseObjectVtbl* lpVtbl;
};

/* A script stream; passed to CheckStream, ReturnStream and CreateObject. */
typedef struct IStreamVtbl
{
    MODULE_INTERFACE_HEADER(IStream);
} IStreamVtbl;
struct IStream
{
    const IStreamVtbl* lpVtbl;
};

/* Script constants; only useful inside RegisterModule. */
typedef struct IDefineHandlersVtbl
{
    MODULE_INTERFACE_HEADER(IDefineHandlers);
    /* 3 */ Result (*DefineSigned)(IDefineHandlers* pThis, const char* szName, int32_t value);
    /* 4 */ Result (*DefineUnsigned)(IDefineHandlers* pThis, const char* szName, uint32_t value);
} IDefineHandlersVtbl;
struct IDefineHandlers
{
    const IDefineHandlersVtbl* lpVtbl;
};

#undef MODULE_INTERFACE_HEADER

#ifdef __cplusplus
}
#endif

#endif
