// Two real test clients against the server on a loopback transport: elements appear on the
// near client only, follow the players in and out at the exact distances, obey dimensions and
// stream events, go away everywhere when destroyed, carry their data to the clients that have
// them, and relay the syncer's synchronisation (and only the syncer's) to the other client.
#include <gtest/gtest.h>

#include <cstring>

#include "LiveServer.h"
#include "Engine/ArgumentKinds.h"
#include "Scripting/EventHandlers.h"
#include "ServerResourceMgr.h"

using namespace Corvane3D;
using namespace std::chrono_literals;

namespace {

class CPreventStreamOut : public CEventHandler
{
public:
    void Execute(CEvent* pEvent, const char*, CArgumentArray*) override
    {
        static_cast<CCancellableEvent*>(pEvent)->PreventDefault();
    }
};

tVector3D SyncPosition(const tModelElement& element)
{
    tVector3D position;
    if (element.m_Sync.size() >= 12)
    {
        std::memcpy(&position.x, element.m_Sync.data(), 4);
        std::memcpy(&position.y, element.m_Sync.data() + 4, 4);
        std::memcpy(&position.z, element.m_Sync.data() + 8, 4);
    }
    return position;
}

class ElementStreamingEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Server.IsStarted());
        m_pNear = m_Server.Join("Near");
        m_pFar = m_Server.Join("Far");
        ASSERT_TRUE(m_pNear && m_pFar);
        m_pNearPlayer = m_Server.SpawnPlayer(*m_pNear, {0, 0, 0});
        m_pFarPlayer = m_Server.SpawnPlayer(*m_pFar, {1000, 0, 0});
        ASSERT_TRUE(m_pNearPlayer && m_pFarPlayer);
        // Each client gets its own player, and is told which one it is.
        ASSERT_TRUE(Run([&] {
            return m_pNear->m_Elements.m_iPlayerId == m_pNearPlayer->GetId()
                && m_pFar->m_Elements.m_iPlayerId == m_pFarPlayer->GetId();
        }));
    }
    void TearDown() override
    {
        m_pNear.reset();
        m_pFar.reset();
    }

    bool Run(const std::function<bool()>& condition) { return m_Server.RunUntil(Clients(), condition); }
    void Settle() { m_Server.RunFor(Clients(), 150ms); }
    std::vector<CTestClient*> Clients() { return {m_pNear.get(), m_pFar.get()}; }

    // The far client moves its player by uploading its sync.
    void MoveFar(float x)
    {
        m_pFar->SendSync({{m_pFarPlayer->GetId(), TestElementSync({x, 0, 0})}});
        ASSERT_TRUE(Run([&] { return m_pFarPlayer->m_Position.x == x; })) << x;
    }

    CLiveServer m_Server;
    std::unique_ptr<CTestClient> m_pNear;
    std::unique_ptr<CTestClient> m_pFar;
    CTestElement* m_pNearPlayer = nullptr;
    CTestElement* m_pFarPlayer = nullptr;
};

TEST_F(ElementStreamingEndToEnd, ElementsFollowThePlayersInAndOutAtTheExactDistances)
{
    CTestElement* pElement = m_Server.AddElement({10, 0, 0});
    int32_t id = pElement->GetId();
    ASSERT_TRUE(Run([&] { return m_pNear->m_Elements.Has(id); }));
    Settle();
    EXPECT_FALSE(m_pFar->m_Elements.Has(id));
    EXPECT_FALSE(m_pFar->m_Elements.Has(m_pNearPlayer->GetId()));

    // In: strictly closer than 100. Out: strictly farther than 150.
    MoveFar(110.0f);
    Settle();
    EXPECT_FALSE(m_pFar->m_Elements.Has(id));
    MoveFar(109.9f);
    ASSERT_TRUE(Run([&] { return m_pFar->m_Elements.Has(id); }));
    MoveFar(160.0f);
    Settle();
    EXPECT_TRUE(m_pFar->m_Elements.Has(id));
    MoveFar(160.1f);
    ASSERT_TRUE(Run([&] { return !m_pFar->m_Elements.Has(id); }));
    EXPECT_TRUE(m_pNear->m_Elements.Has(id));
}

TEST_F(ElementStreamingEndToEnd, APreventedStreamOutKeepsTheElement)
{
    CTestElement* pElement = m_Server.AddElement({1000, 0, 0});
    int32_t id = pElement->GetId();
    ASSERT_TRUE(Run([&] { return m_pFar->m_Elements.Has(id); }));
    m_Server.GetResourceManager()->GetEventHandlers()->GetEventType("OnElementStreamOut")->AddHandler(
        new CPreventStreamOut());
    MoveFar(5000.0f);
    Settle();
    EXPECT_TRUE(m_pFar->m_Elements.Has(id));
}

TEST_F(ElementStreamingEndToEnd, ATransientElementLeavingItsLastClientIsDestroyedEverywhere)
{
    CTestElement* pElement = m_Server.AddElement({1000, 0, 0});
    pElement->SetFlag(NETOBJECT_TRANSIENT, true);
    int32_t id = pElement->GetId();
    ASSERT_TRUE(Run([&] { return m_pFar->m_Elements.Has(id); }));
    MoveFar(5000.0f);
    auto deleted = [id](CTestClient& client) {
        const std::vector<int32_t>& ids = client.m_Elements.m_Deleted;
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    ASSERT_TRUE(Run([&] { return deleted(*m_pNear) && deleted(*m_pFar); }));
    EXPECT_EQ(m_Server.Elements().FromId(id), nullptr);
}

TEST_F(ElementStreamingEndToEnd, DestructionReachesEveryClient)
{
    CTestElement* pElement = m_Server.AddElement({10, 0, 0});
    pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, false);
    int32_t id = pElement->GetId();
    ASSERT_TRUE(Run([&] { return m_pNear->m_Elements.Has(id) && m_pFar->m_Elements.Has(id); }));
    m_Server.Elements().DestroyObject(pElement, true, false);
    ASSERT_TRUE(Run([&] { return !m_pNear->m_Elements.Has(id) && !m_pFar->m_Elements.Has(id); }));
}

TEST_F(ElementStreamingEndToEnd, DataReachesTheClientsThatHaveTheElementAndDimensionsHideIt)
{
    CTestElement* pElement = m_Server.AddElement({10, 0, 0});
    int32_t id = pElement->GetId();
    ASSERT_TRUE(Run([&] { return m_pNear->m_Elements.Has(id); }));
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(new CArgumentInteger(42));
    pElement->SetData("score", pValue.Get(), true);
    ASSERT_TRUE(Run([&] { return m_pNear->m_Elements.Find(id)->m_Data.count("score") == 1; }));

    // A later client gets the data with the element itself.
    MoveFar(20.0f);
    ASSERT_TRUE(Run([&] { return m_pFar->m_Elements.Has(id); }));
    EXPECT_EQ(m_pFar->m_Elements.Find(id)->m_Data.count("score"), 1u);

    pElement->SetDimension(1);
    ASSERT_TRUE(Run([&] { return !m_pNear->m_Elements.Has(id) && !m_pFar->m_Elements.Has(id); }));
    pElement->SetDimension(0);
    ASSERT_TRUE(Run([&] { return m_pNear->m_Elements.Has(id) && m_pFar->m_Elements.Has(id); }));
}

TEST_F(ElementStreamingEndToEnd, OnlyTheSyncersSynchronisationReachesTheOtherClient)
{
    MoveFar(20.0f);
    CTestElement* pElement = m_Server.AddElement({10, 0, 0});
    int32_t id = pElement->GetId();
    ASSERT_TRUE(Run([&] { return m_pNear->m_Elements.Has(id) && m_pFar->m_Elements.Has(id); }));
    CNetMachine* pSyncer = pElement->GetSyncer();
    ASSERT_NE(pSyncer, nullptr);
    CTestClient& syncer = pSyncer->m_iIndex == m_pNear->GetIndex() ? *m_pNear : *m_pFar;
    CTestClient& other = &syncer == m_pNear.get() ? *m_pFar : *m_pNear;

    other.SendSync({{id, TestElementSync({66, 0, 0})}});
    syncer.SendSync({{id, TestElementSync({33, 0, 0})}});
    ASSERT_TRUE(Run([&] { return other.m_Elements.Find(id)->m_uiSyncCount > 0; }));
    EXPECT_EQ(SyncPosition(*other.m_Elements.Find(id)).x, 33.0f);
    Settle();
    EXPECT_EQ(pElement->m_Position.x, 33.0f);
    EXPECT_EQ(syncer.m_Elements.Find(id)->m_uiSyncCount, 0u);

    // The other client may ask to take over an element whose syncer is not forced...
    other.SendSyncerRequest(id);
    ASSERT_TRUE(Run([&] { return pElement->GetSyncer() && pElement->GetSyncer()->m_iIndex == other.GetIndex(); }));
    // ...but never a player synced by its own client.
    other.SendSyncerRequest(m_pFarPlayer->GetId());
    m_pNear->SendSyncerRequest(m_pFarPlayer->GetId());
    Settle();
    EXPECT_EQ(m_pFarPlayer->GetSyncer()->m_iIndex, m_pFar->GetIndex());
}

TEST_F(ElementStreamingEndToEnd, ALeavingClientsElementsFindANewSyncerAndItsPlayerGoes)
{
    MoveFar(20.0f);
    CTestElement* pElement = m_Server.AddElement({10, 0, 0});
    int32_t id = pElement->GetId();
    ASSERT_TRUE(Run([&] { return m_pNear->m_Elements.Has(id) && m_pFar->m_Elements.Has(id); }));
    int32_t nearPlayer = m_pNearPlayer->GetId();
    ASSERT_EQ(pElement->GetSyncer()->m_iIndex, m_pNear->GetIndex());
    // The far client learnt the near client's player id with the client record change.
    EXPECT_EQ(m_pFar->m_Clients[m_pNear->GetIndex()].m_iPlayerId, nearPlayer);

    m_pNear->SendQuit();
    ASSERT_TRUE(Run([&] { return !m_pFar->m_Elements.Has(nearPlayer); }));
    ASSERT_TRUE(Run([&] { return pElement->GetSyncer() && pElement->GetSyncer()->m_iIndex == m_pFar->GetIndex(); }));
    EXPECT_EQ(m_Server.Elements().FromId(nearPlayer), nullptr);
}

} // namespace
