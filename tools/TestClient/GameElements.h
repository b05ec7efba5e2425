// What a test client reads of the game elements: the fields of each kind's create data and
// sync data, and the small change packets, decoded into one record per element.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane3D {
class Stream;
}

struct tGameElement
{
    bool m_bDecoded = false;
    // Entities (matrix row 3, or a ped's synced position), blips, pickups and markers.
    float m_rgfPosition[3] = {};
    float m_fHeading = 0.0f;
    // Entities.
    int32_t m_iModel = -1;
    uint8_t m_ucInterior = 0;
    uint8_t m_ucCreatedBy = 0;
    // Peds and players.
    int32_t m_iPedType = 0;
    float m_fHealth = 0.0f;
    int32_t m_iVehicleId = -1;
    uint8_t m_ucSeat = 0;
    uint8_t m_ucVehicleState = 0;
    uint32_t m_uiWeapon = 0;
    uint32_t m_uiAmmunition = 0;
    // Vehicles and trains.
    uint32_t m_uiVehicleFlags = 0; // bit 0 strong grip, 1 RGB, 2 engine
    uint8_t m_ucLocked = 0;
    uint32_t m_rguiColours[4] = {};
    uint32_t m_uiFixes = 0;
    uint8_t m_ucTrainFlags = 0;
    uint8_t m_ucTrack = 0;
    float m_fTrackPosition = 0.0f;
    float m_fSpeed = 0.0f;
    // Blips.
    uint8_t m_ucBlipFlags = 0;
    uint8_t m_ucSize = 0;
    uint32_t m_uiValue = 0;
    // Pickups and markers.
    int32_t m_iPickupModel = 0;
    uint8_t m_ucPickupType = 0;
    int32_t m_iPickupValue = 0;
    float m_fRadius = 0.0f;

    bool IsRGB() const { return (m_uiVehicleFlags & 2) != 0; }
    bool HasEngine() const { return (m_uiVehicleFlags & 4) != 0; }
};

// The kind's create data, then its sync data, as a create entry carries them after the common
// part. False when the bytes are short or the type unknown.
bool DecodeGameCreate(int32_t type, Corvane3D::Stream* pStream, bool bGameIV, tGameElement& element);
bool DecodeGameSync(int32_t type, Corvane3D::Stream* pStream, bool bGameIV, tGameElement& element);

// True for the element change packets of the game (model, colours, locks...).
bool IsGameChangePacket(uint32_t id);
// Applies one change packet (after its element id) to the element.
void ApplyGameChange(uint32_t id, Corvane3D::Stream* pStream, tGameElement& element);
// "model 400" and the like, for a change packet after its element id.
std::string DescribeGameChange(uint32_t id, Corvane3D::Stream* pStream);
// The decoded fields that matter for the kind, on one line.
std::string DescribeGameElement(int32_t type, const tGameElement& element);
