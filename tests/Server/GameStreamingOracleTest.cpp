// The streaming index against the plain walk with the game's elements: two identical worlds of
// players, vehicles, peds, objects, pickups, markers and blips, some blips riding on moving
// vehicles (their place is the vehicle's), receive the same random changes frame after frame
// and must send byte-identical packets.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "Elements/GTAServerManager.h"
#include "Elements/ServerPed.h"
#include "Elements/ServerVehicle.h"
#include "Engine/Scripting.h"
#include "FakeNetSystem.h"
#include "Scripting/EventHandlers.h"
#include "ServerSettings.h"

using namespace Corvane3D;

namespace {

// Each of the six machines gets its own player and a fake connection numbered by its index.
constexpr int32_t CLIENTS = 6;
// Vehicles and blips are listed twice, so each is drawn 2 times in 10, which gives blips more
// chances to find a vehicle to ride.
constexpr int32_t KINDS[] = {ELEMENT_VEHICLE, ELEMENT_VEHICLE, ELEMENT_BLIP, ELEMENT_BLIP, ELEMENT_PED, ELEMENT_OBJECT,
    ELEMENT_PICKUP, ELEMENT_MARKER, ELEMENT_BUILDING, ELEMENT_TRAIN};

// The two worlds differ only in bPlainWalk. Everything else is built in the same order, so the
// same slot holds the same element in both.
struct tGameWorld
{
    // m_Scripting is declared before m_Events, so it is already constructed when its address is
    // passed here.
    explicit tGameWorld(bool bPlainWalk) : m_Events(&m_Scripting)
    {
        m_Settings.m_iGame = 3;
        m_pNet = new CFakeNetSystem();
        m_Network.SetNetSystem(m_pNet);
        m_pManager = std::make_unique<CGTAServerManager>(&m_Events, &m_Network, &m_Machines, m_Settings);
        m_pManager->RegisterScriptInterface(&m_Scripting);
        m_pManager->RegisterGameScriptInterface(&m_Scripting);
        m_pManager->SetPlainWalk(bPlainWalk);
        // Each machine is marked as joined and given its player at the origin, with the player
        // synced by that machine. This makes the first pass stream to all six clients.
        for (int32_t i = 0; i < CLIENTS; ++i)
        {
            Strong<CNetMachine> pMachine = Strong<CNetMachine>::Adopt(new CNetMachine());
            pMachine->m_iIndex = i;
            pMachine->m_pNetSystem = m_pNet;
            pMachine->m_Connection = CFakeNetSystem::MakeConnection(static_cast<uint32_t>(i));
            pMachine->m_bJoined = true;
            pMachine->SetManager(m_pManager.get());
            m_Machines.Set(i, pMachine.Get());
            CNetObject* pPlayer = Add(ELEMENT_PLAYER, {0, 0, 0});
            pPlayer->SetSyncer(pMachine.Get(), true);
            pMachine->SetPlayer(pPlayer);
        }
    }
    ~tGameWorld() { m_pManager->Shutdown(); }

    // The element is positioned before it is registered, and the raw pointer is returned for the
    // caller to configure further.
    CNetObject* Add(int32_t type, tVector3D position)
    {
        Strong<CNetObject> pElement = Strong<CNetObject>::Adopt(m_pManager->Create(type));
        pElement->SetPosition(position);
        m_pManager->RegisterNetObject(pElement.Get());
        return pElement.Get();
    }

    // One server frame: for each client in index order, vehicles are created first, then every
    // other kind (type 0), then far elements are deleted. One low-priority sync round and the
    // search for syncers follow. Both worlds use this order, so their packets can be compared one
    // by one.
    void Pass()
    {
        m_pManager->BeginPass();
        for (int32_t i = 0; i < CLIENTS; ++i)
        {
            CNetMachine* pMachine = m_Machines.Get(i);
            m_pManager->CreateObjectsAsNeeded(pMachine, ELEMENT_VEHICLE);
            m_pManager->CreateObjectsAsNeeded(pMachine, 0);
            m_pManager->DeleteFarAwayStuff(pMachine);
        }
        m_pManager->BeginSyncRound();
        for (int32_t i = 0; i < CLIENTS; ++i)
            m_pManager->SendSync(m_Machines.Get(i), PRIORITY_LOW, 0);
        m_pManager->EndSyncRound();
        m_pManager->FindSyncers();
        m_pManager->EndPass();
    }

    CScripting m_Scripting;
    CEventHandlers m_Events;
    CNetCompatibilityShim m_Network;
    CFakeNetSystem* m_pNet;
    CNetMachines m_Machines;
    tServerSettings m_Settings;
    std::unique_ptr<CGTAServerManager> m_pManager;
};

// m_uiRoll picks the action modulo 12. m_uiA picks the element slot modulo 300. m_uiB picks the
// other slot, the machine, the kind, the seat or the dimension.
struct tChange
{
    uint32_t m_uiRoll;
    uint32_t m_uiA;
    uint32_t m_uiB;
    tVector3D m_Position;
};

// One random change, applied alike to both worlds (the same slot holds the same element).
void Apply(tGameWorld& world, const tChange& change)
{
    CGTAServerManager& manager = *world.m_pManager;
    // Only slots 0 to 299 are ever touched, and an empty slot gives null. For example, an m_uiA of
    // 305 picks slot 5.
    CNetObject* pElement = manager.GetObjectInSlot(static_cast<int32_t>(change.m_uiA % 300));
    CNetObject* pOther = manager.GetObjectInSlot(static_cast<int32_t>(change.m_uiB % 300));
    CNetMachine* pMachine = world.m_Machines.Get(static_cast<int32_t>(change.m_uiB % CLIENTS));
    // Rolls 0 to 4 act without the chosen element: 0 and 1 add an element, 2 destroys one, and 3
    // and 4 move a player. Rolls 5 to 11 need an element in slot A.
    switch (change.m_uiRoll % 12)
    {
    case 0:
    // A roll of 13 gives 13 % 12 = 1, which adds an element of kind KINDS[m_uiB % 10] at the
    // change's position.
    case 1: world.Add(KINDS[change.m_uiB % (sizeof(KINDS) / sizeof(KINDS[0]))], change.m_Position); return;
    case 2:
        // Players are never destroyed, so each machine keeps the player used to stream to it.
        if (pElement && !pElement->IsType(ELEMENT_PLAYER))
            manager.DestroyObject(pElement, true, false);
        return;
    case 3:
    case 4:
        // A player runs (most of the traffic).
        if (CNetObject* pPlayer = pMachine->GetPlayer())
            pPlayer->SetPosition(change.m_Position);
        return;
    default: break;
    }
    if (!pElement)
        return;
    switch (change.m_uiRoll % 12)
    {
    case 5:
    case 6:
        // Vehicles drive, taking their blips along.
        if (pElement->IsType(ELEMENT_VEHICLE))
            pElement->SetPosition(change.m_Position);
        break;
    case 7:
        if (pElement->IsType(ELEMENT_BLIP))
            pElement->SetParent(pOther && pOther->IsType(ELEMENT_VEHICLE) ? pOther : nullptr);
        break;
    case 8:
        // Players are excluded; only plain peds are put into the vehicle, at seat m_uiB % 4.
        if (pElement->IsType(ELEMENT_PED) && !pElement->IsType(ELEMENT_PLAYER) && pOther && pOther->IsType(ELEMENT_VEHICLE))
            static_cast<CServerPed*>(pElement)->SetVehicleEnteringState(
                static_cast<CServerVehicle*>(pOther), static_cast<uint8_t>(change.m_uiB % 4), VEHICLE_STATE_IN);
        break;
    // The element moves to dimension 0 or 1.
    case 9: pElement->SetDimension(static_cast<int32_t>(change.m_uiB % 2)); break;
    case 10: pElement->SetSyncer(pMachine); break;
    case 11:
        // Every machine except the current syncer is marked pending, forcing a resend to them.
        if (CNetMachine* pSyncer = pElement->GetSyncer())
            pElement->SetMachineStateExcept(pSyncer->m_iIndex, MACHINE_SYNC_PENDING);
        break;
    }
}

} // namespace

// A fixed seed makes both worlds, and every run, receive the same 3000 changes over 250 frames of
// 12 each.
TEST(GameStreamingOracle, SendsExactlyWhatThePlainWalkSendsWithBlipsRidingOnVehicles)
{
    tGameWorld indexed(false);
    tGameWorld plain(true);
    std::mt19937 random(20261213);
    std::uniform_real_distribution<float> coordinate(-800.0f, 800.0f);
    for (int32_t frame = 0; frame < 250; ++frame)
    {
        for (int32_t i = 0; i < 12; ++i)
        {
            // Arguments in a braced initialiser are evaluated left to right, so the draws come in
            // the same order with any compiler. Each change is drawn once and applied to both
            // worlds.
            tChange change{static_cast<uint32_t>(random()), static_cast<uint32_t>(random()),
                static_cast<uint32_t>(random()), {coordinate(random), coordinate(random), 0}};
            Apply(indexed, change);
            Apply(plain, change);
        }
        indexed.Pass();
        plain.Pass();
        // Any difference in a frame's packet count, destination or bytes stops the test and names
        // that frame.
        ASSERT_EQ(indexed.m_pNet->m_Sent.size(), plain.m_pNet->m_Sent.size()) << "frame " << frame;
        for (size_t i = 0; i < plain.m_pNet->m_Sent.size(); ++i)
        {
            ASSERT_EQ(indexed.m_pNet->m_Sent[i].m_Connection, plain.m_pNet->m_Sent[i].m_Connection) << "frame " << frame;
            ASSERT_EQ(indexed.m_pNet->m_Sent[i].m_Bytes, plain.m_pNet->m_Sent[i].m_Bytes) << "frame " << frame;
        }
        // The sent packets are cleared every frame, so each comparison covers that frame's packets
        // only.
        indexed.m_pNet->m_Sent.clear();
        plain.m_pNet->m_Sent.clear();
    }
    // With 2 of every 12 rolls adding an element, about 500 are added in all. More than 100
    // remaining means the index was tested against a crowded world.
    EXPECT_GT(indexed.m_pManager->GetObjectCount(), 100);
}
