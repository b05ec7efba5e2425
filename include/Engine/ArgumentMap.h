// A hash map from string key to owned script value: element and machine data, attributes,
// resource exports. On the wire: a compact count, then per entry tag, key string and payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "Engine/Argument.h"

namespace Corvane3D {

class CArgumentMap : public CArgument
{
public:
    // Keys may hold any bytes, NUL included.
    using Entries = std::unordered_map<std::string, CArgument*>;

    explicit CArgumentMap(size_t buckets = 0);
    ~CArgumentMap() override;

    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;

    // The value (no reference added) or null.
    CArgument* Get(const char* szKey) const;
    CArgument* Get(const char* szKey, size_t length) const;
    // Takes over the caller's reference. A different value already under the key is released;
    // setting the value that is already there changes nothing. A null value removes the key.
    void Set(const char* szKey, CArgument* pValue);
    void Set(const char* szKey, size_t length, CArgument* pValue);
    // Releases the value; false when the key is absent.
    bool Remove(const char* szKey);
    bool Remove(const char* szKey, size_t length);
    void Clear();

    size_t GetCount() const { return m_Entries.size(); }
    // Iteration order is not defined.
    const Entries& GetEntries() const { return m_Entries; }

private:
    Entries m_Entries;
};

} // namespace Corvane3D
