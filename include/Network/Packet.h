// A framed packet: the 8-byte header (magic, id) followed by the payload the caller writes.
#pragma once

#include <cstdint>

#include "Engine/UnlimitedStream.h"
#include "Network/Protocol.h"

namespace Corvane3D {

constexpr uint32_t PACKET_MAGIC = 0x54523402;
constexpr size_t PACKET_HEADER_SIZE = 8;

// The low two bits go to ENet unchanged; bit 2 is consumed by the network system.
enum ePacketFlags : uint32_t
{
    PACKET_UNRELIABLE = 0,
    PACKET_RELIABLE = 1,
    PACKET_UNSEQUENCED = 2,
    PACKET_EVERYONE = 4,
};

// Carried with each queued packet; it changes neither order nor delivery.
enum ePacketPriority : uint8_t
{
    PRIORITY_IMMEDIATE = 0,
    PRIORITY_HIGH = 1,
    PRIORITY_MEDIUM = 2,
    PRIORITY_LOW = 3,
};

class Packet : public CUnlimitedStream
{
public:
    // No header: a piece that is later copied into a framed packet.
    Packet() = default;
    explicit Packet(uint32_t id) { WriteHeader(id); }

    // Starts the packet over with another header, keeping its buffer.
    void Restart(uint32_t id)
    {
        Clear();
        WriteHeader(id);
    }

private:
    void WriteHeader(uint32_t id)
    {
        WriteUInt32(PACKET_MAGIC);
        WriteUInt32(id);
    }
};

} // namespace Corvane3D
