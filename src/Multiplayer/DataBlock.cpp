#include "Multiplayer/DataBlock.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Engine/ArgumentMap.h"
#include "Engine/Stream.h"

namespace Corvane3D {

bool WriteDataBlock(Stream* pStream, const CArgumentMap& data)
{
    uint16_t count = 0;
    size_t size = 0;
    for (const auto& entry : data.GetEntries())
        count += entry.second->GetSize(size) && count < 0xFFFF ? 1 : 0;
    if (!pStream->WriteUInt16(count))
        return false;
    uint16_t written = 0;
    for (const auto& entry : data.GetEntries())
    {
        if (written == count || !entry.second->GetSize(size))
            continue;
        if (!pStream->WriteString(entry.first.data(), entry.first.size()) || !entry.second->WriteTagged(pStream))
            return false;
        ++written;
    }
    return true;
}

bool ReadDataBlock(Stream* pStream, INetObjectResolver* pResolver,
    const std::function<void(const char* szKey, const CArgument* pValue)>& store)
{
    uint16_t count = 0;
    if (!pStream->ReadUInt16(count))
        return false;
    for (uint16_t i = 0; i < count; ++i)
    {
        char* szKey = nullptr;
        size_t length = 0;
        if (!pStream->ReadString(szKey, length))
            return false;
        std::string key(szKey, length);
        std::free(szKey);
        Strong<CArgument> pValue = Strong<CArgument>::Adopt(CArgument::ReadTagged(pStream, pResolver, true));
        if (!pValue)
            return false;
        store(key.c_str(), pValue.Get());
    }
    return true;
}

bool BuildDataChangePacket(Packet& packet, int32_t owner, const char* szKey, const CArgument* pValue)
{
    packet.WriteUInt16(1);
    packet.WriteInt32(owner);
    packet.WriteUInt16(1);
    packet.WriteString(szKey, std::strlen(szKey));
    if (!pValue)
        return packet.WriteUInt8(ARGUMENT_NIL);
    return pValue->WriteTagged(&packet);
}

} // namespace Corvane3D
