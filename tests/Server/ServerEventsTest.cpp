// The server's events in process: each raised where the connection, join, chat, command and
// frame handling name it, with its arguments, and prevention refusing what it guards.
#include <gtest/gtest.h>

#include "../Scripting/FakeEngine.h"
#include "ServerResourceMgr.h"
#include "InProcessServer.h"
#include "TestClient/TestClient.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Scripting/EventHandlers.h"

using namespace Corvane3D;
using namespace FakeEngine;

namespace {

std::vector<uint8_t> Text32(const std::string& text)
{
    std::vector<uint8_t> bytes(4);
    uint32_t length = static_cast<uint32_t>(text.size());
    std::memcpy(bytes.data(), &length, 4);
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

class ServerEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OS::Initialise();
        m_Context.MakeCurrent();
        CScripting* pScripting = m_Server.GetResourceManager()->GetScripting();
        m_pVM = new CFakeVM(pScripting, "Fake", &m_Journal);
        pScripting->AddVM(m_pVM);
        m_pEnvironment = m_pVM->CreateEnvironment("events");
    }
    void TearDown() override
    {
        // The environment goes first; the handlers' functions keep it until the shutdown.
        m_pEnvironment->Destroy();
        m_Server.Shutdown();
    }

    // Records the event's name and its arguments; prevents the default when asked to.
    void Listen(const char* szEvent, bool bPrevent = false)
    {
        CEventType* pType = m_Server.GetResourceManager()->GetEventHandlers()->GetEventType(szEvent);
        ASSERT_NE(pType, nullptr) << szEvent;
        std::string name = szEvent;
        CEnvironmentScope scope(m_pEnvironment);
        auto pFunction = m_pVM->MakeFunction([this, name, bPrevent](CArgumentArray* pArguments, CReturnValue*) {
            std::string entry = name;
            for (size_t i = 1; i < pArguments->GetCount(); ++i)
            {
                CArgument* pArgument = pArguments->Get(i);
                entry += " ";
                if (pArgument->IsString())
                    entry += pArgument->ToString();
                else if (pArgument->IsObject())
                    entry += static_cast<CNetMachine*>(pArgument->ToObject())->m_szName;
                else if (pArgument->IsNumber())
                {
                    int32_t i32 = 0;
                    pArgument->ToNumber(i32);
                    entry += std::to_string(i32);
                }
                else
                    entry += CArgument::GetTypeName(pArgument->GetType());
            }
            m_Seen.push_back(entry);
            if (bPrevent)
                static_cast<CCancellableEvent*>(pArguments->Get(0)->ToObject())->PreventDefault();
            return true;
        });
        pType->AddHandler(new CScriptEventHandler(pFunction.Get()));
    }

    std::vector<uint8_t> ConnectRequest(const char* szName)
    {
        tTestClientOptions options;
        options.m_Name = szName;
        return FramePacket(PACKET_CONNECT, BuildConnectPayload(options));
    }

    Context m_Context;
    std::vector<std::string> m_Journal;
    CInProcessServer m_Server{4};
    CFakeVM* m_pVM = nullptr;
    CScriptEnvironment* m_pEnvironment = nullptr;
    std::vector<std::string> m_Seen;
};

} // namespace

TEST_F(ServerEventsTest, AClientsWayRaisesEachEventWithItsArguments)
{
    for (const char* szEvent : {"OnPlayerConnect", "OnPlayerJoin", "OnPlayerJoined", "OnPlayerChat",
             "OnPlayerCommand", "OnPlayerQuit"})
        Listen(szEvent);
    tConnection connection = CFakeNetSystem::MakeConnection(0);
    EXPECT_TRUE(m_Server.OnPlayerConnect(connection));
    m_Server.Receive(0, ConnectRequest("Alice"));
    m_Server.Receive(0, FramePacket(PACKET_JOINED));
    m_Server.Receive(0, FramePacket(PACKET_CHAT, Text32("hi")));
    std::vector<uint8_t> command = Text32("dance");
    std::vector<uint8_t> arguments = Text32("slowly");
    command.insert(command.end(), arguments.begin(), arguments.end());
    m_Server.Receive(0, FramePacket(PACKET_COMMAND, command));
    m_Server.Receive(0, FramePacket(PACKET_QUIT));
    EXPECT_EQ(m_Seen, (std::vector<std::string>{"OnPlayerConnect 127.0.0.1", "OnPlayerJoin Alice",
                          "OnPlayerJoined Alice", "OnPlayerChat Alice hi", "OnPlayerCommand Alice dance slowly",
                          "OnPlayerQuit Alice 6"}));
}

TEST_F(ServerEventsTest, PreventionRefusesTheConnectionTheChatAndTheCommand)
{
    Listen("OnPlayerConnect", true);
    tConnection refused = CFakeNetSystem::MakeConnection(0);
    EXPECT_FALSE(m_Server.OnPlayerConnect(refused));
    ASSERT_EQ(m_Server.m_pFake->m_Disconnects.size(), 1u);
    EXPECT_EQ(m_Server.m_pFake->m_Disconnects[0].second, DISCONNECT_KICKED);
    m_Server.Receive(0, ConnectRequest("Refused"));
    EXPECT_EQ(m_Server.GetPlayerCount(), 0);

    Listen("OnPlayerChat", true);
    Listen("OnPlayerCommand", true);
    bool bRan = false;
    struct CFlagCommand : CCommandHandler
    {
        bool* m_pRan;
        void Execute(const char*, const char*, CBaseObject*) override { *m_pRan = true; }
    };
    auto* pCommand = new CFlagCommand;
    pCommand->m_pRan = &bRan;
    pCommand->m_bConsoleOnly = false;
    ASSERT_TRUE(m_Server.GetCommandHandlers().AddCommandHandler(pCommand, "dance"));

    m_Server.Receive(1, ConnectRequest("Bob"));
    m_Server.Receive(1, FramePacket(PACKET_JOINED));
    size_t sentBefore = m_Server.m_pFake->m_Sent.size();
    m_Server.Receive(1, FramePacket(PACKET_CHAT, Text32("muted")));
    std::vector<uint8_t> command = Text32("dance");
    std::vector<uint8_t> arguments = Text32("");
    command.insert(command.end(), arguments.begin(), arguments.end());
    m_Server.Receive(1, FramePacket(PACKET_COMMAND, command));
    EXPECT_EQ(m_Server.m_pFake->m_Sent.size(), sentBefore); // no chat line went out
    EXPECT_FALSE(bRan);
}

TEST_F(ServerEventsTest, OnProcessRunsEveryFrameWithTheFrameDelta)
{
    Listen("OnProcess");
    m_Server.InitialiseFrameTimer();
    EXPECT_TRUE(m_Server.ProcessFrame());
    EXPECT_TRUE(m_Server.ProcessFrame());
    ASSERT_EQ(m_Seen.size(), 2u);
    EXPECT_EQ(m_Seen[0], "OnProcess 0");
}
