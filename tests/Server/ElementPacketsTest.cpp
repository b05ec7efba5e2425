// The clients' element packets in process: sync records read through their own window and
// applied only from the element's syncer, elements a client no longer has, syncer requests
// against forced syncers, the element steps of a departure, and the replay method.
#include <gtest/gtest.h>

#include <cstring>

#include "ElementService.h"
#include "InProcessServer.h"
#include "TestClient/TestClient.h"
#include "TestElement.h"
#include "Engine/Context.h"
#include "Engine/OS.h"

using namespace Corvane3D;

namespace {

// Little-endian bytes for packet payloads.
class CBytes
{
public:
    CBytes& U16(uint16_t value) { return Put(&value, 2); }
    CBytes& U32(uint32_t value) { return Put(&value, 4); }
    CBytes& F32(float value) { return Put(&value, 4); }
    // One sync record: size, unused word, id, payload.
    CBytes& Record(int32_t id, const std::vector<float>& payload, uint16_t extra = 0)
    {
        U16(static_cast<uint16_t>(8 + payload.size() * 4 + extra)).U32(0).U32(static_cast<uint32_t>(id));
        for (float value : payload)
            F32(value);
        m_Bytes.insert(m_Bytes.end(), extra, 0xEE);
        return *this;
    }
    const std::vector<uint8_t>& Get() const { return m_Bytes; }

private:
    CBytes& Put(const void* pValue, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(pValue);
        m_Bytes.insert(m_Bytes.end(), p, p + size);
        return *this;
    }
    std::vector<uint8_t> m_Bytes;
};

class ElementPacketsTest : public ::testing::Test
{
protected:
    ElementPacketsTest()
    {
        OS::Initialise();
        m_Context.MakeCurrent();
        m_pServer = std::make_unique<CInProcessServer>(4);
        for (uint32_t peer : {0u, 1u})
        {
            tTestClientOptions options;
            options.m_Name = peer == 0 ? "Alpha" : "Beta";
            m_pServer->Receive(peer, FramePacket(PACKET_CONNECT, BuildConnectPayload(options)));
            m_pServer->Receive(peer, FramePacket(PACKET_JOINED));
        }
        m_pAlpha = m_pServer->GetMachines().Get(0);
        m_pBeta = m_pServer->GetMachines().Get(1);
    }
    ~ElementPacketsTest() override { m_pServer->Shutdown(); }

    CElementService& Service() { return *m_pServer->GetElements(); }

    // An element both clients have, synced by Alpha unless told otherwise.
    CTestElement* AddShared(bool bForced = false)
    {
        Strong<CTestElement> pElement = Strong<CTestElement>::Adopt(new CTestElement(&Service().GetManager()));
        // The clients have no players, so no dimension of their own.
        pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, false);
        pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, true);
        Service().GetManager().RegisterNetObject(pElement.Get());
        pElement->SetMachineState(0, MACHINE_CREATED, true);
        pElement->SetMachineState(1, MACHINE_CREATED, true);
        pElement->SetSyncer(m_pAlpha, bForced);
        return pElement.Get();
    }

    void Send(uint32_t peer, uint32_t id, const CBytes& payload) { m_pServer->Receive(peer, FramePacket(id, payload.Get())); }

    size_t SyncPacketsTo(CNetMachine* pMachine) const
    {
        size_t count = 0;
        for (const CFakeNetSystem::tSent& sent : m_pServer->m_pFake->m_Sent)
            count += sent.m_uiId == PACKET_SYNC && sent.m_Connection == pMachine->m_Connection ? 1 : 0;
        return count;
    }

    Context m_Context;
    std::unique_ptr<CInProcessServer> m_pServer;
    CNetMachine* m_pAlpha = nullptr;
    CNetMachine* m_pBeta = nullptr;
};

TEST_F(ElementPacketsTest, SyncRecordsAreAppliedOnlyWithinTheirOwnBoundsAndOnlyFromTheSyncer)
{
    CTestElement* pFirst = AddShared();
    CTestElement* pSecond = AddShared();
    struct tCase
    {
        const char* m_szWhat;
        uint32_t m_uiPeer;
        CBytes m_Payload;
        float m_fFirstX;  // after the packet; 0 = untouched
        float m_fSecondX;
    };
    const tCase cases[] = {
        {"the syncer's record", 0, CBytes().U16(1).Record(pFirst->GetId(), {5, 0, 0}), 5, 0},
        {"another client's record", 1, CBytes().U16(1).Record(pFirst->GetId(), {6, 0, 0}), 0, 0},
        {"unknown and negative ids are skipped", 0,
            CBytes().U16(3).Record(999, {7, 0, 0}).Record(-5, {7, 0, 0}).Record(pSecond->GetId(), {7, 0, 0}), 0, 7},
        {"a size below 8 ends the packet", 0,
            CBytes().U16(2).U16(4).U32(0).Record(pFirst->GetId(), {8, 0, 0}), 0, 0},
        {"a record past the end is not applied", 0,
            CBytes().U16(2).Record(pSecond->GetId(), {9, 0, 0}).U16(40).U32(0).U32(pFirst->GetId()).F32(9), 0, 9},
        {"a short record reads nothing of the next one", 0,
            CBytes().U16(2).Record(pFirst->GetId(), {10}).Record(pSecond->GetId(), {11, 0, 0}), 0, 11},
        {"extra bytes in a record are skipped", 0,
            CBytes().U16(2).Record(pFirst->GetId(), {12, 0, 0}, 6).Record(pSecond->GetId(), {13, 0, 0}), 12, 13},
    };
    for (const tCase& c : cases)
    {
        pFirst->m_Position = {};
        pSecond->m_Position = {};
        Send(c.m_uiPeer, PACKET_SYNC, c.m_Payload);
        EXPECT_EQ(pFirst->m_Position.x, c.m_fFirstX) << c.m_szWhat;
        EXPECT_EQ(pSecond->m_Position.x, c.m_fSecondX) << c.m_szWhat;
    }
    // Accepted sync waits for everyone but its sender.
    EXPECT_TRUE(pFirst->HasMachineState(1, MACHINE_SYNC_PENDING));
    EXPECT_FALSE(pFirst->HasMachineState(0, MACHINE_SYNC_PENDING));
}

TEST_F(ElementPacketsTest, ElementsGoneClearTheClientsBitsAndEndWhatMustExistForItsSyncer)
{
    CTestElement* pPlain = AddShared();
    CTestElement* pBound = AddShared();
    pBound->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
    CTestElement* pAfter = AddShared();
    CTestElement* pTransient = AddShared();
    pTransient->SetFlag(NETOBJECT_TRANSIENT, true);
    pTransient->SetMachineState(0, MACHINE_CREATED, false);
    Strong<CTestElement> pHoldBound(pBound);
    Strong<CTestElement> pHoldTransient(pTransient);

    // Beta drops the transient element, which nobody else has: it goes.
    Send(1, PACKET_ELEMENTS_GONE, CBytes().U16(1).U32(pTransient->GetId()));
    EXPECT_FALSE(pTransient->HasFlag(NETOBJECT_REGISTERED));

    // Alpha drops a plain element it syncs, then one bound to it, then a third that is ignored.
    Send(0, PACKET_ELEMENTS_GONE,
        CBytes().U16(3).U32(pPlain->GetId()).U32(pBound->GetId()).U32(pAfter->GetId()));
    EXPECT_FALSE(pPlain->HasMachineState(0, MACHINE_CREATED));
    EXPECT_FALSE(pPlain->HasMachineState(0, MACHINE_EXISTS_FOR));
    EXPECT_EQ(pPlain->GetSyncer(), nullptr);
    EXPECT_TRUE(pPlain->HasFlag(NETOBJECT_REGISTERED));
    EXPECT_FALSE(pBound->HasFlag(NETOBJECT_REGISTERED));
    EXPECT_TRUE(pAfter->HasMachineState(0, MACHINE_CREATED));
}

TEST_F(ElementPacketsTest, SyncerRequestsAreGrantedOnlyAutomaticallyForElementsTheClientHas)
{
    CTestElement* pOpen = AddShared();
    CTestElement* pForced = AddShared(true);
    CTestElement* pUnseen = AddShared();
    pUnseen->SetMachineState(1, MACHINE_CREATED, false);
    for (CTestElement* pElement : {pOpen, pForced, pUnseen})
        Send(1, PACKET_SYNCER_REQUEST, CBytes().U32(pElement->GetId()));
    Send(1, PACKET_SYNCER_REQUEST, CBytes().U16(1)); // short: ignored
    EXPECT_EQ(pOpen->GetSyncer(), m_pBeta);
    EXPECT_EQ(pForced->GetSyncer(), m_pAlpha);
    EXPECT_EQ(pUnseen->GetSyncer(), m_pAlpha);
}

TEST_F(ElementPacketsTest, ALeavingClientLeavesItsSlotAsANewClientFindsIt)
{
    CTestElement* pSynced = AddShared();
    CTestElement* pForced = AddShared(true);
    CTestElement* pHidden = AddShared();
    pHidden->SetMachineState(0, MACHINE_EXISTS_FOR, false);
    CTestElement* pTransient = AddShared();
    pTransient->SetFlag(NETOBJECT_TRANSIENT, true);
    pTransient->SetMachineState(1, MACHINE_CREATED, false);
    Strong<CTestElement> pHoldTransient(pTransient);
    CTestElement* pPlayer = AddShared();
    m_pAlpha->SetPlayer(pPlayer);
    Strong<CTestElement> pHoldPlayer(pPlayer);

    m_pServer->Receive(0, FramePacket(PACKET_QUIT));
    EXPECT_EQ(pSynced->GetSyncer(), nullptr);
    EXPECT_EQ(pForced->GetSyncer(), nullptr);
    for (CTestElement* pElement : {pSynced, pForced, pHidden})
        EXPECT_EQ(pElement->GetMachineState(0), MACHINE_STATE_DEFAULT);
    EXPECT_FALSE(pTransient->HasFlag(NETOBJECT_REGISTERED));
    EXPECT_FALSE(pPlayer->HasFlag(NETOBJECT_REGISTERED));

    // The next syncer search gives the element to the client that still has it.
    Service().RunPass();
    EXPECT_EQ(pSynced->GetSyncer(), m_pBeta);
}

TEST_F(ElementPacketsTest, TheReplayMethodAnswersTheUploaderAtTheNextPass)
{
    tServerSettings settings = m_pServer->GetSettings();
    settings.m_SyncMethod = SYNC_METHOD_REPLAY;
    m_pServer->UseSettings(settings);
    CTestElement* pAlphas = AddShared();
    CTestElement* pBetas = AddShared();
    pBetas->SetSyncer(m_pBeta, false);

    Send(0, PACKET_SYNC, CBytes().U16(1).Record(pAlphas->GetId(), {1, 0, 0}));
    Send(1, PACKET_SYNC, CBytes().U16(1).Record(pBetas->GetId(), {1, 0, 0}));
    Send(1, PACKET_SYNC, CBytes().U16(1).Record(pBetas->GetId(), {2, 0, 0}));
    Service().RunPass();
    // Each uploader receives the other's element once.
    EXPECT_EQ(SyncPacketsTo(m_pAlpha), 1u);
    EXPECT_EQ(SyncPacketsTo(m_pBeta), 1u);
    Service().RunPass();
    EXPECT_EQ(SyncPacketsTo(m_pAlpha), 1u);

    // With the method none nothing is relayed.
    settings.m_SyncMethod = SYNC_METHOD_NONE;
    m_pServer->UseSettings(settings);
    Send(1, PACKET_SYNC, CBytes().U16(1).Record(pBetas->GetId(), {3, 0, 0}));
    Service().RunPass();
    EXPECT_EQ(SyncPacketsTo(m_pAlpha), 1u);
    EXPECT_EQ(pBetas->m_Position.x, 3.0f);
}

} // namespace

namespace {

// However often traffic wakes the loop, the element passes run at most 200 times a second.
TEST_F(ElementPacketsTest, ThePassesRunAtMostTwoHundredTimesASecond)
{
    AddShared();
    FrameTimeInfo info;
    Service().GetManager().TakeCheckCount();
    uint64_t started = OS::GetMilliseconds();
    int32_t passes = 0;
    int32_t frames = 0;
    while (OS::GetMilliseconds() - started < 100)
    {
        Service().Process(info);
        passes += Service().GetManager().TakeCheckCount() > 0 ? 1 : 0;
        ++frames;
    }
    uint64_t elapsed = OS::GetMilliseconds() - started;
    EXPECT_GT(frames, passes);
    EXPECT_GE(passes, 1);
    EXPECT_LE(passes, static_cast<int32_t>(elapsed / 5 + 1));
}

} // namespace
