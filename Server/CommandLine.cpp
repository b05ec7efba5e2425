#include "CommandLine.h"

#include <cstdlib>
#include <strings.h>

#include "Engine/Strings.h"

namespace {
// The leading-digits rule: text that is not a number gives 0.
int32_t ToInteger(const char* sz)
{
    return static_cast<int32_t>(std::strtol(sz, nullptr, 10));
}

bool Is(const char* szArgument, const char* szOption)
{
    return strcasecmp(szArgument, szOption) == 0;
}
} // namespace

tCommandLine ParseCommandLine(int argc, const char* const* argv)
{
    tCommandLine options;
    for (int i = 0; i < argc; ++i)
    {
        const char* szArgument = argv[i];
        if (!szArgument)
            continue;
        if (Is(szArgument, "-noinput"))
        {
            options.m_bNoInput = true;
            continue;
        }
        if (Is(szArgument, "-dumpdoc"))
        {
            options.m_bDumpDoc = true;
            continue;
        }
        bool bTakesValue = Is(szArgument, "-config") || Is(szArgument, "-port") || Is(szArgument, "-httpport")
            || Is(szArgument, "-rconport") || Is(szArgument, "-maxplayers") || Is(szArgument, "-bindip");
        if (!bTakesValue || i + 1 >= argc || !argv[i + 1])
            continue;
        const char* szValue = argv[++i];
        if (Is(szArgument, "-config"))
            options.m_ConfigFile = szValue;
        else if (Is(szArgument, "-port"))
        {
            options.m_bPortGiven = true;
            options.m_usPort = static_cast<uint16_t>(ToInteger(szValue));
        }
        else if (Is(szArgument, "-httpport"))
        {
            options.m_bHTTPPortGiven = true;
            options.m_usHTTPPort = static_cast<uint16_t>(ToInteger(szValue));
        }
        else if (Is(szArgument, "-rconport"))
        {
            options.m_bRConPortGiven = true;
            options.m_usRConPort = static_cast<uint16_t>(ToInteger(szValue));
        }
        else if (Is(szArgument, "-maxplayers"))
        {
            options.m_bMaxPlayersGiven = true;
            options.m_iMaxPlayers = ToInteger(szValue);
        }
        else if (Is(szArgument, "-bindip"))
        {
            options.m_bBindIPGiven = true;
            Corvane3D::_strlcpy(options.m_szBindIP, szValue, sizeof(options.m_szBindIP));
        }
    }
    return options;
}
