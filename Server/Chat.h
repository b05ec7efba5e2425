// Chat lines: what players and the console say, and lines scripts send to one client or all.
#pragma once

#include <cstdint>
#include <string>

#include "ChatLimiter.h"
#include "ServerSettings.h"

namespace Corvane3D {
class CNetCompatibilityShim;
class CNetMachine;
class Stream;
}

class CChat
{
public:
    static constexpr uint32_t MAX_LENGTH = 4096;

    static constexpr uint32_t NOTICE_COLOUR = 0xFFFF0000;

    CChat(Corvane3D::CNetCompatibilityShim& network, const tServerSettings& settings)
        : m_Network(network), m_Settings(settings)
    {
    }
    CChat(const CChat&) = delete;
    CChat& operator=(const CChat&) = delete;

    // Packet 6 from a client: lengths 1 to 4096; a text whose first byte is NUL is ignored.
    void HandlePacket(Corvane3D::CNetMachine* pClient, Corvane3D::Stream* pStream);
    // A client (or the console without a network client) says a line: logged, then sent to
    // everyone with the colour field 1.
    void UserChat(Corvane3D::CNetMachine* pClient, const char* szText);
    // Chat line packet 6 to one client, or to everyone when pTo is null.
    void Send(Corvane3D::CNetMachine* pTo, const char* szText, uint32_t colour);

    // A newly admitted client starts with a full allowance of chat lines and commands.
    void ResetAllowance(const Corvane3D::CNetMachine* pClient);
    // One chat line or command from a client; false when it must be dropped. The client (and
    // the log) hear of it once per episode.
    bool TakeAllowance(Corvane3D::CNetMachine* pClient);

private:
    Corvane3D::CNetCompatibilityShim& m_Network;
    const tServerSettings& m_Settings;
    CChatLimiter m_Limiter;
};

// A length-prefixed text of 32-bit length, within [minimum, maximum] and fully present.
bool ReadLongText(Corvane3D::Stream* pStream, uint32_t minimum, uint32_t maximum, std::string& text);
