// The game protocol's vocabulary: packet ids, disconnect reasons and channels. The server, the
// test client, load programs and tests all name protocol numbers through this one header.
#pragma once

#include <cstdint>

namespace Corvane3D {

constexpr uint32_t PROTOCOL_VERSION = 28;

// The id that follows the magic in every packet's header.
enum ePacketId : uint32_t
{
    PACKET_CONNECT = 1,             // client: join request
    PACKET_CLIENT_INFO = 2,         // server: the client's index, HTTP address, sync settings
    PACKET_JOINED = 3,              // client: ready, completes the join
    PACKET_SYNC = 4,                // client: element synchronisation upload
    PACKET_PLAYER = 5,              // server: the client's player element id
    PACKET_CHAT = 6,                // both ways: a chat line
    PACKET_COMMAND = 7,             // client: a typed command
    PACKET_CREATE = 12,             // server: elements created on this client
    PACKET_RESOURCES = 9,           // server: the started resources' client records
    PACKET_NETWORK_EVENT = 11,      // both ways: a script network event
    PACKET_ELEMENTS_GONE = 13,      // client: elements it no longer has; server: delete elements
    PACKET_SYNCER = 14,             // server: an element's syncer changed
    PACKET_JOIN_COMPLETE = 15,      // server: the join sequence is over
    PACKET_PARENT = 16,             // server: an element's parent changed
    PACKET_QUIT = 17,               // client: leaving, with a reason
    PACKET_GAME_MODE = 18,          // server: game-mode text
    PACKET_ELEMENT_NAME = 19,       // server: an element's name changed
    PACKET_CLIENT_TABLE = 20,       // server: every occupied slot, to a newcomer
    PACKET_CLIENT_ADDED = 21,       // server: one new client, to the others
    PACKET_CLIENT_REMOVED = 22,     // server: a client left
    PACKET_ELEMENT_DATA = 23,       // server: one data entry of an element changed
    PACKET_ELEMENT_DATA_CLEARED = 24, // server: an element's data was emptied
    PACKET_CLIENT_DATA = 26,        // server: one data entry of a client changed
    PACKET_CLIENT_DATA_CLEARED = 27, // server: a client's data was emptied
    PACKET_CLIENT_PLAYER = 28,      // server: a client's player element changed
    PACKET_KEY = 29,                // client: a key event
    PACKET_DIMENSION = 30,          // server: an element's dimension changed
    PACKET_SERVER_NAME = 31,        // server: server-name text
    PACKET_CONSOLE_VARIABLES = 32,  // server: console variables
    PACKET_SYNCER_REQUEST = 33,     // client: asks to sync an element
    PACKET_ACCEPT_ELEMENTS = 35,    // client: switches element creation for itself
    PACKET_CLIENT_FLAGS = 36,       // server: a client's administrator and console flags
};

// Sent with a refusal or a disconnection; the client shows the reason.
enum eDisconnectReason : uint32_t
{
    DISCONNECT_SERVER_FULL = 1,
    DISCONNECT_UNSUPPORTED_CLIENT = 2,
    DISCONNECT_WRONG_GAME = 3,
    DISCONNECT_WRONG_PASSWORD = 4,
    DISCONNECT_QUIT = 6,
    DISCONNECT_BANNED = 7,
    DISCONNECT_BAD_ADDRESS = 8,
    DISCONNECT_INVALID_NICKNAME = 9,
    DISCONNECT_NICKNAME_IN_USE = 12,
    DISCONNECT_KICKED = 13,
};

// Transport channels; ENet keeps reliable ordering per channel.
enum eChannel : uint8_t
{
    CHANNEL_GAME = 0,
    CHANNEL_SYNC = 1,
    CHANNEL_STREAMING = 2,
    CHANNEL_CHAT = 3,
    CHANNEL_SYNC_RELAY = 4,
    CHANNEL_NETWORK_EVENTS = 5,
    CHANNEL_ELEMENT_CHANGES = 6,
    CHANNEL_SERVER_INFO = 7,
    CHANNEL_EVERYONE = 8,
    CHANNEL_RESOURCES = 9,
};

} // namespace Corvane3D
