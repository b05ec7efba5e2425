#include "Chat.h"

#include <cstring>
#include <string>

#include "Engine/Context.h"
#include "Engine/Stream.h"
#include "Multiplayer/NetMachine.h"

using namespace Corvane3D;

namespace {

// Chat goes into the log and onto the operator's terminal: control characters there could
// forge log lines or drive the terminal, so they are shown as '?'. One final line feed is just
// the end of the line, dropped as the log drops it from any line, so it is taken off first.
std::string PrintableForLog(const char* szText)
{
    std::string text = szText;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    for (char& c : text)
    {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return text;
}

} // namespace

bool ReadLongText(Stream* pStream, uint32_t minimum, uint32_t maximum, std::string& text)
{
    uint32_t length = 0;
    if (!pStream->ReadUInt32(length) || length < minimum || length > maximum)
        return false;
    text.resize(length);
    return length == 0 || pStream->Read(text.data(), length) == length;
}

void CChat::HandlePacket(CNetMachine* pClient, Stream* pStream)
{
    std::string text;
    if (!ReadLongText(pStream, 1, MAX_LENGTH, text) || text[0] == '\0')
        return;
    UserChat(pClient, text.c_str());
}

void CChat::UserChat(CNetMachine* pClient, const char* szText)
{
    const char* szName = pClient ? pClient->m_szName : "Console";
    Context::Get()->Log("%s: %s", szName, PrintableForLog(szText).c_str());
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
