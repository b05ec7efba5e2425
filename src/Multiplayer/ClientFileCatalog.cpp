#include "Multiplayer/ClientFileCatalog.h"

namespace Corvane3D {

void CClientFileSnapshot::Add(const std::string& resource, const std::string& hash)
{
    m_Paths.insert("resources/" + resource + "/" + hash);
}

CClientFileCatalog::CClientFileCatalog() : m_pSnapshot(std::make_shared<CClientFileSnapshot>())
{
}

void CClientFileCatalog::Publish(std::shared_ptr<const CClientFileSnapshot> pSnapshot)
{
    if (!pSnapshot)
        pSnapshot = std::make_shared<CClientFileSnapshot>();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_pSnapshot.swap(pSnapshot);
    // The old snapshot now sits in the parameter, which outlives the lock: freeing it never
    // keeps the HTTP thread waiting.
}

std::shared_ptr<const CClientFileSnapshot> CClientFileCatalog::GetSnapshot() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_pSnapshot;
}

} // namespace Corvane3D
