// The world's packets: what a joining client gets, what a frame sends after changes, who gets
// it, and the settings that switch the clock and the weather off.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FakeNetSystem.h"
#include "ServerSettings.h"
#include "World.h"
#include "Multiplayer/NetMachine.h"

using namespace Corvane3D;

namespace {

constexpr int32_t GTA_III = 1;
constexpr int32_t GTA_VC = 2;

struct tSeen
{
    uint32_t m_uiPeer;
    uint32_t m_uiId;
    std::vector<uint8_t> m_Payload;
    bool operator==(const tSeen&) const = default;
};

class WorldTest : public ::testing::Test
{
protected:
    WorldTest()
    {
        m_Settings.m_iGame = GTA_III;
        m_Settings.m_iMaxPlayers = 4;
        AddClient(0, GTA_III);
        AddClient(1, GTA_VC); // another game's client is never sent the world
        AddClient(2, GTA_III);
        AddClient(5, GTA_III); // above the player limit
    }

    void AddClient(int32_t slot, int32_t game)
    {
        Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(new CNetMachine());
        pClient->m_iIndex = slot;
        pClient->m_iGame = game;
        pClient->m_pNetSystem = &m_Net;
        pClient->m_Connection = CFakeNetSystem::MakeConnection(static_cast<uint32_t>(slot));
        m_Machines.Set(slot, pClient.Get());
    }

    // What was sent since the last call, as peer, id and payload.
    std::vector<tSeen> TakeSent()
    {
        std::vector<tSeen> seen;
        for (const auto& sent : m_Net.m_Sent)
            seen.push_back({sent.m_Connection.m_uiSlot, sent.m_uiId, std::vector<uint8_t>(sent.m_Bytes.begin() + 8, sent.m_Bytes.end())});
        m_Net.m_Sent.clear();
        return seen;
    }

    static std::vector<uint8_t> U64(uint64_t value)
    {
        std::vector<uint8_t> bytes(8);
        std::memcpy(bytes.data(), &value, 8);
        return bytes;
    }

    CFakeNetSystem m_Net;
    CNetMachines m_Machines;
    tServerSettings m_Settings;
    CWorld m_World{m_Machines, m_Settings, 1000};
};

TEST_F(WorldTest, JoiningClientGetsTheWorldInOrder)
{
    m_World.GetClock().SetHour(13);
    m_World.GetClock().SetMinute(7);
    m_World.GetClock().SetSecond(30);
    m_World.SetWeather(4, false);
    m_World.Process(0.0, 1250);
    TakeSent();

    m_World.SendJoinState(m_Machines.Get(0));
    std::vector<tSeen> expected = {
        {0, 130, {0xE8, 0x03, 0, 0}},
        {0, 103, {13, 7, 0xF4, 0x01}},
        {0, 104, {1, 4}}, // forced on join whatever the stored flag
        {0, 109, U64(250)},
        {0, 110, U64(1)},
    };
    EXPECT_EQ(TakeSent(), expected);
}

TEST_F(WorldTest, SwitchedOffClockAndWeatherAreNeverSent)
{
    m_World.SetSynchronisation(false, false);
    m_World.SendJoinState(m_Machines.Get(0));
    m_World.SetWeather(3, true);
    m_World.MarkClockChanged();
    m_World.Process(10.5, 1000);
    for (const tSeen& seen : TakeSent())
        EXPECT_TRUE(seen.m_uiId != 103 && seen.m_uiId != 104) << seen.m_uiId;
}

TEST_F(WorldTest, ChangesGoToTheGameClientsAtTheEndOfTheFrame)
{
    struct tChange
    {
        const char* m_szName;
        void (*m_Change)(CWorld&);
        uint32_t m_uiId;
        std::vector<uint8_t> m_Payload;
    };
    const tChange changes[] = {
        {"weather", [](CWorld& w) { w.SetWeather(3, false); }, 104, {0, 3}},
        {"forced weather", [](CWorld& w) { w.SetWeather(3, true); }, 104, {1, 3}},
        {"clock", [](CWorld& w) { w.GetClock().SetMinute(125); w.MarkClockChanged(); }, 103, {2, 5, 0, 0}},
        {"minute duration, at once", [](CWorld& w) { w.SetMinuteDuration(0.25); }, 130, {0xFA, 0, 0, 0}},
        {"bridge off, at once", [](CWorld& w) { w.SetSSVBridgeEnabled(false); }, 110, U64(0)},
        {"bridge on with the timer at 0", [](CWorld& w) { w.SetSSVBridgeEnabled(true); }, 110, U64(1)},
    };
    for (const tChange& change : changes)
    {
        SCOPED_TRACE(change.m_szName);
        CWorld world(m_Machines, m_Settings, 1000);
        change.m_Change(world);
        world.Process(0.0, 1000);
        std::vector<tSeen> expected = {{0, change.m_uiId, change.m_Payload}, {2, change.m_uiId, change.m_Payload}};
        EXPECT_EQ(TakeSent(), expected);
    }
}

TEST_F(WorldTest, ClockWeatherAndTimerAreSentAgainAfterTenSeconds)
{
    m_World.Process(10.0, 1000);
    EXPECT_TRUE(TakeSent().empty());
    // The tick counter wraps between these frames; the timer still grows by the difference.
    CWorld world(m_Machines, m_Settings, 0xFFFFFF00u);
    world.Process(10.001, 0x100);
    std::vector<uint32_t> ids;
    for (const tSeen& seen : TakeSent())
        ids.push_back(seen.m_uiId);
    EXPECT_EQ(ids, (std::vector<uint32_t>{109, 109, 103, 103, 104, 104}));
    EXPECT_EQ(world.GetTimer(), 0x200u);
}

TEST_F(WorldTest, BridgeGoesOnlyToGTAIIIClients)
{
    m_Settings.m_iGame = GTA_VC;
    m_World.SetSSVBridgeEnabled(true);
    m_World.SendJoinState(m_Machines.Get(1));
    for (const tSeen& seen : TakeSent())
        EXPECT_NE(seen.m_uiId, 110u);
}

} // namespace
