// Reads settings from the root of server.xml: child elements matched without case, the first
// occurrence counts, and an element without text counts as absent.
#pragma once

#include <cstdint>

namespace Corvane3D {
class CElementChunk;
}

class CServerConfiguration
{
public:
    explicit CServerConfiguration(const Corvane3D::CElementChunk* pRoot) : m_pRoot(pRoot) {}

    const Corvane3D::CElementChunk* GetRoot() const { return m_pRoot; }
    const Corvane3D::CElementChunk* FindElement(const char* szName) const;
    // The element's text, or null when the element is absent or has no text.
    const char* FindText(const char* szName) const;

    const char* GetText(const char* szName, const char* szDefault) const;
    // Leading decimal digits with an optional sign; text that is not a number gives 0.
    int32_t GetInteger(const char* szName, int32_t iDefault) const;
    // "true"/"1" and "false"/"0"; anything else keeps the default.
    bool GetBoolean(const char* szName, bool bDefault) const;
    float GetFloat(const char* szName, float fDefault) const;

private:
    const Corvane3D::CElementChunk* m_pRoot;
};
