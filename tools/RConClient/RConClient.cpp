#include "RConClient.h"

#include <cstdlib>

#include "Engine/MemoryStream.h"
#include "Network/Packet.h"
#include "Network/WebProtocol.h"

using namespace Corvane3D;

bool CRConClient::Open(const char* szHost, uint16_t port)
{
    m_State = STATE_CONNECTING;
    m_Id = 0;
    m_LoginResult = LOGIN_NONE;
    if (Connect(szHost, port, "/", szHost, "rcon", nullptr))
        return true;
    m_State = STATE_CLOSED;
    return false;
}

bool CRConClient::Login(const std::string& password)
{
    m_LoginResult = LOGIN_NONE;
    return SendRequest(RCON_REQUEST_LOGIN, password);
}

bool CRConClient::Command(const std::string& line)
{
    return SendRequest(RCON_REQUEST_COMMAND, line);
}

bool CRConClient::SendRequest(uint32_t type, const std::string& text)
{
    if (m_State != STATE_CONNECTED)
        return false;
    Packet request;
    request.WriteUInt8(PEER_PACKET_MARK);
    request.WriteUInt32(PACKET_MAGIC);
    request.WriteUInt32(type);
    request.WriteString(text.data(), text.size());
    return Send(m_Id, request.GetData(), static_cast<size_t>(request.GetLength()));
}

void CRConClient::EventHandler(WebConnectionId id, eWebEvent event, const uint8_t* pData, size_t length)
{
    switch (event)
    {
    case WEB_EVENT_CONNECTED:
        m_Id = id;
        m_State = STATE_CONNECTED;
        break;
    case WEB_EVENT_DISCONNECTED:
        m_State = STATE_CLOSED;
        break;
    case WEB_EVENT_FRAME:
        ReadAnswer(pData, length);
        break;
    }
}

void CRConClient::ReadAnswer(const uint8_t* pData, size_t length)
{
    Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(
        new CMemoryStream(nullptr, const_cast<uint8_t*>(pData), length, CMemoryStream::ACCESS_READ));
    uint32_t magic = 0;
    uint32_t type = 0;
    uint8_t value = 0;
    if (!pStream->ReadUInt32(magic) || magic != PACKET_MAGIC || !pStream->ReadUInt32(type) || !pStream->ReadUInt8(value))
        return;
    if (type == RCON_ANSWER_LOGIN)
    {
        m_LoginResult = value == 1 ? LOGIN_ACCEPTED : LOGIN_REFUSED;
        return;
    }
    char* szText = nullptr;
    size_t textLength = 0;
    if (type != RCON_ANSWER_OUTPUT || !pStream->ReadString(szText, textLength))
        return;
    m_Lines.push_back({static_cast<eLogType>(value), std::string(szText, textLength)});
    std::free(szText);
}
