// Blips: radar marks at a place, or on an element they are attached to. Main thread only;
// made by the game element manager.
#pragma once

#include <cstdint>

#include "Engine/Argument.h"
#include "Multiplayer/NetObject.h"

class CGTAServerManager;

class CServerBlip : public Corvane3D::CNetObject
{
public:
    // Bits 0 and 1 are display switches of the game; bit 2 says the value is an icon.
    static constexpr uint8_t FLAG_ICON = 1 << 2;

    CServerBlip(CGTAServerManager* pManager, int32_t type);

    bool ReadCreatePacket(Corvane3D::Stream* pStream) override;
    bool WriteCreatePacket(Corvane3D::Stream* pStream) override;
    bool ReadSyncPacket(Corvane3D::Stream* pStream) override;
    bool WriteSyncPacket(Corvane3D::Stream* pStream) override;
    bool SetPosition(const Corvane3D::tVector3D& position) override;
    // An attached blip is where its parent is.
    bool GetPosition(Corvane3D::tVector3D& position) override;

    Corvane3D::tVector3D m_Position;
    uint8_t m_ucFlags = 1;
    uint8_t m_ucSize = 3;
    uint32_t m_uiValue = 0x00FF00FF;
};
