// The typed binder: a native is written as an ordinary C++ function and registered with the
// mask it documents; the binder reads each script argument as the function's parameter types
// say, in position order, with the same checks and texts as CNativeState's, and turns the C++
// result into the script result.
//
//   float AddThree(float a, float b, float c);
//   pNamespace->Bind<&AddThree>("addThree", "fff");
//
// Parameters, in any order, each reading the next script argument unless noted:
//   bool, int32_t, uint32_t, int64_t, uint64_t, uint8_t, float, double, const char*,
//   std::string_view, tVector2D, tVector3D, tMatrix4x4, CFunction*, CBaseObject* ("Instance"),
//   CArgument* (any value as it is, null when absent),
//   Stream* (an open script stream), T* for a class bound with CScripting::SetNativeClass<T>;
//   Nullable<T> (a T* that may be nil or undefined); Optional<T, DEFAULT> and std::optional<T>
//   (absent beyond the argument count); CNativeArguments (every argument from here on);
//   CNativeState& (the frame: resource, errors, return list; reads no argument);
//   This<T> (the receiver of a method, checked against the class the method is bound on;
//   reads no argument); Data<T> (the registration's data pointer; reads no argument);
//   Caller (the calling script's resource and environment; reads no argument).
// Results: void, bool, integers, float, double, vectors, matrices, const char* and std::string
// (a null text is nil), T* and Strong<T> objects (null is nil), std::vector<T*> (an array of
// objects) and CArgument* (any value). The object type of T*, Strong<T> and std::vector<T*> is
// recorded with the registration (ScriptFunction::GetResultNativeType).
// A member function binds with its object as the registration's data pointer. Extra script
// arguments are ignored. A function that takes CNativeState& fails by calling its Error and
// may return values through its return list instead of its C++ result.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentChecks.h"
#include "Engine/Assert.h"
#include "Engine/NativeCall.h"
#include "Engine/NativeState.h"
#include "Engine/Reflection.h"

namespace Corvane3D {

class CFunction;
class Stream;

// An argument that may be left out; DEFAULT when the script passed fewer arguments, and with
// NULL_TOO also when it passed nil or undefined there.
template <typename T, auto DEFAULT = T(), bool NULL_TOO = false>
struct Optional
{
    T m_Value = T(DEFAULT);
    operator T() const { return m_Value; }
};

// A reflected instance that may also be nil or undefined (then null).
template <typename T>
struct Nullable
{
    T* m_pObject = nullptr;
    operator T*() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
};

// The registration's data pointer (the object that owns the native).
template <typename T>
struct Data
{
    T* m_pObject = nullptr;
    operator T*() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
};

// Who made the call: the resource and environment of the calling script (null outside one)
// and the host.
struct Caller
{
    CResource* m_pResource = nullptr;
    CScriptEnvironment* m_pEnvironment = nullptr;
    CScripting* m_pScripting = nullptr;
};

// The receiver of a method.
template <typename T>
struct This
{
    T* m_pObject = nullptr;
    operator T*() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
};

// The arguments from one position to the end (a variadic tail).
class CNativeArguments
{
public:
    CNativeArguments() = default;
    CNativeArguments(const CNativeCall* pCall, int32_t iFirst) : m_pCall(pCall), m_iFirst(iFirst) {}

    int32_t GetCount() const
    {
        int32_t iCount = m_pCall ? m_pCall->GetCount() - m_iFirst : 0;
        return iCount > 0 ? iCount : 0;
    }
    // Zero-based within the tail; null beyond it.
    CArgument* Get(int32_t iIndex) const { return m_pCall && iIndex >= 0 ? m_pCall->Get(m_iFirst + iIndex) : nullptr; }
    // The position of the tail's first element among all arguments (for error texts).
    int32_t GetFirstIndex() const { return m_iFirst; }
    // The tail from its iSkip-th element on.
    CNativeArguments From(int32_t iSkip) const { return CNativeArguments(m_pCall, m_iFirst + iSkip); }
    // Appends a clone of every value to pTarget (nil for an empty slot).
    void CopyTo(CArgumentArray* pTarget) const
    {
        for (int32_t i = 0; i < GetCount(); ++i)
        {
            if (CArgument* pValue = Get(i))
                pTarget->Add(pValue);
            else
                pTarget->AddNull();
        }
    }

private:
    const CNativeCall* m_pCall = nullptr;
    int32_t m_iFirst = 0;
};

namespace Binder {

// The class a native type T is bound to in this host, or null.
ReflectedClass* GetNativeClass(CScripting* pScripting, std::type_index type);

// ---- reading one argument ----

template <typename T, typename = void>
struct Reader; // no reader: the binder cannot bind this parameter type

template <typename T>
struct NumberReader
{
    static constexpr bool CONSUMES = true;
    static bool Read(const CNativeCall& call, int32_t iIndex, T& value)
    {
        return ArgumentCheck::Number(call.Get(iIndex), value) ||
            ArgumentCheck::Expected(std::is_floating_point_v<T> ? "number" : "integer", iIndex);
    }
};
template <> struct Reader<int32_t> : NumberReader<int32_t> {};
template <> struct Reader<uint32_t> : NumberReader<uint32_t> {};
template <> struct Reader<int64_t> : NumberReader<int64_t> {};
template <> struct Reader<uint64_t> : NumberReader<uint64_t> {};
template <> struct Reader<uint8_t> : NumberReader<uint8_t> {};
template <> struct Reader<float> : NumberReader<float> {};
template <> struct Reader<double> : NumberReader<double> {};

template <>
struct Reader<bool>
{
    static constexpr bool CONSUMES = true;
    static bool Read(const CNativeCall& call, int32_t iIndex, bool& bValue)
    {
        return ArgumentCheck::Boolean(call.Get(iIndex), bValue) || ArgumentCheck::Expected("boolean", iIndex);
    }
};

template <>
struct Reader<const char*>
{
    static constexpr bool CONSUMES = true;
    static bool Read(const CNativeCall& call, int32_t iIndex, const char*& szValue)
    {
        szValue = ArgumentCheck::String(call.Get(iIndex), nullptr);
        return szValue || ArgumentCheck::Expected("string", iIndex);
    }
};

template <>
struct Reader<std::string_view>
{
    static constexpr bool CONSUMES = true;
    static bool Read(const CNativeCall& call, int32_t iIndex, std::string_view& value)
    {
        size_t length = 0;
        const char* szValue = ArgumentCheck::String(call.Get(iIndex), &length);
        if (!szValue)
            return ArgumentCheck::Expected("string", iIndex);
        value = std::string_view(szValue, length);
        return true;
    }
};

#define CORVANE_VALUE_READER(TYPE, CHECK, WORD)                                                          \
    template <>                                                                                          \
    struct Reader<TYPE>                                                                                  \
    {                                                                                                    \
        static constexpr bool CONSUMES = true;                                                           \
        static bool Read(const CNativeCall& call, int32_t iIndex, TYPE& value)                          \
        {                                                                                                \
            return ArgumentCheck::CHECK(call.Get(iIndex), value) || ArgumentCheck::Expected(WORD, iIndex); \
        }                                                                                                \
    };
CORVANE_VALUE_READER(tVector2D, Vector2D, "Vector2D")
CORVANE_VALUE_READER(tVector3D, Vector3D, "Vector3D")
CORVANE_VALUE_READER(tMatrix4x4, Matrix4x4, "Matrix4x4")
#undef CORVANE_VALUE_READER

// Any value as it came ('.' in a mask); null when the script passed fewer arguments.
template <>
struct Reader<CArgument*>
{
    static constexpr bool CONSUMES = true;
    static bool Read(const CNativeCall& call, int32_t iIndex, CArgument*& pValue)
    {
        pValue = call.Get(iIndex);
        return true;
    }
};

template <>
struct Reader<CFunction*>
{
    static constexpr bool CONSUMES = true;
    static bool Read(const CNativeCall& call, int32_t iIndex, CFunction*& pValue)
    {
        pValue = ArgumentCheck::Function(call.Get(iIndex));
        return pValue || ArgumentCheck::Expected("Function", iIndex);
    }
};

template <>
struct Reader<CBaseObject*>
{
    static constexpr bool CONSUMES = true;
    static bool Read(const CNativeCall& call, int32_t iIndex, CBaseObject*& pValue)
    {
        pValue = ArgumentCheck::Referenceable(call.Get(iIndex));
        return pValue || ArgumentCheck::Expected("Instance", iIndex);
    }
};

template <>
struct Reader<Stream*>
{
    static constexpr bool CONSUMES = true;
    static bool Read(const CNativeCall& call, int32_t iIndex, Stream*& pValue);
};

// An instance of the class bound to T (or a class derived from it).
template <typename T>
bool ReadInstance(const CNativeCall& call, int32_t iIndex, bool bAllowNull, T*& pValue)
{
    ReflectedClass* pClass = GetNativeClass(call.m_pScripting, std::type_index(typeid(T)));
    CArgument* pArgument = call.Get(iIndex);
    if (bAllowNull && pArgument && pArgument->IsNull())
    {
        pValue = nullptr;
        return true;
    }
    CBaseObject* pObject = pClass ? ArgumentCheck::Instance(pArgument, pClass) : nullptr;
    if (!pObject)
        return ArgumentCheck::Expected(pClass ? pClass->GetName() : "Instance", iIndex);
    pValue = static_cast<T*>(pObject);
    return true;
}

template <typename T>
struct Reader<T*, std::enable_if_t<std::is_base_of_v<CBaseObject, T> && !std::is_same_v<T, CBaseObject> &&
                      !std::is_same_v<T, CFunction>>>
{
    static constexpr bool CONSUMES = true;
    static bool Read(const CNativeCall& call, int32_t iIndex, T*& pValue)
    {
        return ReadInstance(call, iIndex, false, pValue);
    }
};

template <typename T>
struct Reader<Nullable<T>>
{
    static constexpr bool CONSUMES = true;
    static bool Read(const CNativeCall& call, int32_t iIndex, Nullable<T>& value)
    {
        return ReadInstance(call, iIndex, true, value.m_pObject);
    }
};

template <typename T, auto DEFAULT, bool NULL_TOO>
struct Reader<Optional<T, DEFAULT, NULL_TOO>>
{
    static constexpr bool CONSUMES = true;
    static bool Read(const CNativeCall& call, int32_t iIndex, Optional<T, DEFAULT, NULL_TOO>& value)
    {
        if (iIndex >= call.GetCount())
            return true;
        if (NULL_TOO && call.Get(iIndex)->IsNull())
            return true;
        return Reader<T>::Read(call, iIndex, value.m_Value);
    }
};

template <typename T>
struct Reader<std::optional<T>>
{
    static constexpr bool CONSUMES = true;
    static bool Read(const CNativeCall& call, int32_t iIndex, std::optional<T>& value)
    {
        if (iIndex >= call.GetCount())
            return true;
        T inner{};
        if (!Reader<T>::Read(call, iIndex, inner))
            return false;
        value = inner;
        return true;
    }
};

template <>
struct Reader<CNativeArguments>
{
    static constexpr bool CONSUMES = true;
    static bool Read(const CNativeCall& call, int32_t iIndex, CNativeArguments& value)
    {
        value = CNativeArguments(&call, iIndex);
        return true;
    }
};

// The receiver, checked like CNativeState::GetThis against the class the method is bound on.
bool ReadThis(const CNativeCall& call, const ScriptFunction& function, CBaseObject*& pThis);

template <typename T>
struct Reader<This<T>>
{
    static constexpr bool CONSUMES = false;
    static bool Read(const CNativeCall& call, const ScriptFunction& function, This<T>& value)
    {
        CBaseObject* pThis = nullptr;
        if (!ReadThis(call, function, pThis))
            return false;
        value.m_pObject = static_cast<T*>(pThis);
        return true;
    }
};

template <typename T>
struct Reader<Data<T>>
{
    static constexpr bool CONSUMES = false;
    static bool Read(const CNativeCall& call, const ScriptFunction&, Data<T>& value)
    {
        value.m_pObject = static_cast<T*>(call.m_pData);
        return true;
    }
};

template <>
struct Reader<Caller>
{
    static constexpr bool CONSUMES = false;
    static bool Read(const CNativeCall& call, const ScriptFunction&, Caller& value)
    {
        value = Caller{call.m_pResource, call.m_pEnvironment, call.m_pScripting};
        return true;
    }
};

// ---- the result ----

// An object (null: nil); ARGUMENT_UNDEFINED stands for "any kind" where the native decides.
template <typename R, typename = void>
struct Result
{
    static constexpr uint8_t TYPE = ARGUMENT_OBJECT;
    static_assert(std::is_pointer_v<R> && std::is_base_of_v<CBaseObject, std::remove_pointer_t<R>>,
        "the binder cannot return this type");
    static void Set(CNativeCall& call, R pObject) { call.SetResult(CArgument::Create(pObject)); }
};
template <> struct Result<void> { static constexpr uint8_t TYPE = ARGUMENT_NIL; };
// Any value the native made: the call takes over its reference; null returns nothing.
template <>
struct Result<CArgument*>
{
    static constexpr uint8_t TYPE = ARGUMENT_UNDEFINED;
    static void Set(CNativeCall& call, CArgument* pValue) { call.SetResult(pValue); }
};
// A new object the native made: the result holds its own reference.
template <typename T>
struct Result<Strong<T>>
{
    static constexpr uint8_t TYPE = ARGUMENT_OBJECT;
    static void Set(CNativeCall& call, const Strong<T>& pObject) { call.SetResult(CArgument::Create(pObject.Get())); }
};
template <> struct Result<bool>
{
    static constexpr uint8_t TYPE = ARGUMENT_BOOLEAN;
    static void Set(CNativeCall& call, bool bValue) { call.SetPlainResult<CArgumentBoolean>(bValue); }
};
template <typename R>
struct Result<R, std::enable_if_t<std::is_integral_v<R> && !std::is_same_v<R, bool> && (sizeof(R) < 4 ||
                                                                                        std::is_same_v<R, int32_t>)>>
{
    static constexpr uint8_t TYPE = ARGUMENT_INTEGER;
    static void Set(CNativeCall& call, R value) { call.SetPlainResult<CArgumentInteger>(int32_t(value)); }
};
template <typename R>
struct Result<R, std::enable_if_t<std::is_integral_v<R> && (sizeof(R) == 8 || std::is_same_v<R, uint32_t>)>>
{
    static constexpr uint8_t TYPE = ARGUMENT_LONGINTEGER;
    static void Set(CNativeCall& call, R value) { call.SetPlainResult<CArgumentLongInteger>(int64_t(value)); }
};
template <> struct Result<float>
{
    static constexpr uint8_t TYPE = ARGUMENT_FLOAT;
    static void Set(CNativeCall& call, float fValue) { call.SetPlainResult<CArgumentFloat>(fValue); }
};
template <> struct Result<double>
{
    static constexpr uint8_t TYPE = ARGUMENT_DOUBLE;
    static void Set(CNativeCall& call, double dValue) { call.SetPlainResult<CArgumentDouble>(dValue); }
};
template <> struct Result<tVector2D>
{
    static constexpr uint8_t TYPE = ARGUMENT_VECTOR2D;
    static void Set(CNativeCall& call, const tVector2D& vecValue) { call.SetResult(new CArgumentVector2D(vecValue)); }
};
template <> struct Result<tVector3D>
{
    static constexpr uint8_t TYPE = ARGUMENT_VECTOR3D;
    static void Set(CNativeCall& call, const tVector3D& vecValue) { call.SetResult(new CArgumentVector3D(vecValue)); }
};
template <> struct Result<tMatrix4x4>
{
    static constexpr uint8_t TYPE = ARGUMENT_MATRIX4X4;
    static void Set(CNativeCall& call, const tMatrix4x4& matValue) { call.SetResult(new CArgumentMatrix4x4(matValue)); }
};

template <> struct Result<const char*>
{
    static constexpr uint8_t TYPE = ARGUMENT_STRING;
    // A null text is nil.
    static void Set(CNativeCall& call, const char* szValue)
    {
        call.SetResult(szValue ? static_cast<CArgument*>(new CArgumentString(szValue)) : new CArgument(ARGUMENT_NIL));
    }
};
template <> struct Result<std::string>
{
    static constexpr uint8_t TYPE = ARGUMENT_STRING;
    static void Set(CNativeCall& call, const std::string& value)
    {
        call.SetResult(new CArgumentString(value.data(), value.size()));
    }
};

// Elements as an array of objects (a null element is nil).
template <typename T>
struct Result<std::vector<T*>>
{
    static constexpr uint8_t TYPE = ARGUMENT_ARRAY;
    static_assert(std::is_base_of_v<CBaseObject, T>, "the binder cannot return arrays of this type");
    static void Set(CNativeCall& call, const std::vector<T*>& objects)
    {
        Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        for (T* pObject : objects)
            pArray->AddObject(pObject);
        call.SetResult(pArray.Detach());
    }
};

// The native type of the objects a result carries (itself, or each element), so that tools
// can name their script class; null for other results.
template <typename R>
struct ResultNative
{
    static constexpr const std::type_info* Get() { return nullptr; }
};
template <typename T>
struct ResultNative<T*>
{
    static const std::type_info* Get()
    {
        if constexpr (std::is_base_of_v<CBaseObject, T>)
            return &typeid(T);
        else
            return nullptr;
    }
};
template <typename T>
struct ResultNative<Strong<T>> : ResultNative<T*> {};
template <typename T>
struct ResultNative<std::vector<T*>> : ResultNative<T*> {};

// The script class of the objects a bound function returns, or null when it returns none or
// their type has no class in this host.
ReflectedClass* GetResultClass(CScripting* pScripting, const ScriptFunction& function);

// ---- the call ----

template <typename T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

template <typename T>
constexpr bool IS_FRAME = std::is_same_v<Bare<T>, CNativeState>;

template <typename T>
constexpr bool ConsumesArgument()
{
    if constexpr (IS_FRAME<T>)
        return false;
    else
        return Reader<Bare<T>>::CONSUMES;
}

// The script argument position of each parameter: how many parameters before it read one.
template <typename... P, size_t... I>
constexpr std::array<int32_t, sizeof...(P)> ArgumentPositions(std::index_sequence<I...>)
{
    constexpr bool rgConsumes[] = {ConsumesArgument<P>()..., false};
    std::array<int32_t, sizeof...(P)> rgPositions{};
    int32_t iNext = 0;
    for (size_t i = 0; i < sizeof...(P); ++i)
    {
        rgPositions[i] = iNext;
        if (rgConsumes[i])
            ++iNext;
    }
    return rgPositions;
}

template <typename T>
bool ReadParameter(const CNativeCall& call, const ScriptFunction& function, int32_t iIndex, Bare<T>& value)
{
    if constexpr (ConsumesArgument<T>())
        return Reader<Bare<T>>::Read(call, iIndex, value);
    else
        return Reader<Bare<T>>::Read(call, function, value);
}

// Storage for one parameter; the frame is built by the call itself.
template <typename T>
using Stored = std::conditional_t<IS_FRAME<T>, CNativeState*, Bare<T>>;

template <typename T>
decltype(auto) Pass(Stored<T>& value)
{
    if constexpr (IS_FRAME<T>)
        return static_cast<CNativeState&>(*value);
    else
        return static_cast<T>(value);
}

void PrepareFrame(const CNativeCall& call, CNativeState& state);
// A frame's first returned value becomes the call's result; false when the frame failed.
bool FinishFrame(CNativeCall& call, CNativeState& state);

template <typename Owner, typename R, typename... P>
struct Signature
{
    static constexpr bool USES_FRAME = (IS_FRAME<P> || ...);
    // A void native that takes the frame may still return values through its return list.
    static constexpr uint8_t RESULT_TYPE =
        USES_FRAME && std::is_void_v<R> ? uint8_t(ARGUMENT_UNDEFINED) : Result<Bare<R>>::TYPE;
    static const std::type_info* ResultNativeType() { return ResultNative<Bare<R>>::Get(); }
    // A CNativeArguments tail reads any number of further arguments.
    static constexpr bool TAKES_REST = (std::is_same_v<Bare<P>, CNativeArguments> || ...);

    template <typename F, size_t... I>
    static bool Invoke(F&& target, CNativeCall& call, const ScriptFunction& function, std::index_sequence<I...>)
    {
        static constexpr auto POSITIONS = ArgumentPositions<P...>(std::index_sequence<I...>{});
        std::tuple<Stored<P>...> values{};
        if constexpr (USES_FRAME)
        {
            CNativeState state(call.m_pScripting, nullptr, call.m_pResource);
            PrepareFrame(call, state);
            (SetFrame<P>(std::get<I>(values), &state), ...);
            if (!(ReadOne<P>(call, function, POSITIONS[I], std::get<I>(values)) && ...))
                return false;
            if constexpr (std::is_void_v<R>)
                target(Pass<P>(std::get<I>(values))...);
            else
            {
                R result = target(Pass<P>(std::get<I>(values))...);
                if (!state.HasError())
                    Result<Bare<R>>::Set(call, result);
                else if constexpr (std::is_same_v<Bare<R>, CArgument*>)
                {
                    if (result)
                        result->Release(); // made before the native found its error
                }
            }
            return FinishFrame(call, state);
        }
        else
        {
            if (!(ReadOne<P>(call, function, POSITIONS[I], std::get<I>(values)) && ...))
                return false;
            if constexpr (std::is_void_v<R>)
                target(Pass<P>(std::get<I>(values))...);
            else
                Result<Bare<R>>::Set(call, target(Pass<P>(std::get<I>(values))...));
            return true;
        }
    }

    template <typename T>
    static void SetFrame(Stored<T>& value, CNativeState* pState)
    {
        if constexpr (IS_FRAME<T>)
            value = pState;
    }

    template <typename T>
    static bool ReadOne(const CNativeCall& call, const ScriptFunction& function, int32_t iIndex, Stored<T>& value)
    {
        if constexpr (IS_FRAME<T>)
            return true;
        else
            return ReadParameter<T>(call, function, iIndex, value);
    }
};

template <typename F>
struct Traits;
template <typename R, typename... P>
struct Traits<R (*)(P...)> : Signature<void, R, P...>
{
};
template <typename C, typename R, typename... P>
struct Traits<R (C::*)(P...)> : Signature<C, R, P...>
{
    using Owner = C;
};
template <typename C, typename R, typename... P>
struct Traits<R (C::*)(P...) const> : Signature<C, R, P...>
{
    using Owner = C;
};

template <typename F>
struct ParameterCount;
template <typename R, typename... P>
struct ParameterCount<R (*)(P...)> : std::integral_constant<size_t, sizeof...(P)> {};
template <typename C, typename R, typename... P>
struct ParameterCount<R (C::*)(P...)> : std::integral_constant<size_t, sizeof...(P)> {};
template <typename C, typename R, typename... P>
struct ParameterCount<R (C::*)(P...) const> : std::integral_constant<size_t, sizeof...(P)> {};

// The one function a registration stores: reads, calls, converts.
template <auto F>
bool Thunk(CNativeCall& call, const ScriptFunction& function, void* pData)
{
    using Sig = Traits<decltype(F)>;
    constexpr size_t COUNT = ParameterCount<decltype(F)>::value;
    call.m_pData = pData;
    if constexpr (std::is_member_function_pointer_v<decltype(F)>)
    {
        auto* pOwner = static_cast<typename Sig::Owner*>(pData);
        auto target = [pOwner](auto&&... args) -> decltype(auto) {
            return (pOwner->*F)(std::forward<decltype(args)>(args)...);
        };
        return Sig::Invoke(target, call, function, std::make_index_sequence<COUNT>{});
    }
    else
    {
        (void)pData;
        auto target = [](auto&&... args) -> decltype(auto) { return F(std::forward<decltype(args)>(args)...); };
        return Sig::Invoke(target, call, function, std::make_index_sequence<COUNT>{});
    }
}

template <auto F>
ScriptFunction MakeFunction(const char* szName, const char* szMask)
{
    using Sig = Traits<decltype(F)>;
    return ScriptFunction(szName, szMask, &Thunk<F>, Sig::RESULT_TYPE, Sig::ResultNativeType(), Sig::TAKES_REST);
}


// A property's accessor: no mask of its own beyond 't'. A null accessor stays unset.
template <auto F>
ScriptFunction MakeAccessor()
{
    if constexpr (std::is_same_v<decltype(F), std::nullptr_t>)
        return ScriptFunction("", "t", NativeFunction(nullptr));
    else
        return MakeFunction<F>("", "t");
}

} // namespace Binder

template <auto F>
ReflectedFunction* ReflectedNamespace::Bind(const char* szName, const char* szMask, void* pData, bool bObsolete)
{
    return RegisterFunction(Binder::MakeFunction<F>(szName, szMask), pData, bObsolete);
}

template <auto F>
ReflectedFunction* ReflectedClass::Bind(const char* szName, const char* szMask, void* pData, bool bObsolete)
{
    ScriptFunction function = Binder::MakeFunction<F>(szName, szMask);
    function.SetThisClass(this);
    return RegisterFunction(function, pData, bObsolete);
}

template <auto GETTER, auto SETTER>
ReflectedProperty* ReflectedNamespace::BindProperty(void* pData, const char* szName, uint8_t type, bool bObsolete)
{
    return AddProperty(new ReflectedProperty(pData, szName, type, Binder::MakeAccessor<GETTER>(),
        Binder::MakeAccessor<SETTER>(), bObsolete));
}

template <auto GETTER, auto SETTER>
ReflectedProperty* ReflectedClass::BindProperty(void* pData, const char* szName, uint8_t type, bool bObsolete)
{
    ScriptFunction getter = Binder::MakeAccessor<GETTER>();
    ScriptFunction setter = Binder::MakeAccessor<SETTER>();
    getter.SetThisClass(this);
    setter.SetThisClass(this);
    return AddProperty(new ReflectedProperty(pData, szName, type, std::move(getter), std::move(setter), bObsolete));
}

template <auto F>
void ReflectedClass::BindConstructor(const char* szMask, void* pData)
{
    m_Constructor = ReflectedFunction{false, Binder::MakeFunction<F>(GetName(), szMask), pData};
}

template <auto F>
void ReflectedClass::BindToString(void* pData)
{
    ScriptFunction function = Binder::MakeFunction<F>("toString", "t");
    function.SetThisClass(this);
    m_ToString = ReflectedFunction{false, std::move(function), pData};
}

template <auto F>
void ReflectedClass::BindClone(void* pData)
{
    ScriptFunction function = Binder::MakeFunction<F>("clone", "t");
    function.SetThisClass(this);
    m_Clone = ReflectedFunction{false, std::move(function), pData};
}

} // namespace Corvane3D
