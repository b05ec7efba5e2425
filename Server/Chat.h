// Chat lines: what players and the console say, and lines scripts send to one client or all.
#pragma once

#include <cstdint>
#include <string>

namespace Corvane3D {
class CNetCompatibilityShim;
class CNetMachine;
class Stream;
}

class CChat
{
public:
    static constexpr uint32_t MAX_LENGTH = 4096;

    explicit CChat(Corvane3D::CNetCompatibilityShim& network) : m_Network(network) {}
    CChat(const CChat&) = delete;
    CChat& operator=(const CChat&) = delete;

    // Packet 6 from a client: lengths 1 to 4096; a text whose first byte is NUL is ignored.
    void HandlePacket(Corvane3D::CNetMachine* pClient, Corvane3D::Stream* pStream);
    // A client (or the console without a network client) says a line: logged, then sent to
    // everyone with the colour field 1.
    void UserChat(Corvane3D::CNetMachine* pClient, const char* szText);
    // Chat line packet 6 to one client, or to everyone when pTo is null.
    void Send(Corvane3D::CNetMachine* pTo, const char* szText, uint32_t colour);

private:
    Corvane3D::CNetCompatibilityShim& m_Network;
};

// A length-prefixed text of 32-bit length, within [minimum, maximum] and fully present.
bool ReadLongText(Corvane3D::Stream* pStream, uint32_t minimum, uint32_t maximum, std::string& text);
