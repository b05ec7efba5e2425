// Pickups (collectable items at a place) and markers (spheres at a place). Neither has sync
// data of its own. Main thread only; made by the game element manager.
#pragma once

#include <cstdint>

#include "Engine/Argument.h"
#include "Multiplayer/NetObject.h"

class CGTAServerManager;

class CServerPickup : public Corvane3D::CNetObject
{
public:
    CServerPickup(CGTAServerManager* pManager, int32_t type);

    bool ReadCreatePacket(Corvane3D::Stream* pStream) override;
    bool WriteCreatePacket(Corvane3D::Stream* pStream) override;
    bool SetPosition(const Corvane3D::tVector3D& position) override;
    bool GetPosition(Corvane3D::tVector3D& position) override;

    Corvane3D::tVector3D m_Position;
    int32_t m_iModel = 0;
    uint8_t m_ucPickupType = 2;
    int32_t m_iPickupValue = 0;
};

class CServerMarker : public Corvane3D::CNetObject
{
public:
    CServerMarker(CGTAServerManager* pManager, int32_t type);

    bool ReadCreatePacket(Corvane3D::Stream* pStream) override;
    bool WriteCreatePacket(Corvane3D::Stream* pStream) override;
    bool SetPosition(const Corvane3D::tVector3D& position) override;
    bool GetPosition(Corvane3D::tVector3D& position) override;

    Corvane3D::tVector3D m_Position;
    float m_fRadius = 1.0f;
};
