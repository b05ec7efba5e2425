// The server's rules: name/value texts shown by server browsers, in insertion order. Names are
// compared exactly; a rule keeps its place when its value changes.
#pragma once

#include <string>
#include <vector>

struct tRule
{
    std::string m_Name;
    std::string m_Value;
};

class CRuleList
{
public:
    void Set(const char* szName, const char* szValue);
    // The value, or null when there is no such rule.
    const char* Get(const char* szName) const;
    const std::vector<tRule>& GetRules() const { return m_Rules; }

private:
    std::vector<tRule> m_Rules;
};
