// The shared world state imposed on every client of the server's game: the clock, the length
// of a minute, the weather, a millisecond timer and the GTA III lift bridge. It advances once
// per frame and pushes changes to the clients. Main thread only; no locking.
#pragma once

#include <cstdint>

#include "GameClock.h"

namespace Corvane3D {
class CNetMachine;
class CNetMachines;
class Packet;
}

// World packet ids, server to client.
enum eWorldPacket : uint32_t
{
    PACKET_WORLD_CLOCK = 103,
    PACKET_WORLD_WEATHER = 104,
    PACKET_WORLD_TIMER = 109,
    PACKET_WORLD_SSV_BRIDGE = 110,
    PACKET_WORLD_MINUTE_DURATION = 130,
};

struct tServerSettings;

class CWorld
{
public:
    static constexpr int32_t GAME_GTA_III = 1;
    // Clock and weather are sent again this often, in seconds of frame time.
    static constexpr double RESYNC_INTERVAL = 10.0;

    // The server's game and player limit are read from the settings as they are when sending:
    // only clients of that game, in slots below the limit, are sent the world.
    CWorld(Corvane3D::CNetMachines& machines, const tServerSettings& settings, uint32_t nowTicks);
    CWorld(const CWorld&) = delete;
    CWorld& operator=(const CWorld&) = delete;

    // Whether the clock (timesync) and the weather (weathersync) are sent at all.
    void SetSynchronisation(bool bTimeSync, bool bWeatherSync)
    {
        m_bTimeSync = bTimeSync;
        m_bWeatherSync = bWeatherSync;
    }

    // Once per frame, after the frame's network traffic: advances the timer and the clock by
    // dSeconds and sends what changed. nowTicks is the system millisecond counter.
    void Process(double dSeconds, uint32_t nowTicks);
    // Everything a client that just joined needs, in the order it expects it.
    void SendJoinState(Corvane3D::CNetMachine* pClient);

    // ---- what scripts read and change ----
    CGameClock& GetClock() { return m_Clock; }
    // The clock goes to every client at the end of this frame.
    void MarkClockChanged() { m_bClockDirty = true; }
    double GetMinuteDuration() const { return m_Clock.m_dMinuteDuration; }
    // Stores the duration and tells every client at once.
    void SetMinuteDuration(double dSeconds);
    uint8_t GetWeather() const { return m_ucWeather; }
    bool IsWeatherForced() const { return m_bForced; }
    // The weather goes to every client at the end of this frame.
    void SetWeather(uint8_t weather, bool bForced);
    uint64_t GetTimer() const { return m_uiTimer; }
    bool IsSSVBridgeEnabled() const { return m_uiBridge != 0; }
    // Tells every GTA III client at once.
    void SetSSVBridgeEnabled(bool bEnabled);

    // ---- the packets, to one machine ----
    void SyncClock(Corvane3D::CNetMachine* pClient);
    void SyncWeather(Corvane3D::CNetMachine* pClient, bool bForced);
    void SyncTimer(Corvane3D::CNetMachine* pClient);
    void SyncSSVBridge(Corvane3D::CNetMachine* pClient);
    void SyncMinuteDuration(Corvane3D::CNetMachine* pClient);

private:
    template <typename SendTo>
    void ForEachGameClient(SendTo send);
    void CheckGame(const Corvane3D::CNetMachine* pClient) const;
    static void Send(Corvane3D::CNetMachine* pClient, Corvane3D::Packet& packet);

    Corvane3D::CNetMachines& m_Machines;
    const tServerSettings& m_Settings;
    bool m_bTimeSync = true;
    bool m_bWeatherSync = true;
    CGameClock m_Clock;
    uint8_t m_ucWeather = 0;
    bool m_bForced = false;
    bool m_bWeatherDirty = false;
    bool m_bClockDirty = false;
    uint32_t m_uiLastTicks;
    uint64_t m_uiTimer = 0;
    // 0 disabled; otherwise the timer value at which it was enabled.
    uint64_t m_uiBridge = 1;
    double m_dSecondsSinceTimerSync = 0.0;
};
