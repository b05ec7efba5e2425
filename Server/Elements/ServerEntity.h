// Entities (elements with a matrix, a model and an interior) and physicals (entities that also
// move with a velocity). Main thread only; made by the game element manager.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Argument.h"
#include "Multiplayer/NetObject.h"

class CGTAServerManager;

namespace Corvane3D {
class Packet;
}

class CServerEntity : public Corvane3D::CNetObject
{
public:
    static constexpr size_t MAX_SYNC_BLOCK = 1024;

    CServerEntity(CGTAServerManager* pManager, int32_t type);

    bool ReadCreatePacket(Corvane3D::Stream* pStream) override;
    bool WriteCreatePacket(Corvane3D::Stream* pStream) override;
    bool ReadSyncPacket(Corvane3D::Stream* pStream) override;
    bool WriteSyncPacket(Corvane3D::Stream* pStream) override;
    bool SetPosition(const Corvane3D::tVector3D& position) override;
    bool GetPosition(Corvane3D::tVector3D& position) override;
    bool SetRotation(const Corvane3D::tVector3D& rotation) override;
    bool GetRotation(Corvane3D::tVector3D& rotation) override;

    virtual void SetHeading(float fHeading);
    virtual float GetHeading();
    // Tells the clients that have the element (packet 105).
    virtual void SetModelIndex(int32_t iModel);
    // Tells the clients that have the element (packet 150).
    void SetInterior(uint8_t ucInterior);

    CGTAServerManager* GetGameManager() const;
    Corvane3D::tVector3D GetMatrixPosition() const { return {m_Matrix.m[12], m_Matrix.m[13], m_Matrix.m[14]}; }

    // Rows 0..2 the rotation (right, forward, up), row 3 the position.
    Corvane3D::tMatrix4x4 m_Matrix;
    int32_t m_iModelIndex = -1;
    uint8_t m_ucInterior = 0;
    int32_t m_iSyncWord = -1;
    Corvane3D::tVector3D m_SyncVector;
    // How the client's game made the entity (traffic, mission, parked, special); 0 for ours.
    uint8_t m_ucCreatedBy = 0;
    int32_t m_iLocalId = -1;
    std::vector<uint8_t> m_GameSyncBlock;

protected:
    // The packet with the element's id in front; not sent while the element has no id.
    void SendChange(Corvane3D::Packet& packet);
    bool ReadMatrix(Corvane3D::Stream* pStream);
    bool WriteMatrix(Corvane3D::Stream* pStream) const;
};

// Never made by itself: the common sync layout of peds' siblings (vehicles, objects).
class CServerPhysical : public CServerEntity
{
public:
    using CServerEntity::CServerEntity;

    bool ReadSyncPacket(Corvane3D::Stream* pStream) override;
    bool WriteSyncPacket(Corvane3D::Stream* pStream) override;

    Corvane3D::tVector3D m_Velocity;
    Corvane3D::tVector3D m_TurnVelocity;
};

// A rotation about Z by the heading, keeping the position row.
void SetMatrixHeading(Corvane3D::tMatrix4x4& matrix, float fHeading);
bool ReadVector(Corvane3D::Stream* pStream, Corvane3D::tVector3D& vector);
bool WriteVector(Corvane3D::Stream* pStream, const Corvane3D::tVector3D& vector);
