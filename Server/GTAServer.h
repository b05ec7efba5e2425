// The GTA game server: the game layer of the configuration and the game's per-frame work.
#pragma once

#include "BaseServer.h"
#include "VehicleColours.h"

class CGTAServer : public CBaseServer
{
public:
    CGTAServer();
    ~CGTAServer() override;

    bool ReadConfiguration(const CServerConfiguration& config) override;

    bool GetSyncLocalEntities() const { return m_bSyncLocalEntities; }
    double GetMinuteDuration() const { return m_dMinuteDuration; }
    CVehicleColours& GetVehicleColours() { return m_VehicleColours; }

protected:
    void OnProcess(const FrameTimeInfo& info) override;

private:
    bool m_bSyncLocalEntities = false;
    float m_fPickupStreamInDistance = 50.0f;
    float m_fPickupStreamOutDistance = 100.0f;
    bool m_bTimeSync = true;
    bool m_bWeatherSync = true;
    bool m_bIVNativeMultiplayer = false;
    int32_t m_iIVGameMode = 8;
    int32_t m_iIVEpisode = -1;
    double m_dMinuteDuration = 1.0;
    CVehicleColours m_VehicleColours;
};
