// The game elements in process: the length of every kind's sync data per game (and that it
// reads back into the same bytes), headings and rotations, seats while entering, and what a
// removed vehicle does with its occupants.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ElementService.h"
#include "Elements/ServerBlip.h"
#include "Elements/ServerPed.h"
#include "Elements/ServerVehicle.h"
#include "InProcessServer.h"
#include "Network/GameElementPackets.h"
#include "Network/Packet.h"
#include "TestClient/TestClient.h"
#include "Engine/Context.h"
#include "Engine/OS.h"

using namespace Corvane3D;

namespace {

class GameElementsTest : public ::testing::Test
{
protected:
    GameElementsTest()
    {
        OS::Initialise();
        m_Context.MakeCurrent();
        m_pServer = std::make_unique<CInProcessServer>(4);
        tTestClientOptions options;
        options.m_Name = "Alpha";
        m_pServer->Receive(0, FramePacket(PACKET_CONNECT, BuildConnectPayload(options)));
        m_pServer->Receive(0, FramePacket(PACKET_JOINED));
        m_pAlpha = m_pServer->GetMachines().Get(0);
    }
    ~GameElementsTest() override { m_pServer->Shutdown(); }

    CGTAServerManager& Manager() { return m_pServer->GetElements()->GetManager(); }
    void UseGame(int32_t iGame)
    {
        tServerSettings settings = m_pServer->GetSettings();
        settings.m_iGame = iGame;
        m_pServer->UseSettings(settings);
    }
    template <typename T>
    T* Make(int32_t type, bool bRegister = true)
    {
        Strong<CNetObject> pObject = Strong<CNetObject>::Adopt(Manager().Create(type));
        if (bRegister)
            Manager().RegisterNetObject(pObject.Get());
        m_Kept.push_back(pObject);
        return static_cast<T*>(pObject.Get());
    }
    // Element packets the fake transport sent to Alpha with this id.
    std::vector<std::vector<uint8_t>> SentToAlpha(uint32_t id)
    {
        std::vector<std::vector<uint8_t>> found;
        for (const auto& sent : m_pServer->m_pFake->m_Sent)
        {
            if (sent.m_uiId == id)
                found.push_back(sent.m_Bytes);
        }
        return found;
    }

    Context m_Context;
    std::unique_ptr<CInProcessServer> m_pServer;
    CNetMachine* m_pAlpha = nullptr;
    std::vector<Strong<CNetObject>> m_Kept;
};

struct tSyncCase
{
    const char* m_szName;
    int32_t m_iGame;
    int32_t m_iType;
    std::function<void(CNetObject*)> m_Setup;
    size_t m_Length;
};

const auto NOTHING = [](CNetObject*) {};

const tSyncCase SYNC_CASES[] = {
    {"entity", 3, ELEMENT_ENTITY, NOTHING, 64},
    {"building", 3, ELEMENT_BUILDING, NOTHING, 64},
    {"object", 3, ELEMENT_OBJECT, NOTHING, 88},
    {"vehicle without damage", 3, ELEMENT_VEHICLE, NOTHING, 115},
    {"vehicle with car damage", 3, ELEMENT_VEHICLE,
        [](CNetObject* p) {
            auto& damage = static_cast<CServerVehicle*>(p)->m_Damage;
            damage.m_ucKind = tVehicleDamage::CAR;
            damage.m_rgucDoors[5] = 3;
            damage.m_rgucPanels[6] = 2;
            damage.m_rgucWheels[3] = 1;
        },
        119},
    {"vehicle with bike damage", 3, ELEMENT_VEHICLE,
        [](CNetObject* p) {
            auto& damage = static_cast<CServerVehicle*>(p)->m_Damage;
            damage.m_ucKind = tVehicleDamage::BIKE;
            damage.m_rgucWheels[1] = 3;
        },
        115},
    {"vehicle with the extra pair", 3, ELEMENT_VEHICLE,
        [](CNetObject* p) { static_cast<CServerVehicle*>(p)->m_ucExtraPairFlag = 1; }, 123},
    {"vehicle of GTA IV", 5, ELEMENT_VEHICLE, NOTHING, 108},
    {"train on the rails", 3, ELEMENT_TRAIN, NOTHING, 9},
    {"derailed train", 3, ELEMENT_TRAIN, [](CNetObject* p) { static_cast<CServerTrain*>(p)->m_bDerailed = true; }, 89},
    {"ped", 3, ELEMENT_PED, NOTHING, 71},
    {"ped with a sync block", 3, ELEMENT_PED,
        [](CNetObject* p) { static_cast<CServerPed*>(p)->m_PedSyncBlock.assign(5, 0xAB); }, 78},
    {"ped of GTA IV episodes", 6, ELEMENT_PED, NOTHING, 62},
    {"ped of GTA IV with a game block", 5, ELEMENT_PED,
        [](CNetObject* p) { static_cast<CServerPed*>(p)->m_GameSyncBlock.assign(3, 0x11); }, 65},
    {"player", 3, ELEMENT_PLAYER, NOTHING, 128},
    {"player of GTA IV", 5, ELEMENT_PLAYER, NOTHING, 62},
    {"blip", 3, ELEMENT_BLIP, NOTHING, 12},
    {"pickup", 3, ELEMENT_PICKUP, NOTHING, 0},
    {"marker", 3, ELEMENT_MARKER, NOTHING, 0},
};

std::vector<uint8_t> Bytes(Packet& packet)
{
    return std::vector<uint8_t>(packet.GetData(), packet.GetData() + packet.GetLength());
}

} // namespace

TEST_F(GameElementsTest, SyncDataHasEachKindsLengthPerGameAndReadsBackTheSame)
{
    for (const tSyncCase& c : SYNC_CASES)
    {
        UseGame(c.m_iGame);
        CNetObject* pElement = Make<CNetObject>(c.m_iType, false);
        c.m_Setup(pElement);
        Packet written;
        ASSERT_TRUE(pElement->WriteSyncPacket(&written)) << c.m_szName;
        EXPECT_EQ(written.GetLength(), static_cast<int64_t>(c.m_Length)) << c.m_szName;

        CNetObject* pCopy = Make<CNetObject>(c.m_iType, false);
        written.Seek(0, SEEK_SET);
        ASSERT_TRUE(pCopy->ReadSyncPacket(&written)) << c.m_szName;
        Packet again;
        ASSERT_TRUE(pCopy->WriteSyncPacket(&again)) << c.m_szName;
        EXPECT_EQ(Bytes(again), Bytes(written)) << c.m_szName;
    }
}

TEST_F(GameElementsTest, AnEmptyGameBlockEndsIVPedSyncWithTwoZeroBytes)
{
    UseGame(5);
    Packet written;
    ASSERT_TRUE(Make<CServerPed>(ELEMENT_PED, false)->WriteSyncPacket(&written));
    std::vector<uint8_t> bytes = Bytes(written);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[bytes.size() - 2], 0);
    EXPECT_EQ(bytes[bytes.size() - 1], 0);
}

TEST_F(GameElementsTest, HeadingsAndRotationsKeepThePosition)
{
    CServerEntity* pEntity = Make<CServerEntity>(ELEMENT_OBJECT, false);
    EXPECT_EQ(pEntity->m_iModelIndex, -1);
    EXPECT_FLOAT_EQ(pEntity->GetHeading(), 0.0f);
    pEntity->SetPosition({1, 2, 3});
    for (float fHeading : {0.5f, -2.0f, 3.14159f, -3.0f})
    {
        pEntity->SetHeading(fHeading);
        EXPECT_NEAR(pEntity->GetHeading(), fHeading, 1e-5f);
    }
    for (tVector3D angles : {tVector3D{0.3f, -0.2f, 1.0f}, tVector3D{-1.0f, 0.5f, -2.5f}, tVector3D{0, 0, 2.0f}})
    {
        tVector3D back;
        pEntity->SetRotation(angles);
        pEntity->GetRotation(back);
        EXPECT_NEAR(back.x, angles.x, 1e-4f);
        EXPECT_NEAR(back.y, angles.y, 1e-4f);
        EXPECT_NEAR(back.z, angles.z, 1e-4f);
    }
    tVector3D position;
    pEntity->GetPosition(position);
    EXPECT_EQ(position.x, 1.0f);
    EXPECT_EQ(position.z, 3.0f);
}

TEST_F(GameElementsTest, APedEnteringHasNoSeatAndAnOccupantThatMovedOnIsGone)
{
    auto* pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
    auto* pPed = Make<CServerPed>(ELEMENT_PED);
    pPed->SetVehicleEnteringState(pVehicle, 2, VEHICLE_STATE_ENTERING);
    EXPECT_EQ(pPed->GetSeat(), -1);
    EXPECT_EQ(pPed->GetVehicle(), nullptr);
    pPed->SetVehicleEnteringState(pVehicle, 2, VEHICLE_STATE_IN);
    EXPECT_EQ(pPed->GetSeat(), 2);
    EXPECT_EQ(pPed->GetVehicle(), pVehicle);
    pVehicle->SetOccupant(2, pPed);
    EXPECT_EQ(pVehicle->GetOccupant(2), pPed);
    EXPECT_EQ(pVehicle->GetOccupant(9), nullptr);
    pPed->m_ucSeat = 3;
    EXPECT_EQ(pVehicle->GetOccupant(2), nullptr);
}

TEST_F(GameElementsTest, ARemovedVehicleEjectsItsPlayerAndTakesAClientsPedWithIt)
{
    auto* pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
    auto* pPlayer = Make<CServerPlayer>(ELEMENT_PLAYER);
    auto* pPassenger = Make<CServerPed>(ELEMENT_PED);
    pPlayer->SetVehicleEnteringState(pVehicle, 0, VEHICLE_STATE_IN);
    pPassenger->SetVehicleEnteringState(pVehicle, 1, VEHICLE_STATE_IN);
    int32_t passengerId = pPassenger->GetId();
    ASSERT_TRUE(Manager().DestroyObject(pVehicle, true, false));
    EXPECT_EQ(pPlayer->m_iVehicleId, -1);
    EXPECT_EQ(pPlayer->m_iVehicleState, VEHICLE_STATE_NONE);
    EXPECT_FALSE(Manager().DoesIdExist(passengerId));
    EXPECT_TRUE(Manager().DoesIdExist(pPlayer->GetId()));
}

TEST_F(GameElementsTest, ChangePacketsGoOnlyToClientsThatHaveTheElement)
{
    auto* pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
    pVehicle->SetEngine(true);
    EXPECT_TRUE(SentToAlpha(PACKET_VEHICLE_ENGINE).empty());
    pVehicle->SetMachineState(m_pAlpha->m_iIndex, MACHINE_CREATED, true);
    pVehicle->SetEngine(false);
    pVehicle->SetEngine(false);
    EXPECT_EQ(SentToAlpha(PACKET_VEHICLE_ENGINE).size(), 1u);
    pVehicle->Fix();
    pVehicle->Fix();
    EXPECT_EQ(SentToAlpha(PACKET_VEHICLE_FIX).size(), 2u);
}

TEST_F(GameElementsTest, OnlyAVehicleCarriesAPedOrGivesItsDriverTheSyncing)
{
    // Two peds naming each other as their vehicle: the existence check does not go round.
    auto* pFirst = Make<CServerPed>(ELEMENT_PED);
    auto* pSecond = Make<CServerPed>(ELEMENT_PED);
    pFirst->m_iVehicleId = pSecond->GetId();
    pSecond->m_iVehicleId = pFirst->GetId();
    EXPECT_TRUE(pFirst->CanExistForMachine(m_pAlpha));

    // A player claiming to drive another player does not take over its syncing.
    auto* pVictim = Make<CServerPlayer>(ELEMENT_PLAYER);
    pVictim->SetSyncer(m_pAlpha, true);
    auto* pThief = Make<CServerPlayer>(ELEMENT_PLAYER);
    pThief->m_iVehicleId = pVictim->GetId();
    pThief->m_ucSeat = 0;
    pThief->m_iVehicleState = VEHICLE_STATE_IN;
    Packet sync;
    ASSERT_TRUE(pThief->WriteSyncPacket(&sync));
    sync.Seek(0, SEEK_SET);
    ASSERT_TRUE(pThief->ReadSyncPacket(&sync));
    EXPECT_EQ(pVictim->GetSyncer(), m_pAlpha);

    // A real driver does.
    auto* pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
    pThief->m_iVehicleId = pVehicle->GetId();
    pThief->SetSyncer(m_pAlpha, true);
    Packet driving;
    ASSERT_TRUE(pThief->WriteSyncPacket(&driving));
    driving.Seek(0, SEEK_SET);
    ASSERT_TRUE(pThief->ReadSyncPacket(&driving));
    EXPECT_EQ(pVehicle->GetSyncer(), m_pAlpha);
    EXPECT_EQ(pVehicle->GetOccupant(0), pThief);
}
