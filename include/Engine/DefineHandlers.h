// The ordered registry of named 32-bit script constants that every script engine publishes
// when it creates an environment. Duplicates are kept and nothing is ever removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Corvane3D {

class CVirtualFileMgr;
class Logger;
class Stream;

class CDefineHandlers
{
public:
    struct tDefine
    {
        std::string m_Name;
        bool m_bUnsigned;
        uint32_t m_uValue;

        int32_t GetSigned() const { return static_cast<int32_t>(m_uValue); }
        uint32_t GetUnsigned() const { return m_uValue; }
    };

    void Define(const char* szName, uint32_t value);
    void Define(const char* szName, int32_t value);

    // Parses an enum header and appends one signed constant per enumerator. The file name
    // only labels messages; errors are logged to pLogger (null: the process log) and the
    // constants before the error stay. The result is for callers that care; it may be ignored.
    bool Process(Stream* pStream, const char* szFileName, Logger* pLogger = nullptr);

    // Loads an enum header from the file tree; the last path segment labels messages. A file
    // that cannot be opened is skipped silently. False when nothing was loaded or it failed.
    bool LoadHeader(CVirtualFileMgr* pFiles, const char* szPath, Logger* pLogger = nullptr);

    size_t GetCount() const { return m_Defines.size(); }
    const tDefine& Get(size_t iIndex) const { return m_Defines[iIndex]; }
    std::vector<tDefine>::const_iterator begin() const { return m_Defines.begin(); }
    std::vector<tDefine>::const_iterator end() const { return m_Defines.end(); }

private:
    std::vector<tDefine> m_Defines;
};

} // namespace Corvane3D
