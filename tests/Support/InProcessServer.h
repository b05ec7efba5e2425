// The game server in process, reached through a network system without sockets, with the
// console client in place: for tests and fuzz targets that drive packet handling directly.
#pragma once

#include "FakeNetSystem.h"
#include "GTAServer.h"

class CInProcessServer : public CGTAServer
{
public:
    explicit CInProcessServer(int32_t iMaxPlayers)
    {
        tServerSettings settings;
        settings.m_iGame = 3;
        settings.m_iMaxPlayers = iMaxPlayers;
        UseSettings(settings);
        m_pFake = new CFakeNetSystem();
        SetNetSystem(m_pFake);
        CreateConsoleClient();
    }

    // Hands bytes to the server as if the peer had sent them.
    void Receive(uint32_t peer, const std::vector<uint8_t>& bytes)
    {
        PacketEvent(CFakeNetSystem::MakeConnection(peer), bytes.size(), bytes.data());
    }

    CFakeNetSystem* m_pFake; // owned by the server
};
