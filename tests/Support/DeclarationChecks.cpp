#include "DeclarationChecks.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <lua.hpp>

std::string FindTypeScriptCompiler()
{
    std::string path = std::string(TEST_SOURCE_DIR) + "/../.tools/node_modules/.bin/tsc";
    return std::filesystem::exists(path) ? path : std::string();
}

int RunTypeScriptCompiler(const std::string& config, std::string& output)
{
    output.clear();
    // A jsconfig.json skips checking declaration files unless told otherwise; ours must hold.
    std::string command =
        "'" + FindTypeScriptCompiler() + "' --pretty false --skipLibCheck false -p '" + config + "' 2>&1";
    FILE* pPipe = popen(command.c_str(), "r");
    if (!pPipe)
        return -1;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), pPipe)) > 0)
        output.append(buffer, count);
    int iStatus = pclose(pPipe);
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

bool LoadsAsLua(const std::string& path, std::string& error)
{
    lua_State* L = luaL_newstate();
    if (!L)
        return false;
    bool bLoaded = luaL_loadfile(L, path.c_str()) == LUA_OK;
    if (!bLoaded)
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "unknown error";
    lua_close(L);
    return bLoaded;
}
