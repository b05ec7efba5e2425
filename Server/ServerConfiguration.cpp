#include "ServerConfiguration.h"

#include <cstdlib>

#include "Engine/ElementChunk.h"
#include "Engine/StringManager.h"

using Corvane3D::CElementChunk;

const CElementChunk* CServerConfiguration::FindElement(const char* szName) const
{
    return m_pRoot ? m_pRoot->FindElement(0, szName) : nullptr;
}

const char* CServerConfiguration::FindText(const char* szName) const
{
    const CElementChunk* pElement = FindElement(szName);
    if (!pElement)
        return nullptr;
    const char* szText = pElement->GetValue();
    return szText[0] ? szText : nullptr;
}

const char* CServerConfiguration::GetText(const char* szName, const char* szDefault) const
{
    const char* szText = FindText(szName);
    return szText ? szText : szDefault;
}

int32_t CServerConfiguration::GetInteger(const char* szName, int32_t iDefault) const
{
    const char* szText = FindText(szName);
    if (!szText)
        return iDefault;
    long value = std::strtol(szText, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool CServerConfiguration::GetBoolean(const char* szName, bool bDefault) const
{
    bool bValue = bDefault;
    const char* szText = FindText(szName);
    if (szText)
        Corvane3D::StringManager::ToBoolean(szText, bValue);
    return bValue;
}

float CServerConfiguration::GetFloat(const char* szName, float fDefault) const
{
    const char* szText = FindText(szName);
    return szText ? std::strtof(szText, nullptr) : fDefault;
}
