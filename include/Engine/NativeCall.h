// One call of a typed native: the arguments a bridge read off its own stack, the caller's
// context and the result. Plain values (nil, booleans, numbers) live inline in the call, so a
// call with up to eight of them allocates nothing; other kinds are converted values the call owns.
// Lives on the bridge's stack for one call; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "Engine/ArgumentKinds.h"

namespace Corvane3D {

class CBaseObject;
class CResource;
class CScripting;
class CScriptEnvironment;

class CNativeCall
{
public:
    static constexpr size_t INLINE_ARGUMENTS = 8;

    CNativeCall(CScripting* pScripting, CBaseObject* pThis) : m_pScripting(pScripting), m_pThis(pThis) {}
    // Over values someone else owns (a raw call frame's argument list).
    CNativeCall(CScripting* pScripting, CBaseObject* pThis, CArgument* const* ppArguments, int32_t iCount)
        : m_pScripting(pScripting), m_pThis(pThis), m_ppArguments(ppArguments), m_iCount(iCount)
    {
    }
    ~CNativeCall()
    {
        if (m_uOwnedMask || !m_Overflow.empty() || m_bOwnedResult)
            ReleaseOwned();
    }
    CNativeCall(const CNativeCall&) = delete;
    CNativeCall& operator=(const CNativeCall&) = delete;

    // ---- filled by the bridge, in argument order ----
    // A plain value: inline for the first eight, on the heap after them. Plain kinds have no
    // state to tear down, so the inline ones are never destroyed one by one.
    template <typename T, typename... A>
    void AddPlain(A&&... args)
    {
        static_assert(sizeof(T) <= SLOT_SIZE && alignof(T) <= alignof(CArgumentDouble), "only plain kinds fit inline");
        if (size_t(m_iCount) < INLINE_ARGUMENTS)
            m_rgArguments[m_iCount] = new (m_rgStorage[m_iCount]) T(std::forward<A>(args)...);
        else
            AddOwned(new T(std::forward<A>(args)...));
        ++m_iCount;
    }
    // A converted value; the call takes over the caller's reference.
    void AddValue(CArgument* pValue)
    {
        if (size_t(m_iCount) < INLINE_ARGUMENTS)
        {
            m_rgArguments[m_iCount] = pValue;
            m_uOwnedMask |= 1u << m_iCount;
        }
        else
            AddOwned(pValue);
        ++m_iCount;
    }

    // ---- read by the binder ----
    int32_t GetCount() const { return m_iCount; }
    // The argument at a zero-based index, or null beyond the count.
    CArgument* Get(int32_t iIndex) const
    {
        if (iIndex < 0 || iIndex >= m_iCount)
            return nullptr;
        if (m_ppArguments)
            return m_ppArguments[iIndex];
        return size_t(iIndex) < INLINE_ARGUMENTS ? m_rgArguments[iIndex] : m_Overflow[size_t(iIndex) - INLINE_ARGUMENTS];
    }

    // ---- the result: a plain kind inline, anything else owned ----
    template <typename T, typename... A>
    void SetPlainResult(A&&... args)
    {
        static_assert(sizeof(T) <= SLOT_SIZE && alignof(T) <= alignof(CArgumentDouble), "only plain kinds fit inline");
        ClearResult();
        m_pResult = new (m_ResultStorage) T(std::forward<A>(args)...);
    }
    // Takes over the caller's reference.
    void SetResult(CArgument* pValue)
    {
        ClearResult();
        m_pResult = pValue;
        m_bOwnedResult = pValue != nullptr;
    }
    // Null when the native returned nothing. Valid until the call ends.
    CArgument* GetResult() const { return m_pResult; }
    void ClearResult();

    CScripting* m_pScripting;
    CBaseObject* m_pThis;
    // The resource and environment whose script made the call; null outside environments.
    CResource* m_pResource = nullptr;
    CScriptEnvironment* m_pEnvironment = nullptr;
    // The registration's data pointer, set by the binder for the call.
    void* m_pData = nullptr;

private:
    static constexpr size_t SLOT_SIZE =
        sizeof(CArgumentLongInteger) > sizeof(CArgumentDouble) ? sizeof(CArgumentLongInteger) : sizeof(CArgumentDouble);

    void AddOwned(CArgument* pValue) { m_Overflow.push_back(pValue); }
    void ReleaseOwned();

    CArgument* const* m_ppArguments = nullptr; // borrowed values, when given
    int32_t m_iCount = 0;
    uint32_t m_uOwnedMask = 0;
    bool m_bOwnedResult = false;
    CArgument* m_pResult = nullptr;
    CArgument* m_rgArguments[INLINE_ARGUMENTS];
    alignas(CArgumentDouble) unsigned char m_rgStorage[INLINE_ARGUMENTS][SLOT_SIZE];
    alignas(CArgumentDouble) unsigned char m_ResultStorage[SLOT_SIZE];
    std::vector<CArgument*> m_Overflow; // owned; the arguments beyond the inline ones
};

} // namespace Corvane3D
