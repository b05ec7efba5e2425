// The streaming index against the plain walk over the table: two identical worlds, one walking
// every slot and one finding candidates through the grid and the per-client lists, receive the
// same random changes frame after frame and must send byte-identical packets.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <cmath>

#include "Engine/ArgumentArray.h"
#include "Engine/Scripting.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Scripting/EventHandlers.h"
#include "FakeNetSystem.h"
#include "TestElement.h"

using namespace Corvane3D;

namespace {

// Test element whose position lookup can be switched off: with m_bPositioned false, GetPosition
// reports failure whatever position the base class holds, so both walks must handle elements that
// have no position.
class COracleElement : public CTestElement
{
public:
    using CTestElement::CTestElement;
    bool GetPosition(tVector3D& position) override { return m_bPositioned && CTestElement::GetPosition(position); }
    bool m_bPositioned = true;
};

// Prevents some stream events, the same ones in both worlds.
class CSometimesPrevent : public CEventHandler
{
public:
    explicit CSometimesPrevent(int32_t salt) : m_iSalt(salt) {}
    void Execute(CEvent* pEvent, const char*, CArgumentArray* pArguments) override
    {
        auto* pElement = dynamic_cast<CNetObject*>(pArguments->Get(0)->ToObject());
        auto* pMachine = dynamic_cast<CNetMachine*>(pArguments->Get(1)->ToObject());
        // The choice depends only on element id, machine index and salt, so matching elements get
        // the same answer in both worlds. For example, id 3, machine 5, salt 1 gives 93 + 5 + 1 =
        // 99, and 99 % 11 == 0, so that stream-in is prevented.
        if (pElement && pMachine && (pElement->GetId() * 31 + pMachine->m_iIndex + m_iSalt) % 11 == 0)
            static_cast<CCancellableEvent*>(pEvent)->PreventDefault();
    }

private:
    int32_t m_iSalt;
};

struct tWorld
{
    static constexpr int32_t CLIENTS = 6;

    // Players are registered here in the same order in both worlds, so their slots line up. Every
    // later Add also happens in the same sequence in both worlds, which keeps GetObjectInSlot
    // returning matching elements.
    explicit tWorld(bool bPlainWalk) : m_Events(&m_Scripting)
    {
        m_pNet = new CFakeNetSystem();
        m_Network.SetNetSystem(m_pNet);
        m_pManager = std::make_unique<CNetObjectMgr>(true, &m_Events, &m_Network, &m_Machines);
        m_pManager->RegisterScriptInterface(&m_Scripting);
        m_pManager->SetPlainWalk(bPlainWalk);
        // Different salts make stream-in and stream-out prevent different element and machine
        // pairs.
        m_Events.GetEventType("OnElementStreamIn")->AddHandler(new CSometimesPrevent(1));
        m_Events.GetEventType("OnElementStreamOut")->AddHandler(new CSometimesPrevent(2));
        for (int32_t i = 0; i < CLIENTS; ++i)
        {
            Strong<CNetMachine> pMachine = Strong<CNetMachine>::Adopt(new CNetMachine());
            pMachine->m_iIndex = i;
            pMachine->m_pNetSystem = m_pNet;
            pMachine->m_Connection = CFakeNetSystem::MakeConnection(static_cast<uint32_t>(i));
            pMachine->m_bJoined = true;
            pMachine->SetManager(m_pManager.get());
            m_Machines.Set(i, pMachine.Get());
            COracleElement* pPlayer = Add({0, 0, 0});
            pMachine->SetPlayer(pPlayer);
            pPlayer->SetSyncer(pMachine.Get(), true);
        }
    }
    // Shutdown runs in the destructor body, before any member is destroyed. m_pManager, the last
    // declared member, is then destroyed first.
    ~tWorld() { m_pManager->Shutdown(); }

    COracleElement* Add(tVector3D position)
    {
        Strong<COracleElement> pElement = Strong<COracleElement>::Adopt(new COracleElement(m_pManager.get(), position));
        m_pManager->RegisterNetObject(pElement.Get());
        return pElement.Get();
    }

    // Runs one frame in a fixed order. For each client, object creation runs twice with different
    // second arguments, followed by far-away deletion. Then one sync round covers all clients,
    // syncers are reassigned, and the pass ends. Both worlds must run the identical sequence for
    // their packets to compare.
    void Pass()
    {
        m_pManager->BeginPass();
        for (int32_t i = 0; i < CLIENTS; ++i)
        {
            CNetMachine* pMachine = m_Machines.Get(i);
            m_pManager->CreateObjectsAsNeeded(pMachine, 142);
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

    // Declaration order matters: m_Events is constructed from &m_Scripting, so m_Scripting must
    // come first.
    CScripting m_Scripting;
    CEventHandlers m_Events;
    CNetCompatibilityShim m_Network;
    CFakeNetSystem* m_pNet;
    CNetMachines m_Machines;
    std::unique_ptr<CNetObjectMgr> m_pManager;
};

// One random change, applied alike to both worlds (the same slot holds the same element).
void Mutate(std::mt19937& random, tWorld& world, uint32_t roll, uint32_t a, uint32_t b, float x, float y)
{
    CNetObjectMgr& manager = *world.m_pManager;
    // Any of 400 slots may be picked, including empty ones, so pElement can be null. Only cases 0
    // to 5 work without it.
    int32_t slot = static_cast<int32_t>(a % 400);
    auto* pElement = static_cast<COracleElement*>(manager.GetObjectInSlot(slot));
    int32_t machine = static_cast<int32_t>(b % tWorld::CLIENTS);
    // The low four bits pick the change. For example, roll 37 gives 37 % 16 = 5, a player walk.
    // Rolls 6 to 15 fall through to the element switch below.
    switch (roll % 16)
    {
    case 0:
    case 1:
        world.Add({x, y, 0});
        return;
    case 2:
        if (pElement)
            manager.DestroyObject(pElement, true, false);
        return;
    case 3:
    case 4:
    case 5:
        // A player walks (most of the traffic).
        if (auto* pPlayer = static_cast<COracleElement*>(world.m_Machines.Get(machine)->GetPlayer()))
            pPlayer->m_Position = {x, y, 0};
        return;
    default:
        break;
    }
    if (!pElement)
        return;
    switch (roll % 16)
    {
    // The height b % 50 stays in the range 0 to 49.
    case 6: pElement->m_Position = {x, y, static_cast<float>(b % 50)}; break;
    case 7: pElement->SetDimension(static_cast<int32_t>(b % 3)); break;
    case 8: pElement->SetFlag(NETOBJECT_DISTANCE_STREAMING, b % 4 != 0); break;
    case 9: pElement->SetFlag(NETOBJECT_ON_ALL_DIMENSIONS, b % 2 == 0); break;
    case 10: pElement->SetMachineState(machine, MACHINE_PINNED, b % 3 == 0); break;
    case 11: pElement->SetMachineState(machine, MACHINE_EXISTS_FOR, b % 4 != 0); break;
    case 12:
    {
        // For b = 20, stream-in is distances[2] = 100 and stream-out is distances[(20 / 6) % 6 =
        // 3] + 50 = 450. For b = 4, stream-out is 50, below a stream-in of 5000, so inverted pairs
        // are exercised too.
        const float distances[] = {0.0f, 50.0f, 100.0f, 400.0f, 5000.0f, INFINITY};
        pElement->m_fStreamInDistance = distances[b % 6];
        pElement->m_fStreamOutDistance = distances[(b / 6) % 6] + 50.0f;
        break;
    }
    case 13:
        pElement->SetFlag(NETOBJECT_TRANSIENT, b % 5 == 0);
        pElement->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, b % 3 == 0);
        break;
    case 14: pElement->m_bPositioned = b % 6 != 0; break;
    case 15:
        // A sync upload from the element's syncer.
        if (CNetMachine* pSyncer = pElement->GetSyncer())
            pElement->SetMachineStateExcept(pSyncer->m_iIndex, MACHINE_SYNC_PENDING);
        break;
    }
    (void)random;
}

TEST(StreamingIndex, SendsExactlyWhatThePlainWalkSendsFrameAfterFrame)
{
    tWorld indexed(false);
    tWorld plain(true);
    // A fixed seed makes every run replay the same changes.
    std::mt19937 random(20261212);
    std::uniform_real_distribution<float> coordinate(-1500.0f, 1500.0f);
    uint64_t indexedChecks = 0;
    uint64_t plainChecks = 0;
    for (int32_t frame = 0; frame < 300; ++frame)
    {
        for (int32_t change = 0; change < 12; ++change)
        {
            // All five values are drawn before either world is touched, so both worlds see
            // identical inputs. The generator also advances by the same amount whatever the roll
            // turns out to be.
            uint32_t roll = random();
            uint32_t a = random();
            uint32_t b = random();
            float x = coordinate(random);
            float y = coordinate(random);
            if (roll % 97 == 0)
                x = 3.0e7f; // far outside the grid
            Mutate(random, indexed, roll, a, b, x, y);
            Mutate(random, plain, roll, a, b, x, y);
        }
        indexed.Pass();
        plain.Pass();
        // The count is checked first so the per-packet loop never indexes past the indexed world's
        // list.
        ASSERT_EQ(indexed.m_pNet->m_Sent.size(), plain.m_pNet->m_Sent.size()) << "frame " << frame;
        for (size_t i = 0; i < plain.m_pNet->m_Sent.size(); ++i)
        {
            const CFakeNetSystem::tSent& expected = plain.m_pNet->m_Sent[i];
            const CFakeNetSystem::tSent& actual = indexed.m_pNet->m_Sent[i];
            ASSERT_EQ(actual.m_Connection, expected.m_Connection) << "frame " << frame << " packet " << i;
            ASSERT_EQ(actual.m_Bytes, expected.m_Bytes) << "frame " << frame << " packet " << i;
        }
        // Clearing both lists makes each frame compare only its own packets.
        indexed.m_pNet->m_Sent.clear();
        plain.m_pNet->m_Sent.clear();
        indexedChecks += indexed.m_pManager->TakeCheckCount();
        plainChecks += plain.m_pManager->TakeCheckCount();
    }
    // A world holding more than 100 objects keeps the cost comparison below meaningful.
    EXPECT_GT(indexed.m_pManager->GetObjectCount(), 100);
    // The index must need under a tenth of the plain walk's checks. For example, 1,000,000 plain
    // checks allow at most 99,999 indexed ones.
    EXPECT_LT(indexedChecks * 10, plainChecks);
}

} // namespace
