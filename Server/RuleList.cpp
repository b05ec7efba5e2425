#include "RuleList.h"

void CRuleList::Set(const char* szName, const char* szValue)
{
    for (tRule& rule : m_Rules)
    {
        if (rule.m_Name == szName)
        {
            rule.m_Value = szValue;
            return;
        }
    }
    m_Rules.push_back({szName, szValue});
}

const char* CRuleList::Get(const char* szName) const
{
    for (const tRule& rule : m_Rules)
    {
        if (rule.m_Name == szName)
            return rule.m_Value.c_str();
    }
    return nullptr;
}
