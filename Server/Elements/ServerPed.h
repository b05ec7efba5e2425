// Peds and players: health, weapon, the vehicle they enter or sit in, and the opaque state
// their syncer uploads. Main thread only; made by the game element manager.
#pragma once

#include <cstdint>
#include <vector>

#include "ServerEntity.h"

class CServerVehicle;

enum eVehicleEnteringState : int32_t
{
    VEHICLE_STATE_NONE = 0,
    VEHICLE_STATE_ENTERING = 1,
    VEHICLE_STATE_ENTERING_DOOR = 2,
    VEHICLE_STATE_IN = 3,
    VEHICLE_STATE_EXITING = 4,
};

class CServerPed : public CServerPhysical
{
public:
    static constexpr int32_t PED_TYPE_PLAYER = 0;
    static constexpr int32_t PED_TYPE_SPECIAL = 21;

    CServerPed(CGTAServerManager* pManager, int32_t type);

    bool ReadCreatePacket(Corvane3D::Stream* pStream) override;
    bool WriteCreatePacket(Corvane3D::Stream* pStream) override;
    bool ReadSyncPacket(Corvane3D::Stream* pStream) override;
    bool WriteSyncPacket(Corvane3D::Stream* pStream) override;
    // Inside a vehicle the ped goes wherever its vehicle goes.
    bool CanExistForMachine(Corvane3D::CNetMachine* pMachine) override;
    void SetHeading(float fHeading) override;
    float GetHeading() override;

    // Packet 129; the current weapon changes only with bSetCurrent.
    void GiveWeapon(uint32_t weapon, uint32_t ammunition, bool bSetCurrent);
    // Packet 101. With a vehicle, its syncer first gets the vehicles it should have.
    void SetVehicleEnteringState(CServerVehicle* pVehicle, uint8_t ucSeat, int32_t iState);
    // "OnPedSpawn" with the ped.
    void OnSpawned();
    // The vehicle it sits in (state "in"), or null.
    Corvane3D::CNetObject* GetVehicle() const;
    int32_t GetSeat() const;

    int32_t m_iPedType = 0;
    float m_fCurrentHeading = 0.0f;
    float m_fHeading = 0.0f;
    float m_fHealth = 100.0f;
    float m_fArmour = 0.0f;
    uint8_t m_ucStatus = 0;
    int32_t m_iVehicleState = VEHICLE_STATE_NONE;
    int32_t m_iVehicleId = -1;
    uint8_t m_ucSeat = 0;
    uint16_t m_usWeapon = 0;
    uint16_t m_usWeaponAmmunition = 0;
    uint16_t m_usWeaponClipAmmunition = 0;
    uint8_t m_ucWeaponState = 0;
    uint8_t m_ucWasted = 0;
    std::vector<uint8_t> m_PedSyncBlock;

protected:
    bool ReadPedTail(Corvane3D::Stream* pStream);
    bool WritePedTail(Corvane3D::Stream* pStream) const;
    void TakeSeatInVehicle();
};

class CServerPlayer : public CServerPed
{
public:
    using CServerPed::CServerPed;

    bool ReadSyncPacket(Corvane3D::Stream* pStream) override;
    bool WriteSyncPacket(Corvane3D::Stream* pStream) override;
    // The clients that have the player hear of it (packet 180): the game does not move
    // players by their sync alone.
    bool SetPosition(const Corvane3D::tVector3D& position) override;

    // Opaque to the server, relayed as uploaded.
    uint16_t m_usExtension1 = 0;
    uint8_t m_rgucExtension[48] = {};
    uint32_t m_uiExtension2 = 0;
    bool m_bExtension = true;
    uint16_t m_usExtension3 = 4;

private:
    void DriveVehicle();
};
