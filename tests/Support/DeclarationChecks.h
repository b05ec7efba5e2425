// Checks of the editor declaration files with the real tools: TypeScript's compiler (installed
// into the checkout by scripts/install-deps.sh --test-tools) and the embedded Lua compiler.
#pragma once

#include <string>

// The compiler's path, or empty when it is not installed.
std::string FindTypeScriptCompiler();

// Runs "tsc -p <config>", checking the declaration files too; the exit status, with everything
// it printed in output.
int RunTypeScriptCompiler(const std::string& config, std::string& output);

// Compiles the file as a Lua chunk without running it; false with Lua's message in error.
bool LoadsAsLua(const std::string& path, std::string& error);
