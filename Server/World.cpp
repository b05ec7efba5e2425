#include "World.h"

#include <cstdint>

#include "ServerSettings.h"
#include "Engine/Assert.h"
#include "Multiplayer/NetMachine.h"
#include "Network/Packet.h"
#include "Network/Protocol.h"

using namespace Corvane3D;

CWorld::CWorld(CNetMachines& machines, const tServerSettings& settings, uint32_t nowTicks)
    : m_Machines(machines), m_Settings(settings), m_uiLastTicks(nowTicks)
{
}

void CWorld::Process(double dSeconds, uint32_t nowTicks)
{
    m_uiTimer += static_cast<uint32_t>(nowTicks - m_uiLastTicks);
    m_uiLastTicks = nowTicks;
    m_dSecondsSinceTimerSync += dSeconds;
    if (!(dSeconds >= 0.0))
        GShowAssert("fDeltaTime >= 0.0", __FILE__, __func__, __LINE__);
    m_Clock.Advance(dSeconds);

    if (m_dSecondsSinceTimerSync > RESYNC_INTERVAL)
    {
        m_bClockDirty = true;
        m_bWeatherDirty = true;
        ForEachGameClient([this](CNetMachine* pClient) { SyncTimer(pClient); });
        m_dSecondsSinceTimerSync = 0.0;
    }
    if (m_bClockDirty)
    {
        ForEachGameClient([this](CNetMachine* pClient) { SyncClock(pClient); });
        m_bClockDirty = false;
    }
    if (m_bWeatherDirty)
    {
        ForEachGameClient([this](CNetMachine* pClient) { SyncWeather(pClient, m_bForced); });
        m_bWeatherDirty = false;
    }
}

void CWorld::SendJoinState(CNetMachine* pClient)
{
    SyncMinuteDuration(pClient);
    SyncClock(pClient);
    // A newcomer must take the weather as it is, whatever way it was set.
    SyncWeather(pClient, true);
    SyncTimer(pClient);
    SyncSSVBridge(pClient);
}

void CWorld::SetMinuteDuration(double dSeconds)
{
    m_Clock.m_dMinuteDuration = dSeconds;
    ForEachGameClient([this](CNetMachine* pClient) { SyncMinuteDuration(pClient); });
}

void CWorld::SetWeather(uint8_t weather, bool bForced)
{
    m_ucWeather = weather;
    m_bForced = bForced;
    m_bWeatherDirty = true;
}

void CWorld::SetSSVBridgeEnabled(bool bEnabled)
{
    if (!bEnabled)
        m_uiBridge = 0;
    else
        m_uiBridge = m_uiTimer != 0 ? m_uiTimer : 1;
    ForEachGameClient([this](CNetMachine* pClient) { SyncSSVBridge(pClient); });
}

// ---- the packets ----

void CWorld::SyncClock(CNetMachine* pClient)
{
    CheckGame(pClient);
    if (!m_bTimeSync)
        return;
    Packet packet(PACKET_WORLD_CLOCK);
    packet.WriteUInt8(m_Clock.GetHour());
    packet.WriteUInt8(m_Clock.GetMinute());
    packet.WriteUInt16(static_cast<uint16_t>(m_Clock.GetProgress()));
    Send(pClient, packet);
}

void CWorld::SyncWeather(CNetMachine* pClient, bool bForced)
{
    CheckGame(pClient);
    if (!m_bWeatherSync)
        return;
    Packet packet(PACKET_WORLD_WEATHER);
    packet.WriteUInt8(bForced ? 1 : 0);
    packet.WriteUInt8(m_ucWeather);
    Send(pClient, packet);
}

void CWorld::SyncTimer(CNetMachine* pClient)
{
    CheckGame(pClient);
    Packet packet(PACKET_WORLD_TIMER);
    packet.WriteUInt64(m_uiTimer);
    Send(pClient, packet);
}

void CWorld::SyncSSVBridge(CNetMachine* pClient)
{
    // Only GTA III has the bridge.
    if (pClient->m_iGame != GAME_GTA_III)
        return;
    Packet packet(PACKET_WORLD_SSV_BRIDGE);
    packet.WriteUInt64(m_uiBridge);
    Send(pClient, packet);
}

void CWorld::SyncMinuteDuration(CNetMachine* pClient)
{
    CheckGame(pClient);
    Packet packet(PACKET_WORLD_MINUTE_DURATION);
    // Saturates where the truncated product does not fit, instead of converting out of range.
    double ms = 1000.0 * m_Clock.m_dMinuteDuration;
    int32_t value = 0;
    if (ms >= 2147483647.0)
        value = INT32_MAX;
    else if (ms <= -2147483648.0)
        value = INT32_MIN;
    else if (ms == ms)
        value = static_cast<int32_t>(ms);
    packet.WriteInt32(value);
    Send(pClient, packet);
}

template <typename SendTo>
void CWorld::ForEachGameClient(SendTo send)
{
    int32_t count = m_Settings.m_iMaxPlayers < CNetMachines::SLOT_COUNT ? m_Settings.m_iMaxPlayers : CNetMachines::SLOT_COUNT;
    for (int32_t i = 0; i < count; ++i)
    {
        CNetMachine* pClient = m_Machines.Get(i);
        if (pClient && pClient->m_iGame == m_Settings.m_iGame)
            send(pClient);
    }
}

// Sending the world of one game to a client of another is a fault of the caller; the packet
// still goes, as the client may cope.
void CWorld::CheckGame(const CNetMachine* pClient) const
{
    if (pClient->m_iGame != m_Settings.m_iGame)
        GShowAssert("pClient->m_GameId == m_pManager->m_pServer->m_GameId", __FILE__, __func__, __LINE__);
}

void CWorld::Send(CNetMachine* pClient, Packet& packet)
{
    pClient->SendPacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_GAME);
}
