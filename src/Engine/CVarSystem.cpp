#include "Engine/CVarSystem.h"

#include "Engine/CRC32.h"

namespace Corvane3D {

bool CVarSystem::Set(const char* szName, const char* szValue)
{
    if (!szName || !szValue)
        return false;
    uint32_t uiKey = NameKey(szName);
    auto it = m_Index.find(uiKey);
    if (it != m_Index.end())
    {
        m_Vars[it->second].SetValue(szValue);
        return true;
    }
    m_Index.emplace(uiKey, m_Vars.size());
    m_Vars.emplace_back(uiKey, szName, szValue);
    return true;
}

const CVar* CVarSystem::Find(const char* szName) const
{
    if (!szName)
        return nullptr;
    auto it = m_Index.find(NameKey(szName));
    return it == m_Index.end() ? nullptr : &m_Vars[it->second];
}

const char* CVarSystem::Get(const char* szName) const
{
    const CVar* pVar = Find(szName);
    return pVar ? pVar->GetValue() : nullptr;
}

void CVarSystem::Clear()
{
    m_Index.clear();
    m_Vars.clear();
}

} // namespace Corvane3D
