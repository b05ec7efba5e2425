// The server's console variables: name/value texts keyed by the case-insensitive name key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Corvane3D {

class CVar
{
public:
    CVar(uint32_t uiKey, const char* szName, const char* szValue) : m_uiKey(uiKey), m_Name(szName), m_Value(szValue) {}

    uint32_t GetKey() const { return m_uiKey; }
    // As first declared.
    const char* GetName() const { return m_Name.c_str(); }
    const char* GetValue() const { return m_Value.c_str(); }
    void SetValue(const char* szValue) { m_Value = szValue; }

private:
    uint32_t m_uiKey;
    std::string m_Name;
    std::string m_Value;
};

class CVarSystem
{
public:
    using Iterator = std::vector<CVar>::const_iterator;

    // Replaces the value of the variable with the same key (its name stays as first declared)
    // or adds a new one. Fails only on a null name or value.
    bool Set(const char* szName, const char* szValue);
    // The value, or null when no variable has this name's key.
    const char* Get(const char* szName) const;
    const CVar* Find(const char* szName) const;
    void Clear();

    size_t GetCount() const { return m_Vars.size(); }
    // Declaration order, so every client receives the table in the same order.
    Iterator begin() const { return m_Vars.begin(); }
    Iterator end() const { return m_Vars.end(); }

private:
    std::vector<CVar> m_Vars;
    std::unordered_map<uint32_t, size_t> m_Index;
};

} // namespace Corvane3D
