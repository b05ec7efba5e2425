// A small element type of the tests' own: a position that travels as its sync payload (three
// floats) and a counter of sync reads, so streaming and relaying can be checked without the
// game's element classes.
#pragma once

#include "Engine/Stream.h"
#include "Multiplayer/NetObjectMgr.h"

class CTestElement : public Corvane3D::CNetObject
{
public:
    static constexpr int32_t TYPE = 2; // transformable

    explicit CTestElement(Corvane3D::CNetObjectMgr* pManager, Corvane3D::tVector3D position = {})
        : CNetObject(pManager, TYPE), m_Position(position)
    {
        SetFlag(Corvane3D::NETOBJECT_DISTANCE_STREAMING, true);
        m_fStreamInDistance = 100.0f;
        m_fStreamOutDistance = 150.0f;
    }

    bool SetPosition(const Corvane3D::tVector3D& position) override
    {
        m_Position = position;
        return true;
    }
    bool GetPosition(Corvane3D::tVector3D& position) override
    {
        position = m_Position;
        return true;
    }
    bool WriteSyncPacket(Corvane3D::Stream* pStream) override
    {
        return CNetObject::WriteSyncPacket(pStream) && pStream->WriteFloat(m_Position.x)
            && pStream->WriteFloat(m_Position.y) && pStream->WriteFloat(m_Position.z);
    }
    bool ReadSyncPacket(Corvane3D::Stream* pStream) override
    {
        Corvane3D::tVector3D position;
        if (!CNetObject::ReadSyncPacket(pStream) || !pStream->ReadFloat(position.x) || !pStream->ReadFloat(position.y)
            || !pStream->ReadFloat(position.z))
            return false;
        m_Position = position;
        ++m_iSyncReads;
        return true;
    }

    Corvane3D::tVector3D m_Position;
    int32_t m_iSyncReads = 0;
};
