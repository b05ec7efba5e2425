// Vehicles and trains: health, paint, locks, engine, damage and their occupants. Main thread
// only; made by the game element manager.
#pragma once

#include <cstdint>

#include "ServerEntity.h"
#include "VehicleColours.h"

class CServerPed;

// The visible damage of a vehicle as the game packs it.
struct tVehicleDamage
{
    enum eKind : uint8_t
    {
        NONE = 0,
        CAR = 1,
        BIKE = 2,
        OTHER = 3,
    };
    uint8_t m_ucKind = NONE;
    uint8_t m_rgucDoors[6] = {};  // 2 bits each
    uint8_t m_rgucLights[4] = {}; // 1 bit each
    uint8_t m_rgucPanels[7] = {}; // 2 bits each
    uint8_t m_rgucWheels[4] = {}; // 2 bits each; bikes use two

    // Car: 5 bytes; bike, none, other: 1 byte.
    bool Write(Corvane3D::Stream* pStream) const;
    bool Read(Corvane3D::Stream* pStream);
};

class CServerVehicle : public CServerPhysical
{
public:
    static constexpr int32_t SEAT_COUNT = 9;
    static constexpr int32_t MAX_LOCKED_STATUS = 6;
    static constexpr float FULL_HEALTH = 1000.0f;

    CServerVehicle(CGTAServerManager* pManager, int32_t type);

    void Remove() override;
    bool ReadCreatePacket(Corvane3D::Stream* pStream) override;
    bool WriteCreatePacket(Corvane3D::Stream* pStream) override;
    bool ReadSyncPacket(Corvane3D::Stream* pStream) override;
    bool WriteSyncPacket(Corvane3D::Stream* pStream) override;
    bool CanSendSync() override;
    bool CanSendSync(Corvane3D::CNetMachine* pMachine) override;
    // A new model gets one of its paint combinations; no colour packet goes out.
    void SetModelIndex(int32_t iModel) override;

    // The ped in the seat if it still says it sits there; null otherwise and above seat 8.
    CServerPed* GetOccupant(int32_t iSeat) const;
    void SetOccupant(int32_t iSeat, CServerPed* pPed);
    // False (with the game's warning) when the model has no combinations.
    bool RandomiseColours();
    // Packet 117 with the current paint.
    void ApplyColourChanges();
    void SetEngine(bool bOn);
    void SetDoorsLocked(int32_t iStatus);
    bool IsLocked() const { return m_iLockedStatus > 1; }
    // Full health and packet 118, even when nothing changed.
    void Fix();

    float m_fHealth = FULL_HEALTH;
    float m_rgfOpaque[3] = {};
    bool m_bSyncFlag = false;
    bool m_bStrongGrip = false;
    bool m_bEngine = false;
    bool m_bRelayedSwitch = false;
    tVehicleColours m_Colours;
    int32_t m_iLockedStatus = 1;
    bool m_bSyncSwitch = false;
    int32_t m_iSyncValue = 0;
    tVehicleDamage m_Damage;
    uint8_t m_ucExtraPairFlag = 0;
    float m_rgfExtraPair[2] = {};

protected:
    bool WriteVehicleCreateData(Corvane3D::Stream* pStream);
    bool ReadVehicleCreateData(Corvane3D::Stream* pStream);

private:
    Corvane3D::Weak<CServerPed> m_rgpOccupants[SEAT_COUNT];
};

class CServerTrain : public CServerVehicle
{
public:
    using CServerVehicle::CServerVehicle;

    bool ReadCreatePacket(Corvane3D::Stream* pStream) override;
    bool WriteCreatePacket(Corvane3D::Stream* pStream) override;
    bool ReadSyncPacket(Corvane3D::Stream* pStream) override;
    bool WriteSyncPacket(Corvane3D::Stream* pStream) override;

    uint8_t m_ucTrack = 0;
    bool m_bFirstTrainFlag = false;
    bool m_bDerailed = false;
    bool m_bHeadlights = true;
    bool m_bTaillights = true;
    float m_fTrackPosition = 0.0f;
    float m_fSpeed = 0.0f;

private:
    uint8_t GetTrainFlags() const;
};
