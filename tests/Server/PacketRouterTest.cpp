// The packet router: who may send what, the hook that sees every packet first, unknown ids.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PacketRouter.h"
#include "Engine/MemoryStream.h"
#include "Multiplayer/NetMachine.h"

using namespace Corvane3D;

namespace {

class PacketRouterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pAdmitted = Strong<CNetMachine>::Adopt(new CNetMachine());
        m_pJoined = Strong<CNetMachine>::Adopt(new CNetMachine());
        m_pJoined->m_bJoined = true;
        for (ePacketGate gate : {GATE_CONNECTING, GATE_ADMITTED, GATE_JOINED})
        {
            ASSERT_TRUE(m_Router.Register(10 + gate, gate,
                [this](const tRoutedPacket& packet) { m_Handled.push_back(packet.m_uiId); }));
        }
    }

    // The ids that reached their handlers.
    std::vector<uint32_t> RouteFrom(CNetMachine* pClient, const tConnection& connection = tConnection{1, 1})
    {
        m_Handled.clear();
        for (uint32_t id : {10u, 11u, 12u, 13u, 99999u})
            m_Router.Route(connection, pClient, id, nullptr);
        return m_Handled;
    }

    CPacketRouter m_Router;
    Strong<CNetMachine> m_pAdmitted;
    Strong<CNetMachine> m_pJoined;
    std::vector<uint32_t> m_Handled;
};

TEST_F(PacketRouterTest, GatesDecideWhoMaySendWhat)
{
    struct tCase
    {
        const char* m_szSender;
        CNetMachine* m_pClient;
        std::vector<uint32_t> m_Expected;
    };
    const tCase cases[] = {
        {"a connection without a client", nullptr, {10}},
        {"an admitted client", m_pAdmitted.Get(), {11}},
        {"a joined client", m_pJoined.Get(), {11, 12}},
    };
    for (const tCase& test : cases)
        EXPECT_EQ(RouteFrom(test.m_pClient), test.m_Expected) << test.m_szSender;
}

TEST_F(PacketRouterTest, ConnectionsBeingClosedAreNotHeard)
{
    m_Router.SetClosingTest([](const tConnection& connection) { return connection.m_uiSlot == 7; });
    EXPECT_TRUE(RouteFrom(m_pJoined.Get(), tConnection{7, 1}).empty());
    EXPECT_EQ(RouteFrom(m_pJoined.Get(), tConnection{8, 1}), (std::vector<uint32_t>{11, 12}));
}

// The hook sees every packet, known or not, before any gate, and may drop it.
TEST_F(PacketRouterTest, HookSeesEveryPacketFirstAndMayDropIt)
{
    std::vector<std::pair<uint32_t, CNetMachine*>> seen;
    m_Router.SetClosingTest([](const tConnection&) { return true; });
    m_Router.SetPreGateHook([&](uint32_t id, CNetMachine* pClient) {
        seen.emplace_back(id, pClient);
        return id == 11;
    });
    RouteFrom(nullptr);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[4].first, 99999u);
    EXPECT_EQ(seen[0].second, nullptr);

    m_Router.SetClosingTest(nullptr);
    EXPECT_EQ(RouteFrom(m_pJoined.Get()), (std::vector<uint32_t>{12}));
}

TEST_F(PacketRouterTest, OneHandlerPerIdUntilUnregistered)
{
    auto handler = [](const tRoutedPacket&) {};
    EXPECT_FALSE(m_Router.Register(11, GATE_JOINED, handler));
    EXPECT_FALSE(m_Router.Register(1u << 20, GATE_ADMITTED, handler)); // nobody's id
    m_Router.Unregister(11);
    EXPECT_FALSE(m_Router.IsRegistered(11));
    EXPECT_TRUE(m_Router.Register(11, GATE_JOINED, handler));
    EXPECT_EQ(RouteFrom(m_pAdmitted.Get()), std::vector<uint32_t>{});
}

// A handler that makes its client leave still has a live client until it returns.
TEST_F(PacketRouterTest, ClientOutlivesTheHandlerThatDropsIt)
{
    CNetMachine* pClient = new CNetMachine();
    Strong<CNetMachine> pOwner = Strong<CNetMachine>::Adopt(pClient);
    std::snprintf(pClient->m_szName, sizeof(pClient->m_szName), "Alice");
    std::string name;
    m_Router.Unregister(11);
    m_Router.Register(11, GATE_ADMITTED, [&](const tRoutedPacket& packet) {
        pOwner.Reset();
        name = packet.m_pClient->m_szName; // still alive: the router holds it
    });
    m_Router.Route(tConnection{1, 1}, pClient, 11, nullptr);
    EXPECT_EQ(name, "Alice");
}

} // namespace
