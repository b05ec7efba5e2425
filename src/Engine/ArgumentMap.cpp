/*
 * Stores arguments under string keys, owning each value and releasing it on replace, remove or
 * clear. The encoding is a compact entry count, then for each entry the value's kind byte, the key
 * as a length-prefixed string and the value's payload. Read rebuilds the map from scratch and
 * discards everything on any failure; GetSize and Write walk the entries in the container's
 * iteration order. Set never stores a null value and Clone substitutes undefined, so every stored
 * value is non-null, which GetSize, Write and Clone rely on.
 */
#include "Engine/ArgumentMap.h"

#include <algorithm>
#include <cstring>

#include "ArgumentNesting.h"
#include "Engine/Context.h"
#include "Engine/Stream.h"
#include "Engine/Strings.h"

namespace Corvane3D {

namespace {

// The announced count only sizes the buckets up to this; more entries grow the map as they
// actually arrive, so a forged count cannot reserve memory.
constexpr size_t MAX_RESERVED_BUCKETS = 1024;

// Every entry takes at least its tag byte and the key's length byte.
constexpr uint32_t MIN_ENTRY_BYTES = 2;

std::string MakeKey(const char* szKey, size_t length)
{
    // A null key maps to the empty string, so null and "" name the same entry.
    return szKey ? std::string(szKey, length) : std::string();
}

size_t KeyLength(const char* szKey)
{
    return szKey ? std::strlen(szKey) : 0;
}

} // namespace

CArgumentMap::CArgumentMap(size_t buckets) : CArgument(ARGUMENT_MAP)
{
    // Zero skips the reserve entirely.
    if (buckets)
        m_Entries.reserve(buckets);
}

CArgumentMap::~CArgumentMap()
{
    Clear();
}

bool CArgumentMap::Read(Stream* pStream)
{
    CArgumentNesting nesting;
    Clear();
    uint32_t count;
    if (nesting.IsTooDeep() || !pStream->ReadCompactUInt32(count))
        return false;
    int64_t remaining = GetRemainingBytes(pStream);
    // Example: with 9 bytes left, a count of 5 fails, since 5 entries need at least 10 bytes; a
    // negative remaining skips the check.
    if (remaining >= 0 && count > remaining / MIN_ENTRY_BYTES)
        return false;
    m_Entries.reserve(std::min<size_t>(count, MAX_RESERVED_BUCKETS));
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t type;
        char* szKey = nullptr;
        size_t length = 0;
        if (!pStream->ReadUInt8(type) || !pStream->ReadString(szKey, length))
        {
            // Any failure clears all entries read so far, so the map is left empty.
            Clear();
            return false;
        }
        // Only the kinds Create builds can be values.
        CArgument* pValue = Create(type);
        if (!pValue)
        {
            if (Context* pContext = Context::Get())
                pContext->LogWarn("CArgument::Create(%s) - Failed", GetTypeIdentifier(type));
            _GFree(szKey);
            Clear();
            return false;
        }
        pValue->SetNetObjectManager(GetNetObjectManager());
        if (!pValue->Read(pStream))
        {
            pValue->Release();
            _GFree(szKey);
            Clear();
            return false;
        }
        // Set copies the key into a std::string, so the stream's buffer is freed right after. A
        // repeated key replaces and releases the earlier value, so the map can end with fewer
        // entries than announced.
        Set(szKey, length, pValue);
        _GFree(szKey);
    }
    return true;
}

bool CArgumentMap::GetSize(size_t& size) const
{
    CArgumentNesting nesting;
    if (nesting.IsTooDeep() || m_Entries.size() > UINT32_MAX)
        return false;
    size_t total = Stream::GetCompactUInt32Size(static_cast<uint32_t>(m_Entries.size()));
    for (const auto& [key, pValue] : m_Entries)
    {
        size_t valueSize;
        if (key.size() > UINT32_MAX || !pValue->GetSize(valueSize))
            return false;
        // Per entry: the kind byte, the key's length prefix, the key bytes and the payload.
        total += 1 + Stream::GetCompactUInt32Size(static_cast<uint32_t>(key.size())) + key.size() + valueSize;
    }
    size = total;
    return true;
}

bool CArgumentMap::Write(Stream* pStream) const
{
    CArgumentNesting nesting;
    if (nesting.IsTooDeep() || m_Entries.size() > UINT32_MAX)
        return false;
    if (!pStream->WriteCompactUInt32(static_cast<uint32_t>(m_Entries.size())))
        return false;
    for (const auto& [key, pValue] : m_Entries)
    {
        // The key sits between the kind byte and the payload, so WriteTagged cannot be used here.
        if (!pStream->WriteUInt8(pValue->GetType()) || !pStream->WriteString(key.data(), key.size()) ||
            !pValue->Write(pStream))
            return false;
    }
    return true;
}

// An entry that cannot be cloned becomes undefined, as in an array.
CArgument* CArgumentMap::Clone() const
{
    CArgumentMap* pClone = new CArgumentMap(m_Entries.size());
    pClone->SetNetObjectManager(GetNetObjectManager());
    for (const auto& [key, pValue] : m_Entries)
    {
        CArgument* pCopy = pValue->Clone();
        // Keys in the source are unique, so each emplace inserts.
        pClone->m_Entries.emplace(key, pCopy ? pCopy : new CArgument(ARGUMENT_UNDEFINED));
    }
    return pClone;
}

CArgument* CArgumentMap::Get(const char* szKey) const
{
    return Get(szKey, KeyLength(szKey));
}

CArgument* CArgumentMap::Get(const char* szKey, size_t length) const
{
    auto it = m_Entries.find(MakeKey(szKey, length));
    // Returns a borrowed pointer; the map keeps ownership.
    return it == m_Entries.end() ? nullptr : it->second;
}

void CArgumentMap::Set(const char* szKey, CArgument* pValue)
{
    Set(szKey, KeyLength(szKey), pValue);
}

// The old value is released only after the entry points at the new one, in case its
// destruction reaches back into this map.
void CArgumentMap::Set(const char* szKey, size_t length, CArgument* pValue)
{
    // Takes ownership of pValue; passing nullptr removes the key instead of storing null.
    if (!pValue)
    {
        Remove(szKey, length);
        return;
    }
    auto [it, bInserted] = m_Entries.try_emplace(MakeKey(szKey, length), pValue);
    // Setting the same pointer again does nothing, so a value is never released while it is still
    // stored.
    if (bInserted || it->second == pValue)
        return;
    CArgument* pOld = it->second;
    it->second = pValue;
    pOld->Release();
}

bool CArgumentMap::Remove(const char* szKey)
{
    return Remove(szKey, KeyLength(szKey));
}

bool CArgumentMap::Remove(const char* szKey, size_t length)
{
    auto it = m_Entries.find(MakeKey(szKey, length));
    if (it == m_Entries.end())
        return false;
    CArgument* pValue = it->second;
    // Erased before release for the same reason as in Set.
    m_Entries.erase(it);
    pValue->Release();
    return true;
}

void CArgumentMap::Clear()
{
    Entries entries;
    // Swapped out first, so releases that reach back into the map find it empty.
    entries.swap(m_Entries);
    for (auto& [key, pValue] : entries)
        pValue->Release();
}

} // namespace Corvane3D
