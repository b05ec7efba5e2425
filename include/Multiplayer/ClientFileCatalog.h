// The client files the HTTP server may answer: one immutable snapshot of every published file
// (resource name and hash name), made on the main thread after each resource scan and swapped
// in under a lock. The HTTP thread only takes the current snapshot and reads it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

namespace Corvane3D {

class CClientFileSnapshot
{
public:
    void Add(const std::string& resource, const std::string& hash);
    // The published path "resources/<resource>/<hash>" (no leading "/"), compared exactly.
    bool Contains(const std::string& path) const { return m_Paths.count(path) > 0; }
    size_t GetCount() const { return m_Paths.size(); }

private:
    std::unordered_set<std::string> m_Paths;
};

class CClientFileCatalog
{
public:
    CClientFileCatalog();
    // Main thread: replaces the snapshot; readers holding the old one keep it until they drop it.
    void Publish(std::shared_ptr<const CClientFileSnapshot> pSnapshot);
    // Any thread: the current snapshot, never null.
    std::shared_ptr<const CClientFileSnapshot> GetSnapshot() const;

private:
    mutable std::mutex m_Mutex;
    std::shared_ptr<const CClientFileSnapshot> m_pSnapshot;
};

} // namespace Corvane3D
