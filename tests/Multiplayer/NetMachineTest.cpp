#include <gtest/gtest.h>

#include "Engine/ArgumentKinds.h"
#include "Engine/UnlimitedStream.h"
#include "Multiplayer/NetMachine.h"
#include "FakeNetSystem.h"

using namespace Corvane3D;

namespace {

std::vector<uint8_t> Bytes(const CUnlimitedStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + const_cast<CUnlimitedStream&>(stream).GetLength());
}

TEST(NetMachine, RecordIsByteExactWithData)
{
    CNetMachine machine;
    machine.m_bAdministrator = true;
    machine.m_iGame = 3;
    machine.m_ucGameVersion = 7;
    std::strcpy(machine.m_szName, "Ann");
    Strong<CArgument> pScore = Strong<CArgument>::Adopt(new CArgumentInteger(5));
    ASSERT_TRUE(machine.SetData("hp", pScore.Get(), false));

    CUnlimitedStream record;
    ASSERT_TRUE(machine.Write(&record));
    const std::vector<uint8_t> expected{
        0x01, 0x03, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, // flags, game, version, no player
        0x03, 'A', 'n', 'n',                      // name
        0x01, 0x00, 0x02, 'h', 'p', 0x04, 0x05, 0x00, 0x00, 0x00, // one entry: key, tag, payload
    };
    EXPECT_EQ(Bytes(record), expected);
}

TEST(NetMachine, DataChangesAreSentOnlyWhenAsked)
{
    CFakeNetSystem network;
    CNetMachine machine;
    machine.m_pNetSystem = &network;
    machine.m_iIndex = 4;
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(new CArgumentInteger(1));

    machine.SetData("quiet", pValue.Get(), false);
    EXPECT_TRUE(network.m_Sent.empty());
    machine.SetData("loud", pValue.Get(), true);
    ASSERT_EQ(network.m_Sent.size(), 1u);
    EXPECT_EQ(network.m_Sent[0].m_uiId, PACKET_CLIENT_DATA);
    EXPECT_FALSE(network.m_Sent[0].m_Connection.IsValid());

    EXPECT_FALSE(machine.RemoveData("missing"));
    EXPECT_EQ(network.m_Sent.size(), 1u);
    EXPECT_TRUE(machine.RemoveData("quiet"));
    ASSERT_EQ(network.m_Sent.size(), 2u);
    EXPECT_EQ(network.m_Sent[1].m_Bytes.back(), ARGUMENT_NIL);

    // A nil value removes the key.
    Strong<CArgument> pNil = Strong<CArgument>::Adopt(new CArgument(ARGUMENT_NIL));
    machine.SetData("loud", pNil.Get(), true);
    EXPECT_EQ(machine.GetData().GetCount(), 0u);

    machine.m_bAdministrator = true;
    machine.SendUpdate();
    EXPECT_EQ(network.m_Sent.back().m_uiId, PACKET_CLIENT_FLAGS);
    EXPECT_EQ(network.m_Sent.back().m_Bytes.back(), 0x01);
}

TEST(NetMachines, SlotsAndPeers)
{
    CNetMachines table;
    EXPECT_EQ(table.FindFreeSlot(), 0);
    Strong<CNetMachine> pConsole = Strong<CNetMachine>::Adopt(new CNetMachine());
    ASSERT_TRUE(table.Set(255, pConsole.Get()));
    EXPECT_FALSE(table.Set(255, pConsole.Get()));
    EXPECT_EQ(table.Get(256), nullptr);
    EXPECT_EQ(table.Get(-1), nullptr);
    for (int32_t i = 0; i < 255; ++i)
    {
        Strong<CNetMachine> pMachine = Strong<CNetMachine>::Adopt(new CNetMachine());
        pMachine->m_Connection = CFakeNetSystem::MakeConnection(static_cast<uint32_t>(i));
        ASSERT_TRUE(table.Set(i, pMachine.Get()));
    }
    // The console's slot is never handed out.
    EXPECT_EQ(table.FindFreeSlot(), -1);
    EXPECT_EQ(table.GetMachineFromConnection(CFakeNetSystem::MakeConnection(7)), table.Get(7));
    EXPECT_EQ(table.GetMachineFromConnection(tConnection()), nullptr);
    // A later connection in the same transport slot is somebody else.
    tConnection stale = CFakeNetSystem::MakeConnection(7);
    ++stale.m_uiConnectId;
    EXPECT_EQ(table.GetMachineFromConnection(stale), nullptr);
    table.Remove(3);
    EXPECT_EQ(table.FindFreeSlot(), 3);
    EXPECT_EQ(table.GetMachineFromConnection(CFakeNetSystem::MakeConnection(3)), nullptr);
}

} // namespace
