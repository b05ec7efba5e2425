#include "GameClientFunctions.h"

#include "GameClient.h"
#include "GamePackets.h"
#include "Engine/Scripting.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/Protocol.h"

using namespace Corvane3D;

namespace {

// Every client of the game server is a game client; a script may still hold the console.
CGameClient* GetGameClient(CNativeState* pState, void* pData)
{
    CNetMachine* pClient = nullptr;
    if (!pState->GetThis(static_cast<CNetObjectMgr*>(pData)->m_pClientClass, &pClient))
        return nullptr;
    auto* pGameClient = dynamic_cast<CGameClient*>(pClient);
    if (!pGameClient)
        pState->Error("Expected %s", "a game client");
    return pGameClient;
}

bool FunctionGetCameraInterior(CNativeState* pState, int32_t, void* pData)
{
    CGameClient* pClient = GetGameClient(pState, pData);
    if (!pClient)
        return false;
    pState->m_RVal.AddNumber(static_cast<int32_t>(pClient->m_ucCameraInterior));
    return true;
}

bool FunctionSetCameraInterior(CNativeState* pState, int32_t, void* pData)
{
    CGameClient* pClient = GetGameClient(pState, pData);
    uint8_t interior = 0;
    if (!pClient || !pState->CheckNumber(0, interior))
        return false;
    pClient->m_ucCameraInterior = interior;
    Packet packet(PACKET_CAMERA_INTERIOR);
    packet.WriteUInt8(interior);
    pClient->SendPacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_GAME);
    return true;
}

} // namespace

void RegisterGameClientFunctions(CNetObjectMgr* pManager)
{
    pManager->m_pClientClass->AddProperty(pManager, "cameraInterior", ARGUMENT_INTEGER, FunctionGetCameraInterior,
        FunctionSetCameraInterior);
}
