#include "GTAServer.h"

#include "GameClient.h"
#include "GameClientFunctions.h"
#include "ElementService.h"
#include "GameDefines.h"
#include "GameIdentifiers.h"
#include "GameScriptFunctions.h"
#include "ServerConfiguration.h"
#include "ServerResourceMgr.h"
#include "WorldScriptFunctions.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/VirtualFileMgr.h"

using namespace Corvane3D;

CGTAServer::CGTAServer() : m_World(GetMachines(), GetSettings(), OS::GetTicks())
{
    GetElements()->GetManager().SetVehicleColours(&m_VehicleColours);
    RegisterWorldScriptFunctions(&m_World, GetResourceManager()->GetScripting());
    CGTAServerManager& manager = GetElements()->GetManager();
    m_pGamePackets = std::make_unique<CGamePackets>(*GetResourceManager()->GetEventHandlers(), manager, GetMachines());
    RegisterGameClientFunctions(&manager);
    RegisterGameScriptFunctions(this, GetResourceManager()->GetScripting());
    RegisterGamePackets();
}

CGTAServer::~CGTAServer() = default;

bool CGTAServer::ReadConfiguration(const CServerConfiguration& config)
{
    if (!CBaseServer::ReadConfiguration(config))
        return false;
    m_bSyncLocalEntities = config.GetBoolean("synclocalentities", false);
    m_FileCheck.Configure(config);
    Corvane3D::Context* pContext = Corvane3D::Context::Get();
    int32_t iGame = GetSettings().m_iGame;
    LoadGameHeader(GetDefines(), pContext->GetFileSystem(), iGame);
    GetElements()->GetManager().SetPickupStreamDistances(config.GetFloat("pickupstreamindistance", 50.0f),
        config.GetFloat("pickupstreamoutdistance", 100.0f));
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
    m_World.SetSynchronisation(m_bTimeSync, m_bWeatherSync);
    tGamePacketSettings packets;
    packets.m_bSyncLocalEntities = m_bSyncLocalEntities;
    packets.m_bIVNativeMultiplayer = m_bIVNativeMultiplayer;
    packets.m_iIVGameMode = m_iIVGameMode;
    packets.m_iIVEpisode = m_iIVEpisode;
    m_pGamePackets->Configure(packets);
    m_World.GetClock().m_dMinuteDuration = config.GetFloat("minuteduration", bIV ? 2.0f : 1.0f);
    return true;
}

void CGTAServer::RegisterGamePackets()
{
    // Nothing of the game exists once shutdown released the elements.
    GetPacketRouter().SetPreGateHook([this](uint32_t id, CNetMachine* pClient) {
        return GetElements() && m_pGamePackets->RaiseReceivePacket(id, pClient);
    });
    for (size_t i = 0; i < CGamePackets::HANDLED_ID_COUNT; ++i)
    {
        GetPacketRouter().Register(CGamePackets::HANDLED_IDS[i], GATE_ADMITTED, [this](const tRoutedPacket& packet) {
            if (GetElements())
                m_pGamePackets->Handle(static_cast<CGameClient*>(packet.m_pClient), packet.m_uiId, packet.m_pStream);
        });
    }
}

CNetMachine* CGTAServer::NewMachine()
{
    return new CGameClient();
}

void CGTAServer::OnGameClientAdmitted(CNetMachine* pClient)
{
    m_FileCheck.Start(static_cast<CGameClient*>(pClient));
}

void CGTAServer::OnGameClientJoined(CNetMachine* pClient)
{
    m_World.SendJoinState(pClient);
}

void CGTAServer::OnProcess(const FrameTimeInfo& info)
{
    m_World.Process(info.m_dDelta, OS::GetTicks());
    CBaseServer::OnProcess(info);
}
