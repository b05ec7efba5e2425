#include "ServerBlip.h"

#include "ElementTypes.h"
#include "GTAServerManager.h"
#include "ServerEntity.h"
#include "Engine/Stream.h"

using namespace Corvane3D;

CServerBlip::CServerBlip(CGTAServerManager* pManager, int32_t type) : CNetObject(pManager, type)
{
    SetPositionHint(&m_Position);
}

bool CServerBlip::WriteCreatePacket(Stream* pStream)
{
    tVector3D position;
    GetPosition(position);
    return CNetObject::WriteCreatePacket(pStream) && WriteVector(pStream, position) && pStream->WriteUInt8(m_ucFlags)
        && pStream->WriteUInt8(m_ucSize) && pStream->WriteUInt32(m_uiValue);
}

bool CServerBlip::ReadCreatePacket(Stream* pStream)
{
    return CNetObject::ReadCreatePacket(pStream) && ReadVector(pStream, m_Position) && pStream->ReadUInt8(m_ucFlags)
        && pStream->ReadUInt8(m_ucSize) && pStream->ReadUInt32(m_uiValue);
}

bool CServerBlip::WriteSyncPacket(Stream* pStream)
{
    tVector3D position;
    GetPosition(position);
    return CNetObject::WriteSyncPacket(pStream) && WriteVector(pStream, position);
}

// The parent moves an attached blip; what a client says of it does not.
bool CServerBlip::ReadSyncPacket(Stream* pStream)
{
    tVector3D position;
    if (!CNetObject::ReadSyncPacket(pStream) || !ReadVector(pStream, position))
        return false;
    if (!GetParent())
        SetPosition(position);
    return true;
}

bool CServerBlip::SetPosition(const tVector3D& position)
{
    m_Position = position;
    return true;
}

bool CServerBlip::GetPosition(tVector3D& position)
{
    CNetObject* pParent = GetParent();
    if (pParent && (pParent->GetType() & ELEMENT_TRANSFORMABLE))
        return pParent->GetPosition(position);
    position = m_Position;
    return true;
}
