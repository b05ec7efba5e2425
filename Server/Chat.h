// Chat lines and typed commands: what players and the console say, the commands players type,
// and lines scripts send to one client or all. Both share one per-player allowance.
#pragma once

#include <cstdint>
#include <string>

#include "ChatLimiter.h"
#include "ServerListeners.h"
#include "ServerSettings.h"

namespace Corvane3D {
class CCommandHandlers;
class CNetCompatibilityShim;
class CNetMachine;
class Stream;
}

class CPacketRouter;
class CServerEvents;

class CChat : public IServerListener
{
public:
    static constexpr uint32_t MAX_LENGTH = 4096;

    static constexpr uint32_t NOTICE_COLOUR = 0xFFFF0000;

    CChat(Corvane3D::CNetCompatibilityShim& network, const tServerSettings& settings,
        Corvane3D::CCommandHandlers& commands)
        : m_Network(network), m_Settings(settings), m_Commands(commands)
    {
    }
    CChat(const CChat&) = delete;
    CChat& operator=(const CChat&) = delete;

    // Chat lines (packet 6) and commands (packet 7).
    void RegisterPackets(CPacketRouter& router);
    // Packet 6 from a client: lengths 1 to 4096; a text whose first byte is NUL is ignored.
    void HandlePacket(Corvane3D::CNetMachine* pClient, Corvane3D::Stream* pStream);
    // Packet 7: command and arguments of at most 4096 bytes; scripts may prevent it.
    void HandleCommand(Corvane3D::CNetMachine* pClient, Corvane3D::Stream* pStream);
    // A client (or the console without a network client) says a line: logged, then sent to
    // everyone with the colour field 1.
    void UserChat(Corvane3D::CNetMachine* pClient, const char* szText);
    // Chat line packet 6 to one client, or to everyone when pTo is null.
    void Send(Corvane3D::CNetMachine* pTo, const char* szText, uint32_t colour);
    // Where OnPlayerChat is raised; null raises nothing.
    void SetEvents(CServerEvents* pEvents) { m_pEvents = pEvents; }

    // A newly admitted client starts with a full allowance of chat lines and commands.
    void OnClientJoined(const Corvane3D::CNetMachine& client) override;
    // One chat line or command from a client; false when it must be dropped. The client (and
    // the log) hear of it once per episode.
    bool TakeAllowance(Corvane3D::CNetMachine* pClient);

private:
    Corvane3D::CNetCompatibilityShim& m_Network;
    const tServerSettings& m_Settings;
    Corvane3D::CCommandHandlers& m_Commands;
    CChatLimiter m_Limiter;
    CServerEvents* m_pEvents = nullptr;
};

// A length-prefixed text of 32-bit length, within [minimum, maximum] and fully present.
bool ReadLongText(Corvane3D::Stream* pStream, uint32_t minimum, uint32_t maximum, std::string& text);
