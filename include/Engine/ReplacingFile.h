// A new version of a host file, written beside it under a temporary name and renamed into
// place when complete: a reader that opens the path meanwhile (another thread serving it)
// gets the old file or the new one, never a mixture.
#pragma once

#include <cstddef>
#include <string>

namespace Corvane3D {

class CReplacingFile
{
public:
    // Creates the parent folders and the temporary file; IsOpen tells whether that worked.
    explicit CReplacingFile(const std::string& hostPath);
    // Removes the temporary file unless it was committed.
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    bool IsOpen() const { return m_iFd >= 0; }
    // False after any failed write; the file is then never committed.
    bool Write(const void* pData, size_t size);
    // Closes the temporary file and renames it over the target; false when anything failed.
    bool Commit();

private:
    void Discard();

    std::string m_Target;
    std::string m_Temporary;
    int m_iFd = -1;
    bool m_bFailed = false;
};

} // namespace Corvane3D
