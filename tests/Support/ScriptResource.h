// Server script resources in a test server folder, and clients that join the running server:
// what the end-to-end tests of the scripting interface share.
#pragma once

#include <memory>
#include <string>

#include "ServerProcess.h"
#include "TestClient/TestClient.h"

struct tScriptLanguage
{
    const char* m_szName;     // the prefix its script prints
    const char* m_szLanguage; // meta.xml's language attribute
    const char* m_szFile;
};

inline constexpr tScriptLanguage LUA_SCRIPT = {"lua", "lua", "server.lua"};
inline constexpr tScriptLanguage JS_SCRIPT = {"js", "javascript", "server.js"};

// resources/<resource>/ with a meta.xml naming one server script, and the script.
void WriteScriptResource(const CTestServerFolder& folder, const std::string& resource, const tScriptLanguage& language,
    const std::string& script);

// A client that completed its join on the loopback port; null when it was refused or timed out.
std::unique_ptr<CTestClient> JoinTestServer(uint16_t port, const tTestClientOptions& options);

// The text a script printed after "<prefix>" on the first line that has it; empty when none
// did (a line the script prints is never empty after its prefix).
std::string PrintedAfter(const std::string& output, const std::string& prefix);
