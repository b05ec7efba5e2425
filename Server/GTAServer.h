// The GTA game server: the game layer of the configuration and the game's per-frame work.
#pragma once

#include <memory>

#include "BaseServer.h"
#include "FileCheck.h"
#include "GamePackets.h"
#include "VehicleColours.h"
#include "World.h"

class CGTAServer : public CBaseServer
{
public:
    CGTAServer();
    ~CGTAServer() override;

    bool ReadConfiguration(const CServerConfiguration& config) override;

    bool GetSyncLocalEntities() const { return m_bSyncLocalEntities; }
    double GetMinuteDuration() const { return m_World.GetMinuteDuration(); }
    CVehicleColours& GetVehicleColours() { return m_VehicleColours; }
    CWorld& GetWorld() { return m_World; }
    CGamePackets& GetGamePackets() { return *m_pGamePackets; }

protected:
    // Every connection gets the game's client class.
    Corvane3D::CNetMachine* NewMachine() override;
    // Starts the file check for the new client.
    void OnGameClientAdmitted(Corvane3D::CNetMachine* pClient) override;
    // Sends the world state to the client that just joined.
    void OnGameClientJoined(Corvane3D::CNetMachine* pClient) override;
    // Advances the world and sends what changed.
    void OnProcess(const FrameTimeInfo& info) override;

private:
    // "OnReceivePacket" sees every packet first; the game's ids go to the game packets.
    void RegisterGamePackets();

    bool m_bSyncLocalEntities = false;
    bool m_bTimeSync = true;
    bool m_bWeatherSync = true;
    bool m_bIVNativeMultiplayer = false;
    int32_t m_iIVGameMode = 8;
    int32_t m_iIVEpisode = -1;
    CVehicleColours m_VehicleColours;
    CFileCheck m_FileCheck;
    CWorld m_World;
    std::unique_ptr<CGamePackets> m_pGamePackets;
};
