#include "TestClient/ElementModel.h"

#include <sstream>

#include "Engine/Argument.h"
#include "Engine/Stream.h"
#include "Engine/Strings.h"
#include "Engine/UnlimitedStream.h"
#include "Network/Protocol.h"

using namespace Corvane3D;

namespace {

std::string ReadModelText(Stream* pStream)
{
    char* szText = nullptr;
    size_t length = 0;
    if (!pStream->ReadString(szText, length))
        return std::string();
    std::string text(szText, length);
    _GFree(szText);
    return text;
}

std::vector<uint8_t> ReadRest(Stream* pStream, int64_t end)
{
    int64_t left = end - pStream->Tell();
    std::vector<uint8_t> bytes(left > 0 ? static_cast<size_t>(left) : 0);
    if (!bytes.empty())
        pStream->Read(bytes.data(), bytes.size());
    return bytes;
}

bool ReadTaggedBytes(Stream* pStream, std::pair<uint8_t, std::vector<uint8_t>>& value)
{
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(CArgument::ReadTagged(pStream, nullptr));
    if (!pValue)
        return false;
    CUnlimitedStream bytes;
    pValue->Write(&bytes);
    value = {pValue->GetType(), std::vector<uint8_t>(bytes.GetData(), bytes.GetData() + bytes.GetLength())};
    return true;
}

const char* ElementPacketName(uint32_t id)
{
    switch (id)
    {
    case PACKET_CREATE: return "create";
    case PACKET_ELEMENTS_GONE: return "delete";
    case PACKET_SYNC: return "sync";
    case PACKET_PLAYER: return "your player";
    case PACKET_SYNCER: return "syncer";
    case PACKET_PARENT: return "parent";
    case PACKET_ELEMENT_NAME: return "name";
    case PACKET_ELEMENT_DATA: return "data";
    case PACKET_ELEMENT_DATA_CLEARED: return "data cleared";
    case PACKET_DIMENSION: return "dimension";
    default: return nullptr;
    }
}

} // namespace

bool ReadModelDataBlock(Stream* pStream, std::map<std::string, std::pair<uint8_t, std::vector<uint8_t>>>& data)
{
    uint16_t count = 0;
    if (!pStream->ReadUInt16(count))
        return false;
    for (uint16_t i = 0; i < count; ++i)
    {
        std::string key = ReadModelText(pStream);
        if (!ReadTaggedBytes(pStream, data[key]))
            return false;
    }
    return true;
}

const tModelElement* CElementModel::Find(int32_t iId) const
{
    auto it = m_Elements.find(iId);
    return it == m_Elements.end() ? nullptr : &it->second;
}

bool CElementModel::Apply(uint32_t id, Stream* pStream)
{
    switch (id)
    {
    case PACKET_CREATE:
        ApplyCreate(pStream);
        return true;
    case PACKET_SYNC:
        ApplySync(pStream);
        return true;
    case PACKET_PLAYER:
        pStream->ReadInt32(m_iPlayerId);
        return true;
    case PACKET_ELEMENTS_GONE:
    case PACKET_SYNCER:
    case PACKET_PARENT:
    case PACKET_ELEMENT_NAME:
    case PACKET_ELEMENT_DATA:
    case PACKET_ELEMENT_DATA_CLEARED:
    case PACKET_DIMENSION:
        ApplyChange(id, pStream);
        return true;
    default:
        return false;
    }
}

void CElementModel::ApplyCreate(Stream* pStream)
{
    uint16_t count = 0;
    pStream->ReadUInt16(count);
    for (uint16_t i = 0; i < count; ++i)
    {
        uint16_t length = 0;
        if (!pStream->ReadUInt16(length))
            return;
        int64_t end = pStream->Tell() + length;
        tModelElement element;
        if (pStream->ReadInt32(element.m_iType) && pStream->ReadInt32(element.m_iId)
            && pStream->ReadInt32(element.m_iSyncer) && pStream->ReadInt32(element.m_iParent)
            && pStream->ReadInt32(element.m_iDimension))
        {
            element.m_Name = ReadModelText(pStream);
            ReadModelDataBlock(pStream, element.m_Data);
            element.m_CreateTail = ReadRest(pStream, end);
            m_Elements[element.m_iId] = element;
        }
        pStream->Seek(end, SEEK_SET);
    }
}

void CElementModel::ApplySync(Stream* pStream)
{
    uint16_t count = 0;
    pStream->ReadUInt16(count);
    for (uint16_t i = 0; i < count; ++i)
    {
        uint16_t length = 0;
        if (!pStream->ReadUInt16(length))
            return;
        int64_t end = pStream->Tell() + length;
        int32_t type = 0;
        int32_t id = -1;
        pStream->ReadInt32(type);
        pStream->ReadInt32(id);
        std::vector<uint8_t> sync = ReadRest(pStream, end);
        auto it = m_Elements.find(id);
        if (it != m_Elements.end())
        {
            it->second.m_Sync = std::move(sync);
            ++it->second.m_uiSyncCount;
        }
        pStream->Seek(end, SEEK_SET);
    }
}

void CElementModel::ApplyChange(uint32_t packetId, Stream* pStream)
{
    uint16_t count = 0;
    pStream->ReadUInt16(count);
    for (uint16_t i = 0; i < count; ++i)
    {
        int32_t id = -1;
        if (!pStream->ReadInt32(id))
            return;
        if (packetId == PACKET_ELEMENTS_GONE)
        {
            m_Elements.erase(id);
            m_Deleted.push_back(id);
            continue;
        }
        auto it = m_Elements.find(id);
        tModelElement scratch;
        tModelElement& element = it != m_Elements.end() ? it->second : scratch;
        switch (packetId)
        {
        case PACKET_SYNCER: pStream->ReadInt32(element.m_iSyncer); break;
        case PACKET_PARENT: pStream->ReadInt32(element.m_iParent); break;
        case PACKET_DIMENSION: pStream->ReadInt32(element.m_iDimension); break;
        case PACKET_ELEMENT_NAME: element.m_Name = ReadModelText(pStream); break;
        case PACKET_ELEMENT_DATA_CLEARED: element.m_Data.clear(); break;
        case PACKET_ELEMENT_DATA:
        {
            uint16_t entries = 0;
            pStream->ReadUInt16(entries);
            std::string key = ReadModelText(pStream);
            std::pair<uint8_t, std::vector<uint8_t>> value;
            if (!ReadTaggedBytes(pStream, value) || value.first == ARGUMENT_NIL)
                element.m_Data.erase(key);
            else
                element.m_Data[key] = value;
            break;
        }
        default: break;
        }
    }
}

std::string CElementModel::Describe(uint32_t id, Stream* pStream)
{
    const char* szName = ElementPacketName(id);
    if (!szName)
        return std::string();
    std::ostringstream text;
    text << ": " << szName;
    if (id == PACKET_PLAYER)
    {
        int32_t player = -1;
        pStream->ReadInt32(player);
        text << " " << player;
        return text.str();
    }
    uint16_t count = 0;
    pStream->ReadUInt16(count);
    text << ", " << count << (count == 1 ? " element" : " elements");
    if (id == PACKET_ELEMENTS_GONE || id == PACKET_CREATE || id == PACKET_SYNC)
    {
        text << ":";
        for (uint16_t i = 0; i < count; ++i)
        {
            int32_t type = 0;
            int32_t element = -1;
            uint16_t length = 0;
            if (id != PACKET_ELEMENTS_GONE && (!pStream->ReadUInt16(length) || !pStream->ReadInt32(type)))
                break;
            if (!pStream->ReadInt32(element))
                break;
            text << " " << element;
            if (id != PACKET_ELEMENTS_GONE)
            {
                text << " (type " << type << ")";
                pStream->Seek(pStream->Tell() + length - 8, SEEK_SET);
            }
        }
        return text.str();
    }
    int32_t element = -1;
    pStream->ReadInt32(element);
    text << ": " << element;
    return text.str();
}
