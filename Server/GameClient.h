// The game server's client: what the game layer knows of one connection besides the machine
// record: its GTA IV session state, whether it passed the file check, its camera interior.
// Main thread only.
#pragma once

#include <cstdint>

#include "Multiplayer/NetMachine.h"

class CGameClient : public Corvane3D::CNetMachine
{
public:
    static constexpr size_t SESSION_INFO_SIZE = 256;

    // GTA IV multiplayer game mode the client was matched or hosted with; -1 none.
    int32_t m_iSessionGameMode = -1;
    int32_t m_iEpisode = 0;
    bool m_bHasSessionInfo = false;
    uint32_t m_uiSessionInfoLength = 0;
    uint8_t m_rgucSessionInfo[SESSION_INFO_SIZE] = {};
    // Passed the file check; never goes back to false for a connection.
    bool m_bChecked = false;
    uint8_t m_ucCameraInterior = 0;
};
