#include "ServerPickup.h"

#include "GTAServerManager.h"
#include "ServerEntity.h"
#include "Engine/Stream.h"

using namespace Corvane3D;

CServerPickup::CServerPickup(CGTAServerManager* pManager, int32_t type) : CNetObject(pManager, type)
{
    SetPositionHint(&m_Position);
}

bool CServerPickup::WriteCreatePacket(Stream* pStream)
{
    return CNetObject::WriteCreatePacket(pStream) && WriteVector(pStream, m_Position) && pStream->WriteInt32(m_iModel)
        && pStream->WriteUInt8(m_ucPickupType) && pStream->WriteInt32(m_iPickupValue);
}

bool CServerPickup::ReadCreatePacket(Stream* pStream)
{
    return CNetObject::ReadCreatePacket(pStream) && ReadVector(pStream, m_Position) && pStream->ReadInt32(m_iModel)
        && pStream->ReadUInt8(m_ucPickupType) && pStream->ReadInt32(m_iPickupValue);
}

bool CServerPickup::SetPosition(const tVector3D& position)
{
    m_Position = position;
    return true;
}

bool CServerPickup::GetPosition(tVector3D& position)
{
    position = m_Position;
    return true;
}

CServerMarker::CServerMarker(CGTAServerManager* pManager, int32_t type) : CNetObject(pManager, type)
{
    SetPositionHint(&m_Position);
}

bool CServerMarker::WriteCreatePacket(Stream* pStream)
{
    return CNetObject::WriteCreatePacket(pStream) && WriteVector(pStream, m_Position) && pStream->WriteFloat(m_fRadius);
}

bool CServerMarker::ReadCreatePacket(Stream* pStream)
{
    return CNetObject::ReadCreatePacket(pStream) && ReadVector(pStream, m_Position) && pStream->ReadFloat(m_fRadius);
}

bool CServerMarker::SetPosition(const tVector3D& position)
{
    m_Position = position;
    return true;
}

bool CServerMarker::GetPosition(tVector3D& position)
{
    position = m_Position;
    return true;
}
