// The element manager with a test element type: ids, indexes, streaming by dimension,
// existence and distance (with the exact edges), stream events, syncers, synchronisation,
// change packets and destruction.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/MemoryStream.h"
#include "Engine/NativeState.h"
#include "Engine/UnlimitedStream.h"
#include "Engine/Scripting.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Scripting/EventHandlers.h"
#include "FakeNetSystem.h"
#include "TestElement.h"

using namespace Corvane3D;

namespace {

// A native handler that prevents the default of the event it is added to.
class CPreventingHandler : public CEventHandler
{
public:
    void Execute(CEvent* pEvent, const char*, CArgumentArray*) override
    {
        ++m_iCalls;
        static_cast<CCancellableEvent*>(pEvent)->PreventDefault();
    }
    int32_t m_iCalls = 0;
};

class NetObjectMgrTest : public ::testing::Test
{
protected:
    NetObjectMgrTest() : m_Events(&m_Scripting)
    {
        m_pNet = new CFakeNetSystem();
        m_Network.SetNetSystem(m_pNet);
        m_pManager = std::make_unique<CNetObjectMgr>(true, &m_Events, &m_Network, &m_Machines);
        m_pManager->RegisterScriptInterface(&m_Scripting);
        Strong<CNetMachine> pConsole = Strong<CNetMachine>::Adopt(new CNetMachine());
        pConsole->m_iIndex = CNetMachines::CONSOLE_INDEX;
        pConsole->m_bConsole = true;
        pConsole->SetManager(m_pManager.get());
        m_Machines.Set(CNetMachines::CONSOLE_INDEX, pConsole.Get());
    }

    ~NetObjectMgrTest() override { m_pManager->Shutdown(); }

    // A joined client whose player element stands at the position (dimension 0).
    CNetMachine* AddClient(int32_t index, tVector3D position = {})
    {
        Strong<CNetMachine> pMachine = Strong<CNetMachine>::Adopt(new CNetMachine());
        pMachine->m_iIndex = index;
        pMachine->m_pNetSystem = m_pNet;
        pMachine->m_Connection = CFakeNetSystem::MakeConnection(static_cast<uint32_t>(index));
        pMachine->m_bJoined = true;
        pMachine->SetManager(m_pManager.get());
        std::snprintf(pMachine->m_szName, sizeof(pMachine->m_szName), "client%d", index);
        m_Machines.Set(index, pMachine.Get());
        CTestElement* pPlayer = AddElement(position);
        // Players are created elsewhere in these tests only when asked.
        pPlayer->SetFlag(NETOBJECT_NETWORKED, false);
        pMachine->SetPlayer(pPlayer);
        return pMachine.Get();
    }

    CTestElement* AddElement(tVector3D position = {})
    {
        Strong<CTestElement> pElement = Strong<CTestElement>::Adopt(new CTestElement(m_pManager.get(), position));
        EXPECT_TRUE(m_pManager->RegisterNetObject(pElement.Get()));
        return pElement.Get();
    }

    static CTestElement* PlayerOf(CNetMachine* pMachine) { return static_cast<CTestElement*>(pMachine->GetPlayer()); }

    // Packets with the id sent to the machine (or to everyone for null).
    std::vector<CFakeNetSystem::tSent> SentTo(uint32_t id, CNetMachine* pMachine) const
    {
        std::vector<CFakeNetSystem::tSent> result;
        tConnection connection = pMachine ? pMachine->m_Connection : tConnection();
        for (const CFakeNetSystem::tSent& sent : m_pNet->m_Sent)
        {
            if (sent.m_uiId == id && sent.m_Connection == connection)
                result.push_back(sent);
        }
        return result;
    }

    // The element ids listed by a create (12), delete (13) or sync (4) packet.
    static std::vector<int32_t> ListedIds(const CFakeNetSystem::tSent& sent)
    {
        std::vector<int32_t> ids;
        CMemoryStream stream(nullptr, const_cast<uint8_t*>(sent.m_Bytes.data()), sent.m_Bytes.size(),
            CMemoryStream::ACCESS_READ);
        stream.Seek(8, SEEK_SET);
        uint16_t count = 0;
        stream.ReadUInt16(count);
        for (uint16_t i = 0; i < count; ++i)
        {
            int32_t type = 0;
            int32_t id = -1;
            uint16_t length = 0;
            if (sent.m_uiId == PACKET_ELEMENTS_GONE)
            {
                stream.ReadInt32(id);
                ids.push_back(id);
                continue;
            }
            stream.ReadUInt16(length);
            int64_t end = stream.Tell() + length;
            stream.ReadInt32(type);
            stream.ReadInt32(id);
            ids.push_back(id);
            stream.Seek(end, SEEK_SET);
        }
        return ids;
    }

    void Stream(CNetMachine* pMachine)
    {
        m_pManager->CreateObjectsAsNeeded(pMachine, 0);
        m_pManager->DeleteFarAwayStuff(pMachine);
    }

    CScripting m_Scripting;
    CEventHandlers m_Events;
    CNetCompatibilityShim m_Network;
    CFakeNetSystem* m_pNet; // owned by m_Network
    CNetMachines m_Machines;
    std::unique_ptr<CNetObjectMgr> m_pManager;
};

TEST_F(NetObjectMgrTest, NewElementsHaveTheDefaultFlagsAndIdsFromZeroUpSkippingUsedOnes)
{
    Strong<CTestElement> pFresh = Strong<CTestElement>::Adopt(new CTestElement(m_pManager.get()));
    Strong<CNetObject> pPlain = Strong<CNetObject>::Adopt(new CNetObject(m_pManager.get(), 0));
    EXPECT_EQ(pPlain->GetFlags(), NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC | NETOBJECT_DEFAULT_EXISTANCE | NETOBJECT_NETWORKED);
    EXPECT_TRUE(pPlain->IsType(0));
    EXPECT_EQ(pPlain->GetId(), INVALID_NETWORK_ID);

    pFresh->SetId(1); // an id a client announced: kept, and skipped by the counter
    ASSERT_TRUE(m_pManager->RegisterNetObject(pFresh.Get()));
    EXPECT_TRUE(m_pManager->RegisterNetObject(pFresh.Get()));
    EXPECT_EQ(pFresh->GetId(), 1);
    EXPECT_EQ(AddElement()->GetId(), 0);
    EXPECT_EQ(AddElement()->GetId(), 2);
    EXPECT_EQ(m_pManager->FromId(2, CTestElement::TYPE)->GetId(), 2);
    EXPECT_EQ(m_pManager->FromId(2, 4), nullptr);
    EXPECT_EQ(m_pManager->FromId(-1), nullptr);
}

TEST_F(NetObjectMgrTest, TheTableRefusesTheElementAfterItsLastSlot)
{
    for (int32_t i = 0; i < CNetObjectMgr::MAX_OBJECTS; ++i)
        AddElement();
    Strong<CTestElement> pExtra = Strong<CTestElement>::Adopt(new CTestElement(m_pManager.get()));
    EXPECT_FALSE(m_pManager->RegisterNetObject(pExtra.Get()));
    m_pManager->DestroyObject(m_pManager->GetObjectInSlot(5), true, false);
    ASSERT_TRUE(m_pManager->RegisterNetObject(pExtra.Get()));
    EXPECT_EQ(pExtra->GetSlot(), 5);
}

// The operators' figures read these counts instead of walking the table.
TEST_F(NetObjectMgrTest, ClassCountsFollowElementsAsTheyComeAndGo)
{
    auto countOf = [this](const ReflectedClass* pClass) {
        for (const CNetObjectMgr::tClassCount& entry : m_pManager->GetClassCounts())
        {
            if (entry.m_pClass == pClass)
                return entry.m_iCount;
        }
        return -1;
    };
    ReflectedClass* pElement = m_pManager->m_pElementClass;
    ReflectedClass* pOther = m_pManager->m_pClientClass;
    CTestElement* pFirst = AddElement();
    AddElement();
    Strong<CTestElement> pRenamed = Strong<CTestElement>::Adopt(new CTestElement(m_pManager.get()));
    pRenamed->SetReflectedClass(pOther);
    ASSERT_TRUE(m_pManager->RegisterNetObject(pRenamed.Get()));
    EXPECT_EQ(countOf(pElement), 2);
    EXPECT_EQ(countOf(pOther), 1);

    // Counted as what it was registered as, whatever it became meanwhile.
    pRenamed->SetReflectedClass(pElement);
    m_pManager->DestroyObject(pRenamed.Get(), true, false);
    m_pManager->DestroyObject(pFirst, true, false);
    EXPECT_EQ(countOf(pElement), 1);
    EXPECT_EQ(countOf(pOther), 0);
    m_pManager->Shutdown();
    EXPECT_EQ(countOf(pElement), 0);
}

TEST_F(NetObjectMgrTest, StreamingFollowsTheDistancesExactlyAtTheirEdges)
{
    struct tCase
    {
        float m_fDistance;
        bool m_bCreated;
    };
    // Stream-in 100: strictly less. Stream-out 150: only strictly greater leaves.
    const tCase inCases[] = {{99.9f, true}, {100.0f, false}, {0.0f, true}};
    for (const tCase& c : inCases)
    {
        CNetMachine* pClient = AddClient(0);
        CTestElement* pElement = AddElement({c.m_fDistance, 0, 0});
        Stream(pClient);
        EXPECT_EQ(pElement->IsCreatedFor(pClient), c.m_bCreated) << c.m_fDistance;
        m_pManager->DestroyObject(pElement, true, false);
        pClient->DespawnPlayer();
        m_Machines.Remove(0);
    }
    const tCase outCases[] = {{150.0f, true}, {150.1f, false}};
    for (const tCase& c : outCases)
    {
        CNetMachine* pClient = AddClient(0);
        CTestElement* pElement = AddElement({50, 0, 0});
        Stream(pClient);
        ASSERT_TRUE(pElement->IsCreatedFor(pClient));
        PlayerOf(pClient)->m_Position = {50.0f - c.m_fDistance, 0, 0};
        Stream(pClient);
        EXPECT_EQ(pElement->IsCreatedFor(pClient), c.m_bCreated) << c.m_fDistance;
        m_pManager->DestroyObject(pElement, true, false);
        pClient->DespawnPlayer();
        m_Machines.Remove(0);
    }
}

TEST_F(NetObjectMgrTest, AnElementNearOneClientIsCreatedThereOnlyAndLeavesWhenTheClientGoesAway)
{
    CNetMachine* pNear = AddClient(0, {0, 0, 0});
    CNetMachine* pFar = AddClient(1, {1000, 0, 0});
    CTestElement* pElement = AddElement({10, 0, 0});
    Stream(pNear);
    Stream(pFar);
    ASSERT_EQ(SentTo(PACKET_CREATE, pNear).size(), 1u);
    EXPECT_EQ(ListedIds(SentTo(PACKET_CREATE, pNear)[0]), std::vector<int32_t>{pElement->GetId()});
    EXPECT_TRUE(SentTo(PACKET_CREATE, pFar).empty());
    EXPECT_EQ(pElement->GetSyncer(), pNear);

    PlayerOf(pNear)->m_Position = {500, 0, 0};
    Stream(pNear);
    ASSERT_EQ(SentTo(PACKET_ELEMENTS_GONE, pNear).size(), 1u);
    EXPECT_EQ(ListedIds(SentTo(PACKET_ELEMENTS_GONE, pNear)[0]), std::vector<int32_t>{pElement->GetId()});
    EXPECT_EQ(pElement->GetSyncer(), nullptr);
}

TEST_F(NetObjectMgrTest, ElementsWithoutDistanceStreamingOrPinnedIgnoreDistanceButNotTheDefaultStreamIn)
{
    CNetMachine* pClient = AddClient(0, {5000, 0, 0});
    CTestElement* pEverywhere = AddElement();
    pEverywhere->SetFlag(NETOBJECT_DISTANCE_STREAMING, false);
    CTestElement* pPinned = AddElement();
    pPinned->SetMachineState(0, MACHINE_PINNED, true);
    CTestElement* pZeroIn = AddElement({5000, 0, 0});
    pZeroIn->m_fStreamInDistance = 0.0f;
    Stream(pClient);
    EXPECT_TRUE(pEverywhere->IsCreatedFor(pClient));
    EXPECT_TRUE(pPinned->IsCreatedFor(pClient));
    EXPECT_FALSE(pZeroIn->IsCreatedFor(pClient));
}

TEST_F(NetObjectMgrTest, DimensionsAndExistenceHideElements)
{
    CNetMachine* pClient = AddClient(0);
    CTestElement* pOther = AddElement();
    pOther->SetDimension(3);
    CTestElement* pAll = AddElement();
    pAll->SetDimension(3);
    pAll->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
    CTestElement* pHidden = AddElement();
    pHidden->SetMachineState(0, MACHINE_EXISTS_FOR, false);
    CTestElement* pNobody = AddElement();
    pNobody->SetFlag(NETOBJECT_DEFAULT_EXISTANCE, false);
    Stream(pClient);
    EXPECT_FALSE(pOther->IsCreatedFor(pClient));
    EXPECT_TRUE(pAll->IsCreatedFor(pClient));
    EXPECT_FALSE(pHidden->IsCreatedFor(pClient));
    EXPECT_FALSE(pNobody->IsCreatedFor(pClient));

    // Moving the player into the dimension shows it; moving the element out hides it again.
    PlayerOf(pClient)->SetDimension(3);
    Stream(pClient);
    EXPECT_TRUE(pOther->IsCreatedFor(pClient));
    pOther->SetDimension(4);
    Stream(pClient);
    EXPECT_FALSE(pOther->IsCreatedFor(pClient));
}

TEST_F(NetObjectMgrTest, StreamEventsCanKeepAnElementAwayOrOnTheClient)
{
    CNetMachine* pClient = AddClient(0);
    CTestElement* pElement = AddElement({10, 0, 0});
    auto* pPreventIn = new CPreventingHandler();
    m_Events.GetEventType("OnElementStreamIn")->AddHandler(pPreventIn);
    Stream(pClient);
    EXPECT_FALSE(pElement->IsCreatedFor(pClient));
    EXPECT_GT(pPreventIn->m_iCalls, 0);
    m_Events.GetEventType("OnElementStreamIn")->RemoveAllHandlers();

    Stream(pClient);
    ASSERT_TRUE(pElement->IsCreatedFor(pClient));
    m_Events.GetEventType("OnElementStreamOut")->AddHandler(new CPreventingHandler());
    PlayerOf(pClient)->m_Position = {1000, 0, 0};
    Stream(pClient);
    EXPECT_TRUE(pElement->IsCreatedFor(pClient));
    EXPECT_TRUE(SentTo(PACKET_ELEMENTS_GONE, pClient).empty());
}

TEST_F(NetObjectMgrTest, ATransientElementStreamedOutOfItsLastClientIsDestroyedForEveryone)
{
    CNetMachine* pClient = AddClient(0);
    CTestElement* pElement = AddElement({10, 0, 0});
    pElement->SetFlag(NETOBJECT_TRANSIENT, true);
    Stream(pClient);
    int32_t id = pElement->GetId();
    Strong<CTestElement> pHold(pElement);
    PlayerOf(pClient)->m_Position = {1000, 0, 0};
    Stream(pClient);
    EXPECT_FALSE(pElement->HasFlag(NETOBJECT_REGISTERED));
    EXPECT_EQ(m_pManager->FromId(id), nullptr);
    ASSERT_EQ(SentTo(PACKET_ELEMENTS_GONE, nullptr).size(), 1u);
    EXPECT_EQ(ListedIds(SentTo(PACKET_ELEMENTS_GONE, nullptr)[0]), std::vector<int32_t>{id});
    // Not listed a second time in the client's own delete packet.
    EXPECT_TRUE(SentTo(PACKET_ELEMENTS_GONE, pClient).empty());
}

TEST_F(NetObjectMgrTest, DestroyingANetworkedElementCannotBePreventedALocalOneCan)
{
    auto* pHandler = new CPreventingHandler();
    m_Events.GetEventType("OnElementDestroy")->AddHandler(pHandler);
    CTestElement* pNetworked = AddElement();
    int32_t id = pNetworked->GetId();
    EXPECT_TRUE(m_pManager->DestroyObject(pNetworked, true, false));
    ASSERT_EQ(SentTo(PACKET_ELEMENTS_GONE, nullptr).size(), 1u);
    EXPECT_EQ(ListedIds(SentTo(PACKET_ELEMENTS_GONE, nullptr)[0]), std::vector<int32_t>{id});

    // A manager without a transport gives no ids.
    CNetObjectMgr local(true, nullptr, nullptr, nullptr);
    Strong<CTestElement> pLocal = Strong<CTestElement>::Adopt(new CTestElement(&local));
    ASSERT_TRUE(local.RegisterNetObject(pLocal.Get()));
    ASSERT_TRUE(pLocal->IsLocal());
    CScripting scripting;
    CEventHandlers events(&scripting);
    CNetObjectMgr withEvents(true, &events, nullptr, nullptr);
    events.GetEventType("OnElementDestroy")->AddHandler(new CPreventingHandler());
    Strong<CTestElement> pKept = Strong<CTestElement>::Adopt(new CTestElement(&withEvents));
    ASSERT_TRUE(withEvents.RegisterNetObject(pKept.Get()));
    EXPECT_FALSE(withEvents.DestroyObject(pKept.Get(), true, false));
    EXPECT_TRUE(pKept->HasFlag(NETOBJECT_REGISTERED));
    EXPECT_TRUE(withEvents.DestroyObject(pKept.Get(), true, true));
    EXPECT_FALSE(withEvents.DestroyObject(pKept.Get(), true, true));
}

TEST_F(NetObjectMgrTest, DestroyingAParentDestroysItsChildrenAndAParentHoldsEight)
{
    CTestElement* pParent = AddElement();
    std::vector<Strong<CTestElement>> children;
    for (int32_t i = 0; i < CNetObject::MAX_CHILDREN; ++i)
    {
        children.emplace_back(AddElement());
        ASSERT_TRUE(children.back()->SetParent(pParent));
    }
    CTestElement* pNinth = AddElement();
    EXPECT_FALSE(pNinth->SetParent(pParent));
    EXPECT_EQ(pNinth->GetParent(), nullptr);
    EXPECT_FALSE(pParent->SetParent(children[0].Get())); // no cycles

    m_pManager->DestroyObject(pParent, true, false);
    for (const Strong<CTestElement>& pChild : children)
    {
        EXPECT_FALSE(pChild->HasFlag(NETOBJECT_REGISTERED));
        EXPECT_EQ(pChild->GetParent(), nullptr);
    }
    EXPECT_EQ(SentTo(PACKET_ELEMENTS_GONE, nullptr).size(), 1u + CNetObject::MAX_CHILDREN);
}

TEST_F(NetObjectMgrTest, AForcedSyncerRefusesAutomaticChangesUntilReleased)
{
    CNetMachine* pFirst = AddClient(0);
    CNetMachine* pSecond = AddClient(1);
    CTestElement* pElement = AddElement();
    pElement->SetSyncer(pFirst, true);
    pElement->SetSyncer(pSecond);
    pElement->SetSyncerId(1);
    EXPECT_EQ(pElement->GetSyncer(), pFirst);
    pElement->SetSyncer(nullptr, false);
    EXPECT_FALSE(pElement->HasFlag(NETOBJECT_FORCED_SYNCER));
    pElement->SetSyncerId(1);
    EXPECT_EQ(pElement->GetSyncer(), pSecond);
    pElement->SetSyncerId(300);
    EXPECT_EQ(pElement->GetSyncer(), nullptr);
}

TEST_F(NetObjectMgrTest, TheSyncerSearchTakesTheLowestClientThatHasTheElement)
{
    AddClient(0);
    CNetMachine* pThree = AddClient(3);
    AddClient(7);
    CTestElement* pElement = AddElement();
    pElement->SetMachineState(3, MACHINE_CREATED, true);
    pElement->SetMachineState(7, MACHINE_CREATED, true);
    CTestElement* pNowhere = AddElement();
    CTestElement* pNoSearch = AddElement();
    pNoSearch->SetMachineState(7, MACHINE_CREATED, true);
    pNoSearch->SetFlag(NETOBJECT_FIND_SYNCER, false);
    m_pManager->FindSyncers();
    EXPECT_EQ(pElement->GetSyncer(), pThree);
    EXPECT_EQ(pNowhere->GetSyncer(), nullptr);
    EXPECT_EQ(pNoSearch->GetSyncer(), nullptr);
}

TEST_F(NetObjectMgrTest, SyncGoesToClientsWithPendingDataButNeverBackToTheSyncer)
{
    CNetMachine* pSyncer = AddClient(0);
    CNetMachine* pOther = AddClient(1);
    CTestElement* pElement = AddElement({10, 0, 0});
    Stream(pSyncer);
    Stream(pOther);
    ASSERT_EQ(pElement->GetSyncer(), pSyncer);
    m_pNet->m_Sent.clear();
    pElement->SetMachineStateExcept(pSyncer->m_iIndex, MACHINE_SYNC_PENDING);
    m_pManager->SendSync(pSyncer, PRIORITY_LOW, 0);
    m_pManager->SendSync(pOther, PRIORITY_LOW, 0);
    EXPECT_TRUE(SentTo(PACKET_SYNC, pSyncer).empty());
    ASSERT_EQ(SentTo(PACKET_SYNC, pOther).size(), 1u);
    EXPECT_EQ(ListedIds(SentTo(PACKET_SYNC, pOther)[0]), std::vector<int32_t>{pElement->GetId()});
    // Nothing pending any more: nothing sent.
    m_pManager->SendSync(pOther, PRIORITY_LOW, 0);
    EXPECT_EQ(SentTo(PACKET_SYNC, pOther).size(), 1u);
}

TEST_F(NetObjectMgrTest, ChangePacketsReachOnlyClientsThatHaveTheElement)
{
    CNetMachine* pNear = AddClient(0);
    CNetMachine* pFar = AddClient(1, {1000, 0, 0});
    CTestElement* pElement = AddElement();
    Stream(pNear);
    Stream(pFar);
    m_pNet->m_Sent.clear();
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(new CArgumentInteger(7));
    pElement->SetData("score", pValue.Get(), true);
    pElement->SetData("quiet", pValue.Get(), false);
    pElement->SetDimension(0);
    pElement->SetDimension(2);
    pElement->SetDimension(2);
    EXPECT_EQ(SentTo(PACKET_ELEMENT_DATA, pNear).size(), 1u);
    EXPECT_EQ(SentTo(PACKET_DIMENSION, pNear).size(), 1u);
    EXPECT_TRUE(SentTo(PACKET_ELEMENT_DATA, pFar).empty());
    EXPECT_TRUE(SentTo(PACKET_DIMENSION, pFar).empty());
    EXPECT_EQ(pElement->GetData().GetCount(), 2u);
}

TEST_F(NetObjectMgrTest, RenamingMovesTheNameIndexEntry)
{
    CTestElement* pElement = AddElement();
    pElement->SetName("alpha");
    EXPECT_EQ(m_pManager->FromName("alpha"), pElement);
    pElement->SetName("beta");
    EXPECT_EQ(m_pManager->FromName("alpha"), nullptr);
    EXPECT_EQ(m_pManager->FromName("beta"), pElement);
    m_pManager->DestroyObject(pElement, true, false);
    EXPECT_EQ(m_pManager->FromName("beta"), nullptr);
}

TEST_F(NetObjectMgrTest, TheCreatePayloadCarriesSyncerParentDimensionNameAndData)
{
    CNetMachine* pClient = AddClient(4);
    CTestElement* pParent = AddElement();
    CTestElement* pElement = AddElement();
    pElement->SetParent(pParent);
    pElement->SetDimension(0);
    pElement->SetName("box");
    pElement->SetSyncer(pClient, false);
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(new CArgumentInteger(5));
    pElement->SetData("hp", pValue.Get(), false);
    CUnlimitedStream payload;
    ASSERT_TRUE(pElement->WriteCreatePacket(&payload));
    const std::vector<uint8_t> expected{
        0x04, 0x00, 0x00, 0x00,                   // syncer: client 4
        static_cast<uint8_t>(pParent->GetId()), 0x00, 0x00, 0x00, // parent id
        0x00, 0x00, 0x00, 0x00,                   // dimension
        0x03, 'b', 'o', 'x',                      // name
        0x01, 0x00, 0x02, 'h', 'p', 0x04, 0x05, 0x00, 0x00, 0x00, // data block
    };
    EXPECT_EQ(std::vector<uint8_t>(payload.GetData(), payload.GetData() + payload.GetLength()), expected);

    // Read back by a fresh element: the name is indexed, the data stored without sending.
    Strong<CTestElement> pCopy = Strong<CTestElement>::Adopt(new CTestElement(m_pManager.get()));
    payload.Seek(0, SEEK_SET);
    ASSERT_TRUE(pCopy->ReadCreatePacket(&payload));
    EXPECT_EQ(pCopy->GetSyncerIndex(), 4);
    EXPECT_EQ(pCopy->GetParentId(), pParent->GetId());
    EXPECT_EQ(pCopy->GetName(), "box");
    EXPECT_NE(pCopy->GetData().Get("hp"), nullptr);
}

TEST_F(NetObjectMgrTest, ShutdownDestroysEveryElementWithADeletePacket)
{
    CNetMachine* pClient = AddClient(0);
    AddElement();
    AddElement();
    Stream(pClient);
    m_pNet->m_Sent.clear();
    m_pManager->Shutdown();
    EXPECT_EQ(SentTo(PACKET_ELEMENTS_GONE, nullptr).size(), 3u); // two elements and the player
    EXPECT_EQ(m_pManager->GetObjectCount(), 0);
    EXPECT_EQ(pClient->GetPlayer(), nullptr);
}

TEST_F(NetObjectMgrTest, APlayerIsAnnouncedWithItsIdOnceCreatedForItsClient)
{
    CNetMachine* pClient = AddClient(2);
    CTestElement* pPlayer = PlayerOf(pClient);
    EXPECT_EQ(pPlayer->GetName(), "client2");
    auto players = SentTo(PACKET_PLAYER, pClient);
    ASSERT_FALSE(players.empty());
    EXPECT_EQ(players.back().m_Bytes.size(), 12u);
    int32_t announced = 0;
    std::memcpy(&announced, players.back().m_Bytes.data() + 8, 4);
    EXPECT_EQ(announced, -1); // not created for it yet

    pPlayer->SetFlag(NETOBJECT_NETWORKED, true);
    Stream(pClient);
    players = SentTo(PACKET_PLAYER, pClient);
    std::memcpy(&announced, players.back().m_Bytes.data() + 8, 4);
    EXPECT_EQ(announced, pPlayer->GetId());

    pClient->DespawnPlayer();
    EXPECT_EQ(pClient->m_iPlayerId, -1);
    EXPECT_EQ(m_pManager->FromId(announced), nullptr);
}

} // namespace

namespace {

// The script interface, called the way a bridge calls it.
class ElementScriptingTest : public NetObjectMgrTest
{
protected:
    // The result of a global function (pThis null) or a method; null when it raised an error.
    Strong<CArgument> Call(const char* szName, CBaseObject* pThis, const std::vector<CArgument*>& arguments)
    {
        Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        for (CArgument* pArgument : arguments)
        {
            pArguments->Add(pArgument);
            pArgument->Release();
        }
        CNativeState state(&m_Scripting, pArguments.Get());
        state.SetThis(pThis);
        ReflectedFunction* pFunction = pThis ? pThis->GetReflectedClass()->GetFunction(szName)
                                             : m_Scripting.m_Global.GetFunction(szName);
        EXPECT_NE(pFunction, nullptr) << szName;
        m_LastError.clear();
        if (!pFunction || !pFunction->Call(&state, static_cast<int32_t>(arguments.size())))
        {
            m_LastError = GetLastErrorText();
            return nullptr;
        }
        CArgument* pResult = state.GetReturnArgument();
        return pResult ? Strong<CArgument>(pResult) : Strong<CArgument>::Adopt(new CArgument(ARGUMENT_UNDEFINED));
    }
    // A property of pThis: read, or written when pValue is given. Null on an error.
    Strong<CArgument> Property(CBaseObject* pThis, const char* szName, CArgument* pValue = nullptr)
    {
        Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        if (pValue)
        {
            pArguments->Add(pValue);
            pValue->Release();
        }
        CNativeState state(&m_Scripting, pArguments.Get());
        state.SetThis(pThis);
        ReflectedProperty* pProperty = pThis->GetReflectedClass()->GetProperty(szName);
        EXPECT_NE(pProperty, nullptr) << szName;
        m_LastError.clear();
        bool bOk = pProperty && (pValue ? !pProperty->IsReadOnly() && pProperty->Set(&state) : pProperty->Get(&state));
        if (!bOk)
        {
            m_LastError = GetLastErrorText();
            return nullptr;
        }
        CArgument* pResult = state.GetReturnArgument();
        return pResult ? Strong<CArgument>(pResult) : Strong<CArgument>::Adopt(new CArgument(ARGUMENT_UNDEFINED));
    }

    static CArgument* Int(int32_t value) { return new CArgumentInteger(value); }
    static CArgument* Bool(bool value) { return new CArgumentBoolean(value); }
    static CArgument* Object(CBaseObject* pObject) { return CArgument::Create(pObject); }

    std::string m_LastError;
};

TEST_F(ElementScriptingTest, ElementFunctionsFindElementsByTypeIdAndName)
{
    CTestElement* pFirst = AddElement();
    Strong<CNetObject> pPlain = Strong<CNetObject>::Adopt(new CNetObject(m_pManager.get(), 0));
    ASSERT_TRUE(m_pManager->RegisterNetObject(pPlain.Get()));
    pFirst->SetName("first");

    Strong<CArgument> pAll = Call("getElementsByType", nullptr, {Int(0)});
    ASSERT_TRUE(pAll && pAll->IsArray());
    EXPECT_EQ(static_cast<CArgumentArray*>(pAll.Get())->GetCount(), 2u);
    Strong<CArgument> pTyped = Call("getElementsByType", nullptr, {Int(CTestElement::TYPE)});
    ASSERT_EQ(static_cast<CArgumentArray*>(pTyped.Get())->GetCount(), 1u);
    EXPECT_EQ(static_cast<CArgumentArray*>(pTyped.Get())->Get(0)->ToObject(), pFirst);
    EXPECT_EQ(Call("getElementFromId", nullptr, {Int(pFirst->GetId())})->ToObject(), pFirst);
    EXPECT_TRUE(Call("getElementFromId", nullptr, {Int(77)})->IsNull());
    EXPECT_EQ(Call("getElementFromName", nullptr, {new CArgumentString("first")})->ToObject(), pFirst);
    EXPECT_FALSE(Call("destroyElement", nullptr, {Int(3)}));

    // A plain element has no position.
    EXPECT_FALSE(Property(pPlain.Get(), "position"));
    EXPECT_EQ(m_LastError, "Unable to get position");
    EXPECT_TRUE(Call("destroyElement", nullptr, {Object(pPlain.Get())})->ToBoolean());
    EXPECT_FALSE(Call("destroyElement", nullptr, {Object(pPlain.Get())})->ToBoolean());
}

TEST_F(ElementScriptingTest, ExistenceFlagsAndSyncersThroughTheElementClass)
{
    CNetMachine* pClient = AddClient(0);
    CTestElement* pElement = AddElement();
    Call("setExistsFor", pElement, {Object(pClient), Bool(false)});
    EXPECT_FALSE(Call("existsFor", pElement, {Object(pClient)})->ToBoolean());
    Call("clearExistsFor", pElement, {});
    EXPECT_TRUE(Call("existsFor", pElement, {Object(pClient)})->ToBoolean());

    Strong<CArgument> pFlags = Property(pElement, "netFlags");
    ASSERT_TRUE(pFlags && pFlags->IsObject());
    CBaseObject* pView = pFlags->ToObject();
    ASSERT_TRUE(Property(pView, "transient", Bool(true)));
    EXPECT_TRUE(pElement->HasFlag(NETOBJECT_TRANSIENT));
    EXPECT_FALSE(Property(pView, "registered", Bool(false)));
    EXPECT_TRUE(pElement->HasFlag(NETOBJECT_REGISTERED));

    Call("setSyncer", pElement, {Object(pClient), Bool(true)});
    EXPECT_EQ(pElement->GetSyncer(), pClient);
    ASSERT_TRUE(Property(pElement, "syncer", new CArgument(ARGUMENT_NIL)));
    EXPECT_EQ(pElement->GetSyncer(), pClient); // forced: the automatic form refuses
    Call("setSyncer", pElement, {new CArgument(ARGUMENT_NIL)});
    EXPECT_EQ(pElement->GetSyncer(), nullptr);
    ASSERT_TRUE(Property(pElement, "syncer", Int(0)));
    int32_t syncerId = -1;
    Property(pElement, "syncerId")->ToNumber(syncerId);
    EXPECT_EQ(syncerId, 0);
}

TEST_F(ElementScriptingTest, ClientFunctionsListJoinedClientsOnly)
{
    AddClient(0);
    CNetMachine* pWaiting = AddClient(2);
    pWaiting->m_bJoined = false;
    Strong<CArgument> pClients = Call("getClients", nullptr, {});
    ASSERT_EQ(static_cast<CArgumentArray*>(pClients.Get())->GetCount(), 1u);
    EXPECT_TRUE(Call("getClient", nullptr, {Int(255)})->IsNull());
    EXPECT_TRUE(Call("getClient", nullptr, {Int(2)})->IsNull());
    EXPECT_FALSE(Call("getClient", nullptr, {Int(256)}));
    EXPECT_EQ(m_LastError, "index out of bounds");
    EXPECT_EQ(Call("getConsole", nullptr, {})->ToObject(), m_Machines.Get(255));
    CNetMachine* pFirst = m_Machines.Get(0);
    EXPECT_EQ(Call("getClientFromPlayerElement", nullptr, {Object(pFirst->GetPlayer())})->ToObject(), pFirst);

    // Administrator changes are announced once; data without sync stays quiet.
    m_pNet->m_Sent.clear();
    Property(pFirst, "administrator", Bool(false));
    Property(pFirst, "administrator", Bool(true));
    Call("setData", pFirst, {new CArgumentString("k"), Int(1), Bool(false)});
    EXPECT_EQ(SentTo(PACKET_CLIENT_FLAGS, nullptr).size(), 1u);
    EXPECT_TRUE(SentTo(PACKET_CLIENT_DATA, nullptr).empty());
    EXPECT_FALSE(Call("removeData", pFirst, {new CArgumentString("missing")})->ToBoolean());
    EXPECT_FALSE(Call("disconnect", m_Machines.Get(255), {}));
    EXPECT_EQ(m_LastError, "Cannot disconnect the console");
}

} // namespace
