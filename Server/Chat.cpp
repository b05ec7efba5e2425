#include "Chat.h"

#include "PacketRouter.h"
#include "ServerEvents.h"

#include <cstring>
#include <string>

#include "TextChecks.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/Stream.h"
#include "Multiplayer/NetMachine.h"
#include "Scripting/CommandHandlers.h"

using namespace Corvane3D;


bool ReadLongText(Stream* pStream, uint32_t minimum, uint32_t maximum, std::string& text)
{
    uint32_t length = 0;
    if (!pStream->ReadUInt32(length) || length < minimum || length > maximum)
        return false;
    text.resize(length);
    return length == 0 || pStream->Read(text.data(), length) == length;
}

void CChat::RegisterPackets(CPacketRouter& router)
{
    router.Register(PACKET_CHAT, GATE_ADMITTED,
        [this](const tRoutedPacket& packet) { HandlePacket(packet.m_pClient, packet.m_pStream); });
    router.Register(PACKET_COMMAND, GATE_ADMITTED,
        [this](const tRoutedPacket& packet) { HandleCommand(packet.m_pClient, packet.m_pStream); });
}

void CChat::HandleCommand(CNetMachine* pClient, Stream* pStream)
{
    std::string command;
    std::string arguments;
    if (!ReadLongText(pStream, 1, MAX_LENGTH, command) || !ReadLongText(pStream, 0, MAX_LENGTH, arguments))
        return;
    // The rate limit comes first: a flood must not reach the scripts either.
    if (!TakeAllowance(pClient))
        return;
    if (m_pEvents && m_pEvents->PlayerCommand(pClient, command.c_str(), arguments.c_str()))
        return;
    m_Commands.Execute(command.c_str(), arguments.c_str(), pClient, pClient->m_bAdministrator);
}

void CChat::HandlePacket(CNetMachine* pClient, Stream* pStream)
{
    std::string text;
    if (!ReadLongText(pStream, 1, MAX_LENGTH, text) || text[0] == '\0')
        return;
    if (!TakeAllowance(pClient))
        return;
    UserChat(pClient, text.c_str());
}

void CChat::UserChat(CNetMachine* pClient, const char* szText)
{
    if (m_pEvents && m_pEvents->PlayerChat(pClient, szText))
        return;
    const char* szName = pClient ? pClient->m_szName : "Console";
    // One final line feed just ends the line, and the log drops it as from any line; only what
    // remains has its control characters shown.
    std::string text = szText;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    Context::Get()->Log("%s: %s", szName, PrintableForLog(text.c_str()).c_str());
    std::string line = std::string(szName) + ": " + szText;
    Send(nullptr, line.c_str(), 1);
}

void CChat::Send(CNetMachine* pTo, const char* szText, uint32_t colour)
{
    Packet chat(PACKET_CHAT);
    uint32_t length = static_cast<uint32_t>(std::strlen(szText));
    chat.WriteUInt32(length);
    chat.WriteUInt32(colour);
    chat.Write(szText, length);
    if (pTo)
    {
        pTo->SendPacket(&chat, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_CHAT);
        return;
    }
    if (CNetSystem* pNetSystem = m_Network.GetNetSystem())
        pNetSystem->SendEveryonePacket(&chat, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_CHAT);
}

void CChat::OnClientJoined(const CNetMachine& client)
{
    m_Limiter.SetLimits(m_Settings.m_ChatLimits);
    m_Limiter.Reset(client.m_iIndex);
}

bool CChat::TakeAllowance(CNetMachine* pClient)
{
    switch (m_Limiter.Check(pClient->m_iIndex, OS::GetMilliseconds()))
    {
    case CChatLimiter::CHAT_ALLOWED:
        return true;
    case CChatLimiter::CHAT_DROPPED_TELL:
        Context::Get()->LogWarn("CHAT: %s is sending too fast; their lines are dropped for now", pClient->m_szName);
        Send(pClient, "You are sending messages too fast; some were dropped.", NOTICE_COLOUR);
        return false;
    case CChatLimiter::CHAT_DROPPED:
        break;
    }
    return false;
}
