// Command-line options: overrides collected before server.xml is read and applied after it
// was validated, and the start-up switches.
#pragma once

#include <cstdint>
#include <string>

struct tCommandLine
{
    std::string m_ConfigFile = "server.xml";
    bool m_bNoInput = false;
    bool m_bDumpDoc = false;

    bool m_bPortGiven = false;
    uint16_t m_usPort = 0;
    bool m_bHTTPPortGiven = false;
    uint16_t m_usHTTPPort = 0;
    bool m_bRConPortGiven = false;
    uint16_t m_usRConPort = 0;
    bool m_bMaxPlayersGiven = false;
    int32_t m_iMaxPlayers = 0;
    bool m_bBindIPGiven = false;
    char m_szBindIP[64] = {};
};

// Examines every element in order (the program path too); option names ignore case; an option
// that takes a value consumes the next element whatever it is, and is ignored when last.
tCommandLine ParseCommandLine(int argc, const char* const* argv);
