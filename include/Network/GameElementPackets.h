// The small packets the server sends when one field of a game element changes. Each goes to
// the clients on which the element is created (element changes channel, reliable) and starts
// with the element's id.
#pragma once

#include <cstdint>

namespace Corvane3D {

enum eGameElementPacket : uint32_t
{
    PACKET_PED_VEHICLE_STATE = 101, // int32 vehicle id, uint8 seat, uint8 entering state
    PACKET_ELEMENT_MODEL = 105,     // int32 model
    PACKET_VEHICLE_COLOURS = 117,   // uint8 RGB flag, then four uint32 or four uint8
    PACKET_VEHICLE_FIX = 118,       // nothing more
    PACKET_VEHICLE_LOCKS = 119,     // uint8 locked status
    PACKET_VEHICLE_ENGINE = 120,    // uint8 engine
    PACKET_PED_GIVE_WEAPON = 129,   // uint32 weapon, uint32 ammunition, uint8 set current
    PACKET_ELEMENT_INTERIOR = 150,  // uint8 interior
    PACKET_PLAYER_POSITION = 180,   // three floats
};

} // namespace Corvane3D
