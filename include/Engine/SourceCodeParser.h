// Reads C-style enum declarations and turns every enumerator into a signed script constant.
// One parser serves one file; it stops at the first error and logs it as "file(line): message".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "Engine/Lexer.h"

namespace Corvane3D {

class CDefineHandlers;
class Logger;
class Stream;

class CSourceCodeParser
{
public:
    CSourceCodeParser();

    // A size of 0 marks a sign word that needs another type word after it.
    void RegisterType(const char* szWord, int32_t iSize);

    // Decodes the stream as text and registers its enumerators in pDefines. Errors go to
    // pLogger (null: the process log). True when the whole text was accepted.
    bool Assemble(Stream* pStream, const char* szFileName, CDefineHandlers* pDefines, Logger* pLogger = nullptr);
    // The same over text already in memory.
    bool AssembleText(const char* szText, size_t length, const char* szFileName, CDefineHandlers* pDefines,
        Logger* pLogger = nullptr);

private:
    bool ParseEnum();
    bool ParseEnumerators();
    bool ParseEnumerator();
    bool NextEnumerator();
    bool ParseExplicitValue(const std::string& name);
    void DefineEnumerator(const std::string& name, uint32_t value);
    bool ScanType();
    bool Expect(int32_t iToken);
    bool Unexpected(int32_t iToken);
    bool Next();
    bool Fail(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

    std::unordered_map<std::string, int32_t> m_Types;
    std::unordered_map<std::string, uint32_t> m_Names;
    std::unique_ptr<CLexer> m_pLexer;
    CDefineHandlers* m_pDefines = nullptr;
    int32_t m_iToken = 0;
    uint32_t m_uCounter = 0;
};

} // namespace Corvane3D
