#include "GameClientFunctions.h"

#include "GameClient.h"
#include "GamePackets.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/Protocol.h"

using namespace Corvane3D;

CGameClient* GetGameClient(CNativeState& state, CNetMachine* pClient)
{
    auto* pGameClient = dynamic_cast<CGameClient*>(pClient);
    if (!pGameClient)
        state.Error("Expected %s", "a game client");
    return pGameClient;
}

namespace {

uint8_t GetCameraInterior(CNativeState& state, This<CNetMachine> pThis)
{
    CGameClient* pClient = GetGameClient(state, pThis);
    return pClient ? pClient->m_ucCameraInterior : 0;
}

void SetCameraInterior(CNativeState& state, This<CNetMachine> pThis, uint8_t interior)
{
    CGameClient* pClient = GetGameClient(state, pThis);
    if (!pClient)
        return;
    pClient->m_ucCameraInterior = interior;
    Packet packet(PACKET_CAMERA_INTERIOR);
    packet.WriteUInt8(interior);
    pClient->SendPacket(&packet, PRIORITY_LOW, PACKET_RELIABLE, CHANNEL_GAME);
}

} // namespace

void RegisterGameClientFunctions(CNetObjectMgr* pManager)
{
    pManager->m_pClientClass->BindProperty<&GetCameraInterior, &SetCameraInterior>(
        pManager, "cameraInterior", ARGUMENT_INTEGER);
}
