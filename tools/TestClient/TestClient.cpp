#include "TestClient.h"

#include <arpa/inet.h>
#include <enet/enet.h>

#include <cstring>
#include <sstream>
#include <thread>

#include "Engine/Argument.h"
#include "Engine/CRC32.h"
#include "Engine/MemoryStream.h"
#include "Engine/UnlimitedStream.h"
#include "Engine/Strings.h"

using namespace Corvane3D;

namespace {

std::string ReadText(Stream* pStream)
{
    char* szText = nullptr;
    size_t length = 0;
    if (!pStream->ReadString(szText, length))
        return std::string();
    std::string text(szText, length);
    _GFree(szText);
    return text;
}

} // namespace

bool ReadClientRecord(Stream* pStream, tClientRecord& record)
{
    return pStream->ReadUInt8(record.m_ucFlags) && pStream->ReadUInt8(record.m_ucGame)
        && pStream->ReadUInt8(record.m_ucGameVersion) && pStream->ReadInt32(record.m_iPlayerId)
        && !(record.m_Name = ReadText(pStream)).empty() && ReadModelDataBlock(pStream, record.m_Data);
}

bool ReadClientResource(Stream* pStream, tClientResource& resource)
{
    uint32_t scripts = 0;
    resource.m_Name = ReadText(pStream);
    if (resource.m_Name.empty() || !pStream->ReadUInt32(scripts))
        return false;
    for (uint32_t i = 0; i < scripts; ++i)
    {
        tClientScript script;
        uint32_t size = 0;
        if (!pStream->ReadUInt8(script.m_ucType))
            return false;
        script.m_Path = ReadText(pStream);
        if (!pStream->ReadUInt32(size) || size > pStream->GetLength() - pStream->Tell())
            return false;
        script.m_Content.resize(size);
        if (pStream->Read(script.m_Content.data(), size) != size)
            return false;
        resource.m_Scripts.push_back(std::move(script));
    }
    uint32_t files = 0;
    if (!pStream->ReadUInt32(files))
        return false;
    for (uint32_t i = 0; i < files; ++i)
    {
        tClientFile file;
        file.m_Path = ReadText(pStream);
        file.m_Hash = ReadText(pStream);
        if (file.m_Hash.empty() || !pStream->ReadUInt32(file.m_uiSize) || !pStream->ReadUInt32(file.m_uiCRC))
            return false;
        resource.m_Files.push_back(std::move(file));
    }
    return true;
}

CTestClient::CTestClient(tTestClientOptions options) : m_Options(std::move(options))
{
    m_bClientMode = true;
    m_Elements.m_bGameIV = m_Options.m_ucGame == 5 || m_Options.m_ucGame == 6;
}

CTestClient::~CTestClient() = default;

CENetSystem* CTestClient::GetSystem() const
{
    return static_cast<CENetSystem*>(GetNetSystem());
}

bool CTestClient::Connect(const char* szHost, uint16_t port)
{
    auto* pSystem = new CENetSystem(this);
    SetNetSystem(pSystem);
    return pSystem->Connect(szHost, port);
}

void CTestClient::Pump()
{
    if (GetNetSystem())
        GetNetSystem()->Update();
}

bool CTestClient::PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        Pump();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool CTestClient::OnPlayerConnect(const tConnection&)
{
    m_bConnected = true;
    if (m_Options.m_bAutoConnectRequest)
        SendConnectRequest();
    return true;
}

void CTestClient::OnPlayerDisconnect(const tConnection&, uint32_t reason)
{
    m_bDisconnected = true;
    m_uiDisconnectReason = reason;
}

void CTestClient::SendRaw(uint32_t id, const std::vector<uint8_t>& payload, uint8_t channel)
{
    CENetSystem* pSystem = GetSystem();
    if (!pSystem || !pSystem->GetServerConnection().IsValid())
        return;
    Packet packet(id);
    if (!payload.empty())
        packet.Write(payload.data(), payload.size());
    pSystem->SendPacket(pSystem->GetServerConnection(), &packet, PRIORITY_LOW, PACKET_RELIABLE, channel);
}

void CTestClient::SendSync(const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& records)
{
    Packet payload;
    payload.WriteUInt16(static_cast<uint16_t>(records.size()));
    for (const auto& record : records)
    {
        const tModelElement* pElement = m_Elements.Find(record.first);
        payload.WriteUInt16(static_cast<uint16_t>(8 + record.second.size()));
        payload.WriteInt32(pElement ? pElement->m_iType : 0);
        payload.WriteInt32(record.first);
        payload.Write(record.second.data(), record.second.size());
    }
    SendRaw(PACKET_SYNC, std::vector<uint8_t>(payload.GetData(), payload.GetData() + payload.GetLength()), CHANNEL_SYNC);
}

void CTestClient::SendElementsGone(const std::vector<int32_t>& ids)
{
    Packet payload;
    payload.WriteUInt16(static_cast<uint16_t>(ids.size()));
    for (int32_t id : ids)
        payload.WriteInt32(id);
    SendRaw(PACKET_ELEMENTS_GONE, std::vector<uint8_t>(payload.GetData(), payload.GetData() + payload.GetLength()),
        CHANNEL_STREAMING);
}

void CTestClient::SendSyncerRequest(int32_t id)
{
    Packet payload;
    payload.WriteInt32(id);
    SendRaw(PACKET_SYNCER_REQUEST, std::vector<uint8_t>(payload.GetData(), payload.GetData() + payload.GetLength()),
        CHANNEL_STREAMING);
}

std::vector<uint8_t> BuildConnectPayload(const tTestClientOptions& options)
{
    Packet payload;
    payload.WriteUInt32(options.m_uiProtocol);
    for (uint32_t part : options.m_rguiVersion)
        payload.WriteUInt32(part);
    payload.WriteString(options.m_Password.data(), options.m_Password.size());
    payload.WriteUInt16(static_cast<uint16_t>(options.m_Name.size()));
    payload.Write(options.m_Name.data(), options.m_Name.size());
    payload.WriteUInt8(options.m_ucGame);
    payload.WriteUInt8(options.m_ucGameVersion);
    const uint8_t* pData = payload.GetData();
    return std::vector<uint8_t>(pData, pData + payload.GetLength());
}

std::vector<uint8_t> FramePacket(uint32_t id, const std::vector<uint8_t>& payload)
{
    Packet packet(id);
    if (!payload.empty())
        packet.Write(payload.data(), payload.size());
    return std::vector<uint8_t>(packet.GetData(), packet.GetData() + packet.GetLength());
}

void CTestClient::SendConnectRequest()
{
    SendRaw(PACKET_CONNECT, BuildConnectPayload(m_Options));
}

void CTestClient::SendJoined()
{
    SendRaw(PACKET_JOINED, {});
}

void CTestClient::SendChat(const std::string& text)
{
    Packet payload;
    payload.WriteUInt32(static_cast<uint32_t>(text.size()));
    payload.Write(text.data(), text.size());
    const uint8_t* pData = payload.GetData();
    SendRaw(PACKET_CHAT, std::vector<uint8_t>(pData, pData + payload.GetLength()), CHANNEL_CHAT);
}

void CTestClient::SendNetworkEvent(const std::string& name, CArgumentArray* pArguments)
{
    Packet payload;
    payload.WriteString(name.data(), name.size());
    pArguments->Write(&payload);
    const uint8_t* pData = payload.GetData();
    SendRaw(PACKET_NETWORK_EVENT, std::vector<uint8_t>(pData, pData + payload.GetLength()), CHANNEL_NETWORK_EVENTS);
}

void CTestClient::SendKey(uint32_t keyCode, uint32_t scanCode, bool bDown, uint16_t modifiers, uint32_t repeat)
{
    Packet payload;
    payload.WriteUInt8(bDown ? 1 : 0);
    payload.WriteUInt32(scanCode);
    payload.WriteUInt32(keyCode);
    payload.WriteUInt16(modifiers);
    payload.WriteUInt32(repeat);
    const uint8_t* pData = payload.GetData();
    SendRaw(PACKET_KEY, std::vector<uint8_t>(pData, pData + payload.GetLength()), CHANNEL_GAME);
}

void CTestClient::SendCommand(const std::string& command, const std::string& arguments)
{
    Packet payload;
    payload.WriteUInt32(static_cast<uint32_t>(command.size()));
    payload.Write(command.data(), command.size());
    payload.WriteUInt32(static_cast<uint32_t>(arguments.size()));
    payload.Write(arguments.data(), arguments.size());
    const uint8_t* pData = payload.GetData();
    SendRaw(PACKET_COMMAND, std::vector<uint8_t>(pData, pData + payload.GetLength()), CHANNEL_CHAT);
}

void CTestClient::SendQuit(bool bWithReason, uint32_t reason)
{
    std::vector<uint8_t> payload;
    if (bWithReason)
        payload = {static_cast<uint8_t>(reason), static_cast<uint8_t>(reason >> 8), static_cast<uint8_t>(reason >> 16),
            static_cast<uint8_t>(reason >> 24)};
    SendRaw(PACKET_QUIT, payload);
}

void CTestClient::Close()
{
    SetNetSystem(nullptr);
    m_bDisconnected = true;
}

void CTestClient::Abort()
{
    if (CENetSystem* pSystem = GetSystem())
        pSystem->Abort();
    SetNetSystem(nullptr);
    m_bDisconnected = true;
}

int CTestClient::FindPacket(uint32_t id, size_t from) const
{
    for (size_t i = from; i < m_Packets.size(); ++i)
    {
        if (m_Packets[i].m_uiId == id)
            return static_cast<int>(i);
    }
    return -1;
}

void CTestClient::ProcessPacket(const tPeerInfo&, uint32_t packetId, Stream* pStream)
{
    int64_t start = pStream->Tell();
    tReceivedPacket packet{packetId, {}};
    packet.m_Payload.resize(static_cast<size_t>(pStream->GetLength() - start));
    if (!packet.m_Payload.empty())
        pStream->Read(packet.m_Payload.data(), packet.m_Payload.size());
    m_Packets.push_back(packet);
    pStream->Seek(start, SEEK_SET);
    Decode(packetId, pStream);
}

void CTestClient::Decode(uint32_t id, Stream* pStream)
{
    if (m_World.Apply(id, pStream) || m_Elements.Apply(id, pStream))
        return;
    switch (id)
    {
    case PACKET_CLIENT_INFO:
    {
        uint32_t index = 0;
        pStream->ReadUInt32(index);
        m_iIndex = static_cast<int32_t>(index);
        pStream->ReadUInt16(m_usHTTPPort);
        m_HTTPAddress = ReadText(pStream);
        pStream->ReadUInt16(m_usSyncInterval);
        uint8_t reserved = 0;
        pStream->ReadUInt8(reserved);
        pStream->ReadUInt8(m_ucSyncMethod);
        break;
    }
    case PACKET_CHAT:
    {
        uint32_t length = 0;
        uint32_t colour = 0;
        if (!pStream->ReadUInt32(length) || !pStream->ReadUInt32(colour) || length > 65536)
            break;
        std::string text(length, '\0');
        pStream->Read(text.data(), length);
        m_Chat.push_back(text);
        break;
    }
    case PACKET_RESOURCES:
    {
        if (!pStream->ReadUInt32(m_uiResourceCount))
            break;
        for (uint32_t i = 0; i < m_uiResourceCount; ++i)
        {
            tClientResource resource;
            if (!ReadClientResource(pStream, resource))
                break;
            m_Resources.push_back(std::move(resource));
        }
        break;
    }
    case PACKET_RESOURCE_STOPPED:
    {
        uint32_t key = 0;
        if (!pStream->ReadUInt32(key))
            break;
        m_StoppedResources.push_back(key);
        std::erase_if(m_Resources, [key](const tClientResource& resource) { return NameKey(resource.m_Name.c_str()) == key; });
        break;
    }
    case PACKET_NETWORK_EVENT:
    {
        tNetworkEvent event;
        event.m_Name = ReadText(pStream);
        event.m_pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        if (event.m_pArguments->Read(pStream))
            m_NetworkEvents.push_back(std::move(event));
        break;
    }
    case PACKET_JOIN_COMPLETE:
        m_bJoinComplete = true;
        m_JoinCompletedAt = std::chrono::steady_clock::now();
        break;
    case PACKET_GAME_MODE:
        m_GameMode = ReadText(pStream);
        break;
    case PACKET_SERVER_NAME:
        m_ServerName = ReadText(pStream);
        break;
    case PACKET_CONSOLE_VARIABLES:
    {
        uint16_t count = 0;
        pStream->ReadUInt16(count);
        for (uint16_t i = 0; i < count; ++i)
        {
            uint32_t size = 0;
            if (!pStream->ReadCompactUInt32(size))
                break;
            std::string name = ReadText(pStream);
            std::string value = ReadText(pStream);
            m_CVars.emplace_back(name, value);
        }
        break;
    }
    case PACKET_CLIENT_TABLE:
    {
        uint16_t count = 0;
        pStream->ReadUInt16(count);
        pStream->ReadUInt16(m_usPlayerLimit);
        for (uint16_t i = 0; i < count; ++i)
        {
            uint32_t index = 0;
            tClientRecord record;
            if (!pStream->ReadUInt32(index) || !ReadClientRecord(pStream, record))
                break;
            m_Clients[static_cast<int32_t>(index)] = record;
        }
        if (m_Options.m_bAutoJoin)
            SendJoined();
        break;
    }
    case PACKET_CLIENT_ADDED:
    {
        uint16_t count = 0;
        uint32_t index = 0;
        tClientRecord record;
        if (pStream->ReadUInt16(count) && pStream->ReadUInt32(index) && ReadClientRecord(pStream, record))
            m_Clients[static_cast<int32_t>(index)] = record;
        break;
    }
    case PACKET_CLIENT_REMOVED:
    {
        uint16_t count = 0;
        uint32_t index = 0;
        if (pStream->ReadUInt16(count) && pStream->ReadUInt32(index))
            m_Clients.erase(static_cast<int32_t>(index));
        break;
    }
    case PACKET_CLIENT_PLAYER:
    {
        uint16_t count = 0;
        int32_t index = -1;
        int32_t player = -1;
        if (pStream->ReadUInt16(count) && pStream->ReadInt32(index) && pStream->ReadInt32(player))
            m_Clients[index].m_iPlayerId = player;
        break;
    }
    default:
        break;
    }
}

std::string CTestClient::Describe(const tReceivedPacket& packet)
{
    std::ostringstream text;
    text << "packet " << packet.m_uiId << " (" << packet.m_Payload.size() << " bytes)";
    CMemoryStream stream(nullptr, const_cast<uint8_t*>(packet.m_Payload.data()), packet.m_Payload.size(),
        CMemoryStream::ACCESS_READ);
    switch (packet.m_uiId)
    {
    case PACKET_CLIENT_INFO:
    {
        uint32_t index = 0;
        uint16_t port = 0;
        stream.ReadUInt32(index);
        stream.ReadUInt16(port);
        std::string address = ReadText(&stream);
        text << ": client index " << index << ", HTTP " << (address.empty() ? "(server address)" : address) << ":"
             << port;
        break;
    }
    case PACKET_CHAT:
    {
        uint32_t length = 0;
        uint32_t colour = 0;
        stream.ReadUInt32(length);
        stream.ReadUInt32(colour);
        if (length <= 65536)
        {
            std::string chat(length, '\0');
            stream.Read(chat.data(), length);
            text << ": chat \"" << chat << "\"";
        }
        break;
    }
    case PACKET_RESOURCES:
    {
        uint32_t count = 0;
        stream.ReadUInt32(count);
        text << ": " << count << " started resources";
        for (uint32_t i = 0; i < count; ++i)
        {
            tClientResource resource;
            if (!ReadClientResource(&stream, resource))
                break;
            text << (i ? ", " : ": ") << resource.m_Name << " (" << resource.m_Scripts.size() << " scripts, "
                 << resource.m_Files.size() << " files)";
        }
        break;
    }
    case PACKET_RESOURCE_STOPPED:
    {
        uint32_t key = 0;
        stream.ReadUInt32(key);
        text << ": resource stopped (key 0x" << std::hex << key << std::dec << ")";
        break;
    }
    case PACKET_NETWORK_EVENT:
    {
        std::string name = ReadText(&stream);
        Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        if (pArguments->Read(&stream))
            text << ": network event " << name << "(" << DescribeValues(pArguments.Get()) << ")";
        else
            text << ": network event " << name << " with unreadable values";
        break;
    }
    case PACKET_JOIN_COMPLETE:
        text << ": join complete";
        break;
    case PACKET_GAME_MODE:
        text << ": game mode \"" << ReadText(&stream) << "\"";
        break;
    case PACKET_SERVER_NAME:
        text << ": server name \"" << ReadText(&stream) << "\"";
        break;
    case PACKET_CLIENT_TABLE:
    case PACKET_CLIENT_ADDED:
    case PACKET_CLIENT_REMOVED:
        text << (packet.m_uiId == PACKET_CLIENT_TABLE   ? ": client table"
                    : packet.m_uiId == PACKET_CLIENT_ADDED ? ": client joined"
                                                           : ": client left");
        break;
    case PACKET_CONSOLE_VARIABLES:
        text << ": console variables";
        break;
    case PACKET_CLIENT_PLAYER:
    {
        uint16_t count = 0;
        int32_t index = -1;
        int32_t player = -1;
        stream.ReadUInt16(count);
        stream.ReadInt32(index);
        stream.ReadInt32(player);
        text << ": client " << index << " has player " << player;
        break;
    }
    default:
        text << CWorldModel::Describe(packet.m_uiId, &stream) << CElementModel::Describe(packet.m_uiId, &stream);
        break;
    }
    return text.str();
}

std::vector<uint8_t> TransportConnectDatagram(uint32_t connectId, uint16_t outgoingPeer)
{
    struct __attribute__((packed))
    {
        uint16_t m_usPeerId;
        uint16_t m_usSentTime;
        ENetProtocolConnect m_Connect;
    } datagram{};
    datagram.m_usPeerId = htons(static_cast<uint16_t>(ENET_PROTOCOL_MAXIMUM_PEER_ID) | static_cast<uint16_t>(ENET_PROTOCOL_HEADER_FLAG_SENT_TIME));
    datagram.m_usSentTime = htons(static_cast<uint16_t>(enet_time_get()));
    ENetProtocolConnect& connect = datagram.m_Connect;
    connect.header.command = static_cast<uint8_t>(ENET_PROTOCOL_COMMAND_CONNECT) | static_cast<uint8_t>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
    connect.header.channelID = 0xFF;
    connect.header.reliableSequenceNumber = htons(1);
    connect.outgoingPeerID = htons(outgoingPeer & 0xFFF);
    connect.incomingSessionID = 0xFF;
    connect.outgoingSessionID = 0xFF;
    connect.mtu = htonl(ENET_HOST_DEFAULT_MTU);
    connect.windowSize = htonl(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
    connect.channelCount = htonl(ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT);
    connect.packetThrottleInterval = htonl(ENET_PEER_PACKET_THROTTLE_INTERVAL);
    connect.packetThrottleAcceleration = htonl(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
    connect.packetThrottleDeceleration = htonl(ENET_PEER_PACKET_THROTTLE_DECELERATION);
    connect.connectID = connectId;
    const auto* pBytes = reinterpret_cast<const uint8_t*>(&datagram);
    return std::vector<uint8_t>(pBytes, pBytes + sizeof(datagram));
}
