#include "Scripting/ScriptTime.h"

#include "Scripting/Resource.h"

namespace Corvane3D {

void CScriptTime::Sample()
{
    double dLastSecondMs = static_cast<double>(m_uTotalNs - m_uSampledNs) / 1e6;
    m_uSampledNs = m_uTotalNs;
    m_dAverageMs += AVERAGE_WEIGHT * (dLastSecondMs - m_dAverageMs);
}

void CScriptTimeScope::Begin(CResource* pResource)
{
    Close();
    if (!pResource)
        return;
    pResource->AddRef();
    m_pResource = pResource;
    m_Started = std::chrono::steady_clock::now();
}

void CScriptTimeScope::Close()
{
    if (!m_pResource)
        return;
    auto elapsed = std::chrono::steady_clock::now() - m_Started;
    m_pResource->GetScriptTime().Add(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    m_pResource->Release();
    m_pResource = nullptr;
}

} // namespace Corvane3D
