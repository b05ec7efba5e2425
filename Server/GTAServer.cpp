#include "GTAServer.h"

#include "ElementService.h"
#include "GameDefines.h"
#include "GameIdentifiers.h"
#include "ServerConfiguration.h"
#include "Engine/Context.h"
#include "Engine/VirtualFileMgr.h"

CGTAServer::CGTAServer()
{
    GetElements()->GetManager().SetVehicleColours(&m_VehicleColours);
}
CGTAServer::~CGTAServer() = default;

bool CGTAServer::ReadConfiguration(const CServerConfiguration& config)
{
    if (!CBaseServer::ReadConfiguration(config))
        return false;
    m_bSyncLocalEntities = config.GetBoolean("synclocalentities", false);
    Corvane3D::Context* pContext = Corvane3D::Context::Get();
    int32_t iGame = GetSettings().m_iGame;
    LoadGameHeader(GetDefines(), pContext->GetFileSystem(), iGame);
    m_fPickupStreamInDistance = config.GetFloat("pickupstreamindistance", 50.0f);
    m_fPickupStreamOutDistance = config.GetFloat("pickupstreamoutdistance", 100.0f);
    GetElements()->GetManager().SetPickupStreamDistances(m_fPickupStreamInDistance, m_fPickupStreamOutDistance);
    m_bTimeSync = config.GetBoolean("timesync", true);
    m_bWeatherSync = config.GetBoolean("weathersync", true);
    m_iIVGameMode = config.GetInteger("iv_gamemode", 8);
    m_iIVEpisode = config.GetInteger("iv_episode", -1);
    bool bIV = iGame == GAME_GTA_IV || iGame == GAME_GTA_IV_EFLC;
    m_bIVNativeMultiplayer = bIV ? config.GetBoolean("iv_nativemultiplayer", true) : false;
    // Only the five GTA games have a colour table, so only they can start a server.
    if (!m_VehicleColours.LoadForGame(iGame))
    {
        pContext->LogError("Failed to load vehicle colours!");
        return false;
    }
    m_dMinuteDuration = config.GetFloat("minuteduration", bIV ? 2.0f : 1.0f);
    return true;
}

void CGTAServer::OnProcess(const FrameTimeInfo& info)
{
    CBaseServer::OnProcess(info);
}
