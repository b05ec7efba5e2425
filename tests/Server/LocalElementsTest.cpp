// Elements that clients made locally (packets 111 and 116) in process: the answer 112, the
// crowded-spot refusal for traffic and parked cars, bad payloads and the per-client bound.
#include <gtest/gtest.h>

#include <cstring>

#include "ElementService.h"
#include "ElementTypes.h"
#include "GamePackets.h"
#include "InProcessServer.h"
#include "LocalElements.h"
#include "Elements/ServerPed.h"
#include "Elements/ServerVehicle.h"
#include "TestClient/TestClient.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/UnlimitedStream.h"

using namespace Corvane3D;

namespace {

const uint8_t TOKEN[8] = {1, 2, 3, 4, 5, 6, 7, 8};

class LocalElementsTest : public ::testing::Test
{
protected:
    LocalElementsTest()
    {
        OS::Initialise();
        m_Context.MakeCurrent();
        m_pServer = std::make_unique<CInProcessServer>(4);
        tTestClientOptions options;
        options.m_Name = "Alpha";
        m_pServer->Receive(0, FramePacket(PACKET_CONNECT, BuildConnectPayload(options)));
        m_pServer->Receive(0, FramePacket(PACKET_JOINED));
        tGamePacketSettings settings;
        settings.m_bSyncLocalEntities = true;
        m_pServer->GetGamePackets().Configure(settings);
    }
    ~LocalElementsTest() override { m_pServer->Shutdown(); }

    CGTAServerManager& Manager() { return m_pServer->GetElements()->GetManager(); }

    // A ped registered at the position, as a script would make one.
    void AddPed(const tVector3D& position)
    {
        Strong<CNetObject> pPed = Strong<CNetObject>::Adopt(Manager().Create(ELEMENT_PED));
        pPed->SetPosition(position);
        Manager().RegisterNetObject(pPed.Get());
    }

    // The payload of 111 or 116 as a client writes it: local id, token, create and sync data
    // of an element of the kind made with these fields.
    std::vector<uint8_t> LocalPayload(int32_t type, int32_t localId, uint8_t createdBy, const tVector3D& position)
    {
        Strong<CNetObject> pTemplate = Strong<CNetObject>::Adopt(Manager().Create(type));
        auto* pEntity = static_cast<CServerEntity*>(pTemplate.Get());
        pEntity->m_ucCreatedBy = createdBy;
        pEntity->SetPosition(position);
        CUnlimitedStream stream;
        stream.WriteInt32(localId);
        stream.Write(TOKEN, sizeof(TOKEN));
        pEntity->WriteCreatePacket(&stream);
        pEntity->WriteSyncPacket(&stream);
        return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetLength());
    }

    // The element id of every packet 112 since the last call, checking its echo fields.
    std::vector<int32_t> TakeAnswers(int32_t type, int32_t localId)
    {
        std::vector<int32_t> ids;
        for (const CFakeNetSystem::tSent& sent : m_pServer->m_pFake->m_Sent)
        {
            if (sent.m_uiId != PACKET_LOCAL_ANSWER || sent.m_Bytes.size() != 8 + 20)
                continue;
            int32_t fields[2];
            std::memcpy(fields, sent.m_Bytes.data() + 8, 8);
            EXPECT_EQ(fields[0], type);
            EXPECT_EQ(fields[1], localId);
            EXPECT_EQ(std::memcmp(sent.m_Bytes.data() + 16, TOKEN, 8), 0);
            int32_t id = 0;
            std::memcpy(&id, sent.m_Bytes.data() + 24, 4);
            ids.push_back(id);
        }
        m_pServer->m_pFake->m_Sent.clear();
        return ids;
    }

    Context m_Context;
    std::unique_ptr<CInProcessServer> m_pServer;
};

TEST_F(LocalElementsTest, CrowdedSpotsAndBadPayloadsAreRefused)
{
    AddPed({100.0f, 0.0f, 0.0f});
    struct tCase
    {
        const char* m_szName;
        uint32_t m_uiPacket;
        int32_t m_iType;
        uint8_t m_ucCreatedBy;
        float m_fX;
        bool m_bCreated;
    };
    const tCase cases[] = {
        {"parked car 9.99 from a ped", PACKET_LOCAL_VEHICLE, ELEMENT_VEHICLE, 3, 109.99f, false},
        {"traffic car 9.99 from a ped", PACKET_LOCAL_VEHICLE, ELEMENT_VEHICLE, 1, 90.01f, false},
        {"parked car 10 from a ped", PACKET_LOCAL_VEHICLE, ELEMENT_VEHICLE, 3, 110.0f, true},
        {"mission car beside the ped", PACKET_LOCAL_VEHICLE, ELEMENT_VEHICLE, 2, 100.5f, true},
        {"pedestrian beside the ped", PACKET_LOCAL_PED, ELEMENT_PED, 1, 100.5f, true},
    };
    int32_t localId = 40;
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        ++localId;
        m_pServer->Receive(0, FramePacket(c.m_uiPacket, LocalPayload(c.m_iType, localId, c.m_ucCreatedBy, {c.m_fX, 0, 0})));
        std::vector<int32_t> answers = TakeAnswers(c.m_iType, localId);
        ASSERT_EQ(answers.size(), 1u);
        if (!c.m_bCreated)
        {
            EXPECT_EQ(answers[0], -1);
            continue;
        }
        CNetObject* pElement = Manager().FromId(answers[0], c.m_iType);
        ASSERT_NE(pElement, nullptr);
        EXPECT_EQ(pElement->GetSyncer(), m_pServer->GetMachines().Get(0));
        EXPECT_TRUE(pElement->HasFlag(NETOBJECT_TRANSIENT) && pElement->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER));
        EXPECT_TRUE(pElement->IsCreatedFor(m_pServer->GetMachines().Get(0)));
    }

    // Cut short inside the create data: refused, nothing registered.
    int32_t before = Manager().GetObjectCount();
    std::vector<uint8_t> payload = LocalPayload(ELEMENT_VEHICLE, 77, 2, {500, 0, 0});
    payload.resize(20);
    m_pServer->Receive(0, FramePacket(PACKET_LOCAL_VEHICLE, payload));
    EXPECT_EQ(TakeAnswers(ELEMENT_VEHICLE, 77), std::vector<int32_t>{-1});
    EXPECT_EQ(Manager().GetObjectCount(), before);
    // Without even the token: no answer at all.
    m_pServer->Receive(0, FramePacket(PACKET_LOCAL_VEHICLE, {1, 0, 0, 0, 9}));
    EXPECT_TRUE(TakeAnswers(ELEMENT_VEHICLE, 1).empty());
}

TEST_F(LocalElementsTest, OneClientCannotFillTheElementTable)
{
    for (int32_t i = 0; i < CLocalElements::MAX_PER_CLIENT + 5; ++i)
    {
        m_pServer->Receive(0, FramePacket(PACKET_LOCAL_PED, LocalPayload(ELEMENT_PED, i, 1, {i * 20.0f, 0, 0})));
        std::vector<int32_t> answers = TakeAnswers(ELEMENT_PED, i);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0] >= 0, i < CLocalElements::MAX_PER_CLIENT) << i;
    }
}

TEST_F(LocalElementsTest, NothingIsCreatedWhileTheSettingIsOff)
{
    m_pServer->GetGamePackets().Configure(tGamePacketSettings());
    m_pServer->Receive(0, FramePacket(PACKET_LOCAL_PED, LocalPayload(ELEMENT_PED, 3, 1, {0, 0, 0})));
    EXPECT_TRUE(TakeAnswers(ELEMENT_PED, 3).empty());
}

} // namespace
