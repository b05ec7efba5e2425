#include "TestClient/GameElements.h"

#include <cmath>
#include <sstream>

#include "Engine/Stream.h"
#include "Network/GameElementPackets.h"

using namespace Corvane3D;

namespace {

enum : int32_t
{
    TYPE_PED = 30,
    TYPE_PLAYER = 94,
    TYPE_VEHICLE = 142,
    TYPE_BLIP = 258,
    TYPE_OBJECT = 526,
    TYPE_BUILDING = 1030,
    TYPE_TRAIN = 2190,
    TYPE_PICKUP = 4098,
    TYPE_MARKER = 8194,
};

bool IsType(int32_t type, int32_t kind)
{
    return (type & kind) == kind;
}

bool ReadFloats(Stream* pStream, float* pfValues, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (!pStream->ReadFloat(pfValues[i]))
            return false;
    }
    return true;
}

bool Skip(Stream* pStream, int64_t bytes)
{
    if (pStream->Tell() + bytes > pStream->GetLength())
        return false;
    return pStream->Seek(pStream->Tell() + bytes, SEEK_SET);
}

bool ReadMatrix(Stream* pStream, tGameElement& element)
{
    float rgfMatrix[16];
    if (!ReadFloats(pStream, rgfMatrix, 16))
        return false;
    for (int i = 0; i < 3; ++i)
        element.m_rgfPosition[i] = rgfMatrix[12 + i];
    element.m_fHeading = std::atan2(rgfMatrix[1], rgfMatrix[0]);
    return true;
}

bool ReadPhysical(Stream* pStream, tGameElement& element)
{
    return ReadMatrix(pStream, element) && Skip(pStream, 24);
}

bool ReadPaint(Stream* pStream, tGameElement& element)
{
    for (uint32_t& colour : element.m_rguiColours)
    {
        uint8_t ucColour = 0;
        bool bRead = element.IsRGB() ? pStream->ReadUInt32(colour) : pStream->ReadUInt8(ucColour);
        if (!bRead)
            return false;
        if (!element.IsRGB())
            colour = ucColour;
    }
    return true;
}

bool ReadDamage(Stream* pStream)
{
    uint8_t first = 0;
    return pStream->ReadUInt8(first) && ((first & 3) != 1 || Skip(pStream, 4));
}

bool ReadPedSync(Stream* pStream, bool bGameIV, tGameElement& element)
{
    float rgfVectors[9];
    float rgfHeadings[2];
    uint16_t weapon = 0;
    if (!Skip(pStream, 4) || !ReadFloats(pStream, element.m_rgfPosition, 3) || !ReadFloats(pStream, rgfVectors, 6)
        || !ReadFloats(pStream, rgfHeadings, 2) || !pStream->ReadFloat(element.m_fHealth)
        || !pStream->ReadUInt8(element.m_ucVehicleState) || !pStream->ReadInt32(element.m_iVehicleId)
        || !pStream->ReadUInt8(element.m_ucSeat) || !pStream->ReadUInt16(weapon))
        return false;
    element.m_fHeading = rgfHeadings[1];
    element.m_uiWeapon = weapon;
    uint16_t length = 0;
    if (bGameIV)
        return pStream->ReadUInt16(length) && Skip(pStream, length);
    uint16_t ammunition = 0;
    uint8_t hasBlock = 0;
    if (!pStream->ReadUInt16(ammunition) || !Skip(pStream, 2 + 1 + 4 + 1) || !pStream->ReadUInt8(hasBlock))
        return false;
    element.m_uiAmmunition = ammunition;
    return hasBlock != 1 || (pStream->ReadUInt16(length) && Skip(pStream, length));
}

bool ReadVehicleSync(Stream* pStream, bool bGameIV, tGameElement& element)
{
    uint8_t extraFlag = 0;
    if (!ReadPhysical(pStream, element) || !Skip(pStream, 4) || !pStream->ReadFloat(element.m_fHealth)
        || !Skip(pStream, 12))
        return false;
    if (bGameIV)
        return true;
    return Skip(pStream, 5) && ReadDamage(pStream) && pStream->ReadUInt8(extraFlag) && (!(extraFlag & 1) || Skip(pStream, 8));
}

} // namespace

bool DecodeGameSync(int32_t type, Stream* pStream, bool bGameIV, tGameElement& element)
{
    if (type == TYPE_TRAIN)
    {
        if (!pStream->ReadUInt8(element.m_ucTrainFlags))
            return false;
        if (element.m_ucTrainFlags & 2)
            return ReadPhysical(pStream, element);
        return pStream->ReadFloat(element.m_fTrackPosition) && pStream->ReadFloat(element.m_fSpeed);
    }
    if (IsType(type, TYPE_PLAYER))
        return ReadPedSync(pStream, bGameIV, element) && (bGameIV || Skip(pStream, 2 + 48 + 4 + 1 + 2));
    if (IsType(type, TYPE_PED))
        return ReadPedSync(pStream, bGameIV, element);
    if (IsType(type, TYPE_VEHICLE))
        return ReadVehicleSync(pStream, bGameIV, element);
    if (IsType(type, TYPE_OBJECT))
        return ReadPhysical(pStream, element);
    if (IsType(type, TYPE_BLIP))
        return ReadFloats(pStream, element.m_rgfPosition, 3);
    if (IsType(type, TYPE_PICKUP) || IsType(type, TYPE_MARKER))
        return true;
    return ReadMatrix(pStream, element);
}

bool DecodeGameCreate(int32_t type, Stream* pStream, bool bGameIV, tGameElement& element)
{
    bool bRead = false;
    if (IsType(type, TYPE_BLIP))
        bRead = ReadFloats(pStream, element.m_rgfPosition, 3) && pStream->ReadUInt8(element.m_ucBlipFlags)
            && pStream->ReadUInt8(element.m_ucSize) && pStream->ReadUInt32(element.m_uiValue);
    else if (IsType(type, TYPE_PICKUP))
        bRead = ReadFloats(pStream, element.m_rgfPosition, 3) && pStream->ReadInt32(element.m_iPickupModel)
            && pStream->ReadUInt8(element.m_ucPickupType) && pStream->ReadInt32(element.m_iPickupValue);
    else if (IsType(type, TYPE_MARKER))
        bRead = ReadFloats(pStream, element.m_rgfPosition, 3) && pStream->ReadFloat(element.m_fRadius);
    else
    {
        bRead = pStream->ReadInt32(element.m_iModel) && pStream->ReadUInt8(element.m_ucInterior)
            && pStream->ReadUInt8(element.m_ucCreatedBy);
        if (bRead && IsType(type, TYPE_PED))
            bRead = pStream->ReadInt32(element.m_iPedType);
        if (bRead && IsType(type, TYPE_VEHICLE))
            bRead = pStream->ReadUInt32(element.m_uiVehicleFlags) && pStream->ReadUInt8(element.m_ucLocked)
                && ReadPaint(pStream, element);
        if (bRead && type == TYPE_TRAIN)
            bRead = pStream->ReadUInt8(element.m_ucTrainFlags) && pStream->ReadUInt8(element.m_ucTrack);
    }
    element.m_bDecoded = bRead && DecodeGameSync(type, pStream, bGameIV, element);
    return element.m_bDecoded;
}

bool IsGameChangePacket(uint32_t id)
{
    switch (id)
    {
    case PACKET_PED_VEHICLE_STATE:
    case PACKET_ELEMENT_MODEL:
    case PACKET_VEHICLE_COLOURS:
    case PACKET_VEHICLE_FIX:
    case PACKET_VEHICLE_LOCKS:
    case PACKET_VEHICLE_ENGINE:
    case PACKET_PED_GIVE_WEAPON:
    case PACKET_ELEMENT_INTERIOR:
    case PACKET_PLAYER_POSITION: return true;
    default: return false;
    }
}

void ApplyGameChange(uint32_t id, Stream* pStream, tGameElement& element)
{
    switch (id)
    {
    case PACKET_PED_VEHICLE_STATE:
        pStream->ReadInt32(element.m_iVehicleId);
        pStream->ReadUInt8(element.m_ucSeat);
        pStream->ReadUInt8(element.m_ucVehicleState);
        break;
    case PACKET_ELEMENT_MODEL: pStream->ReadInt32(element.m_iModel); break;
    case PACKET_VEHICLE_COLOURS:
    {
        uint8_t rgb = 0;
        if (!pStream->ReadUInt8(rgb))
            break;
        element.m_uiVehicleFlags = rgb ? (element.m_uiVehicleFlags | 2) : (element.m_uiVehicleFlags & ~2u);
        ReadPaint(pStream, element);
        break;
    }
    case PACKET_VEHICLE_FIX:
        element.m_fHealth = 1000.0f;
        ++element.m_uiFixes;
        break;
    case PACKET_VEHICLE_LOCKS: pStream->ReadUInt8(element.m_ucLocked); break;
    case PACKET_VEHICLE_ENGINE:
    {
        uint8_t engine = 0;
        if (pStream->ReadUInt8(engine))
            element.m_uiVehicleFlags = engine ? (element.m_uiVehicleFlags | 4) : (element.m_uiVehicleFlags & ~4u);
        break;
    }
    case PACKET_PED_GIVE_WEAPON:
    {
        uint32_t weapon = 0;
        uint32_t ammunition = 0;
        uint8_t setCurrent = 0;
        if (pStream->ReadUInt32(weapon) && pStream->ReadUInt32(ammunition) && pStream->ReadUInt8(setCurrent) && setCurrent)
        {
            element.m_uiWeapon = weapon;
            element.m_uiAmmunition = ammunition;
        }
        break;
    }
    case PACKET_ELEMENT_INTERIOR: pStream->ReadUInt8(element.m_ucInterior); break;
    case PACKET_PLAYER_POSITION: ReadFloats(pStream, element.m_rgfPosition, 3); break;
    default: break;
    }
}

std::string DescribeGameChange(uint32_t id, Stream* pStream)
{
    tGameElement element;
    ApplyGameChange(id, pStream, element);
    std::ostringstream text;
    switch (id)
    {
    case PACKET_PED_VEHICLE_STATE:
        text << "vehicle " << element.m_iVehicleId << " seat " << int(element.m_ucSeat) << " state "
             << int(element.m_ucVehicleState);
        break;
    case PACKET_ELEMENT_MODEL: text << "model " << element.m_iModel; break;
    case PACKET_VEHICLE_COLOURS:
        text << (element.IsRGB() ? "RGB colours" : "colours") << std::hex;
        for (uint32_t colour : element.m_rguiColours)
            text << " " << colour;
        break;
    case PACKET_VEHICLE_FIX: text << "fixed"; break;
    case PACKET_VEHICLE_LOCKS: text << "locked status " << int(element.m_ucLocked); break;
    case PACKET_VEHICLE_ENGINE: text << "engine " << (element.HasEngine() ? "on" : "off"); break;
    case PACKET_PED_GIVE_WEAPON: text << "weapon " << element.m_uiWeapon << " ammunition " << element.m_uiAmmunition; break;
    case PACKET_ELEMENT_INTERIOR: text << "interior " << int(element.m_ucInterior); break;
    case PACKET_PLAYER_POSITION:
        text << "position " << element.m_rgfPosition[0] << " " << element.m_rgfPosition[1] << " "
             << element.m_rgfPosition[2];
        break;
    default: break;
    }
    return text.str();
}

std::string DescribeGameElement(int32_t type, const tGameElement& element)
{
    if (!element.m_bDecoded)
        return "undecoded";
    std::ostringstream text;
    text << "at " << element.m_rgfPosition[0] << " " << element.m_rgfPosition[1] << " " << element.m_rgfPosition[2];
    if (IsType(type, TYPE_BLIP))
        text << " flags " << int(element.m_ucBlipFlags) << " size " << int(element.m_ucSize) << " value " << std::hex
             << element.m_uiValue << std::dec;
    else if (IsType(type, TYPE_PICKUP))
        text << " model " << element.m_iPickupModel << " pickup type " << int(element.m_ucPickupType);
    else if (IsType(type, TYPE_MARKER))
        text << " radius " << element.m_fRadius;
    else
        text << " model " << element.m_iModel << " interior " << int(element.m_ucInterior) << " heading "
             << element.m_fHeading;
    if (IsType(type, TYPE_PED))
        text << " ped type " << element.m_iPedType << " health " << element.m_fHealth;
    if (IsType(type, TYPE_VEHICLE))
    {
        text << " locked " << int(element.m_ucLocked) << " engine " << (element.HasEngine() ? "on" : "off")
             << (element.IsRGB() ? " RGB colours" : " colours") << std::hex;
        for (uint32_t colour : element.m_rguiColours)
            text << " " << colour;
        text << std::dec;
    }
    if (type == TYPE_TRAIN)
        text << " track " << int(element.m_ucTrack) << " train flags " << int(element.m_ucTrainFlags);
    return text.str();
}
