#include "ServerEntity.h"

#include <cmath>

#include "GTAServerManager.h"
#include "Engine/MatrixMath.h"
#include "Engine/Stream.h"
#include "Network/GameElementPackets.h"
#include "Network/Packet.h"

using namespace Corvane3D;

namespace {

tMatrix4x4 Identity()
{
    tMatrix4x4 matrix;
    matrix.m[0] = matrix.m[5] = matrix.m[10] = matrix.m[15] = 1.0f;
    return matrix;
}

} // namespace

void SetMatrixHeading(tMatrix4x4& matrix, float fHeading)
{
    float c = std::cos(fHeading);
    float s = std::sin(fHeading);
    const float rgRows[12] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i)
        matrix.m[i] = rgRows[i];
}

bool ReadVector(Stream* pStream, tVector3D& vector)
{
    tVector3D read;
    if (!pStream->ReadFloat(read.x) || !pStream->ReadFloat(read.y) || !pStream->ReadFloat(read.z))
        return false;
    vector = read;
    return true;
}

bool WriteVector(Stream* pStream, const tVector3D& vector)
{
    return pStream->WriteFloat(vector.x) && pStream->WriteFloat(vector.y) && pStream->WriteFloat(vector.z);
}

CServerEntity::CServerEntity(CGTAServerManager* pManager, int32_t type) : CNetObject(pManager, type), m_Matrix(Identity())
{
    SetPositionHint(&m_Matrix.m[12]);
}

CGTAServerManager* CServerEntity::GetGameManager() const
{
    return static_cast<CGTAServerManager*>(GetManager());
}

// ---- create and sync data ----

bool CServerEntity::WriteCreatePacket(Stream* pStream)
{
    return CNetObject::WriteCreatePacket(pStream) && pStream->WriteInt32(m_iModelIndex)
        && pStream->WriteUInt8(m_ucInterior) && pStream->WriteUInt8(m_ucCreatedBy);
}

bool CServerEntity::ReadCreatePacket(Stream* pStream)
{
    return CNetObject::ReadCreatePacket(pStream) && pStream->ReadInt32(m_iModelIndex)
        && pStream->ReadUInt8(m_ucInterior) && pStream->ReadUInt8(m_ucCreatedBy);
}

bool CServerEntity::WriteSyncPacket(Stream* pStream)
{
    return CNetObject::WriteSyncPacket(pStream) && WriteMatrix(pStream);
}

bool CServerEntity::ReadSyncPacket(Stream* pStream)
{
    return CNetObject::ReadSyncPacket(pStream) && ReadMatrix(pStream);
}

// A short record keeps the old matrix whole rather than half of a new one.
bool CServerEntity::ReadMatrix(Stream* pStream)
{
    tMatrix4x4 matrix;
    for (float& f : matrix.m)
    {
        if (!pStream->ReadFloat(f))
            return false;
    }
    m_Matrix = matrix;
    return true;
}

bool CServerEntity::WriteMatrix(Stream* pStream) const
{
    for (float f : m_Matrix.m)
    {
        if (!pStream->WriteFloat(f))
            return false;
    }
    return true;
}

// ---- placement ----

bool CServerEntity::SetPosition(const tVector3D& position)
{
    m_Matrix.m[12] = position.x;
    m_Matrix.m[13] = position.y;
    m_Matrix.m[14] = position.z;
    return true;
}

bool CServerEntity::GetPosition(tVector3D& position)
{
    position = GetMatrixPosition();
    return true;
}

bool CServerEntity::SetRotation(const tVector3D& rotation)
{
    tMatrix4x4 rotated = RotationMatrix(rotation);
    for (int i = 0; i < 12; ++i)
        m_Matrix.m[i] = rotated.m[i];
    return true;
}

// Through a quaternion, so the angles come out the same way round as the game reads them.
bool CServerEntity::GetRotation(tVector3D& rotation)
{
    auto m = [this](int r, int c) { return m_Matrix.m[r * 4 + c]; };
    float w, x, y, z;
    float t = m(0, 0) + m(1, 1) + m(2, 2);
    if (t > 0.0f)
    {
        float s = std::sqrt(t + 1.0f);
        w = s * 0.5f;
        float f = 0.5f / s;
        x = (m(1, 2) - m(2, 1)) * f;
        y = (m(2, 0) - m(0, 2)) * f;
        z = (m(0, 1) - m(1, 0)) * f;
    }
    else if (m(0, 0) >= m(1, 1) && m(0, 0) >= m(2, 2))
    {
        float s = std::sqrt(1.0f + m(0, 0) - m(1, 1) - m(2, 2));
        float f = 0.5f / s;
        x = s * 0.5f;
        y = (m(0, 1) + m(1, 0)) * f;
        z = (m(0, 2) + m(2, 0)) * f;
        w = (m(1, 2) - m(2, 1)) * f;
    }
    else if (m(1, 1) >= m(2, 2))
    {
        float s = std::sqrt(1.0f + m(1, 1) - m(0, 0) - m(2, 2));
        float f = 0.5f / s;
        y = s * 0.5f;
        x = (m(0, 1) + m(1, 0)) * f;
        z = (m(1, 2) + m(2, 1)) * f;
        w = (m(2, 0) - m(0, 2)) * f;
    }
    else
    {
        float s = std::sqrt(1.0f + m(2, 2) - m(0, 0) - m(1, 1));
        float f = 0.5f / s;
        z = s * 0.5f;
        x = (m(0, 2) + m(2, 0)) * f;
        y = (m(1, 2) + m(2, 1)) * f;
        w = (m(0, 1) - m(1, 0)) * f;
    }
    rotation.x = std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y));
    float v = 2.0f * (w * y - x * z);
    rotation.y = std::fabs(v) >= 1.0f ? std::copysign(static_cast<float>(M_PI / 2), v) : std::asin(v);
    rotation.z = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z));
    return true;
}

void CServerEntity::SetHeading(float fHeading)
{
    SetMatrixHeading(m_Matrix, fHeading);
}

float CServerEntity::GetHeading()
{
    return std::atan2(m_Matrix.m[1], m_Matrix.m[0]);
}

// ---- changes the clients hear of ----

void CServerEntity::SendChange(Packet& packet)
{
    if (!IsLocal())
        SendObjectRelatedPacket(&packet);
}

void CServerEntity::SetModelIndex(int32_t iModel)
{
    m_iModelIndex = iModel;
    Packet packet(PACKET_ELEMENT_MODEL);
    packet.WriteInt32(GetId());
    packet.WriteInt32(iModel);
    SendChange(packet);
}

void CServerEntity::SetInterior(uint8_t ucInterior)
{
    m_ucInterior = ucInterior;
    Packet packet(PACKET_ELEMENT_INTERIOR);
    packet.WriteInt32(GetId());
    packet.WriteUInt8(ucInterior);
    SendChange(packet);
}

// ---- physical ----

bool CServerPhysical::WriteSyncPacket(Stream* pStream)
{
    return CServerEntity::WriteSyncPacket(pStream) && WriteVector(pStream, m_Velocity)
        && WriteVector(pStream, m_TurnVelocity);
}

bool CServerPhysical::ReadSyncPacket(Stream* pStream)
{
    return CServerEntity::ReadSyncPacket(pStream) && ReadVector(pStream, m_Velocity)
        && ReadVector(pStream, m_TurnVelocity);
}
