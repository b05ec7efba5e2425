// The data block that carries client and element script data: a 16-bit entry count, then per
// entry the key string, the value's tag byte and its payload; and the one-entry change packet
// built from the same pieces.
#pragma once

#include <cstdint>
#include <functional>

#include "Network/Packet.h"

namespace Corvane3D {

class CArgument;
class CArgumentMap;
class INetObjectResolver;
class Stream;

// Entries that cannot travel (instances, script-engine values) are left out of the block.
bool WriteDataBlock(Stream* pStream, const CArgumentMap& data);
// Reads every entry (element values resolved through pResolver) and hands it to store; false
// on an unknown tag or a short read.
bool ReadDataBlock(Stream* pStream, INetObjectResolver* pResolver,
    const std::function<void(const char* szKey, const CArgument* pValue)>& store);
// A change of one entry: uint16 1, int32 owner, uint16 1, key, then the tagged value, or
// tag 0 alone when pValue is null (the entry was removed). False when the value cannot travel.
bool BuildDataChangePacket(Packet& packet, int32_t owner, const char* szKey, const CArgument* pValue);

} // namespace Corvane3D
