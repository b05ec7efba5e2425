// The vocabulary of the WebSocket endpoints: remote-console and server-listing message types.
// The server, the remote-console client, tests and load programs name them through this header.
#pragma once

#include <cstdint>

namespace Corvane3D {

// Remote console, client to server (after the 0x86 mark and the packet magic).
enum eRConRequest : uint32_t
{
    RCON_REQUEST_COMMAND = 1, // string: a console line
    RCON_REQUEST_LOGIN = 2,   // string: the password
};

// Remote console, server to client (after the packet magic).
enum eRConAnswer : uint32_t
{
    RCON_ANSWER_OUTPUT = 1, // u8 log level, string: one line of output
    RCON_ANSWER_LOGIN = 2,  // u8: 1 accepted, 0 refused
};

// The sub-protocol the listing service speaks.
constexpr const char* LISTING_SUBPROTOCOL = "ws_serverlisting3";

// Server listing: a compact message type, then the payload.
enum eListingMessage : uint32_t
{
    LISTING_SERVER_INFO = 0,   // server: who the server is and who plays on it
    LISTING_CLIENT_JOINED = 1, // server: index, name, game
    LISTING_CLIENT_LEFT = 2,   // server: index
    LISTING_GAME_MODE = 3,     // server: game-mode text
    LISTING_SERVER_NAME = 4,   // server: server-name text
    LISTING_LOG = 5,           // service: log level, text for the server's log
};

// Flag bits of LISTING_SERVER_INFO.
enum eListingFlags : uint8_t
{
    LISTING_FLAG_ALWAYS = 0x01,
    LISTING_FLAG_PASSWORD = 0x02,
    LISTING_FLAG_CONSOLE = 0x04,
    LISTING_FLAG_ALWAYS_TOO = 0x08,
};

} // namespace Corvane3D
