// The game server in process on a real loopback transport, driven frame by frame from the
// test's thread, with test clients pumped in between: element tests place and move elements
// directly and watch what real clients receive.
#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "ElementService.h"
#include "GTAServer.h"
#include "ServerProcess.h"
#include "TestClient/TestClient.h"
#include "TestElement.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/Strings.h"
#include "Network/ENetSystem.h"

// Made current before the server is constructed: the server logs from its constructor on.
struct tCurrentContext
{
    tCurrentContext()
    {
        Corvane3D::OS::Initialise();
        m_Context.MakeCurrent();
    }
    Corvane3D::Context m_Context;
};

class CLiveServer : private tCurrentContext, public CGTAServer
{
public:
    CLiveServer() : m_usPort(FindFreePort())
    {
        tServerSettings settings;
        settings.m_iGame = 3;
        settings.m_iMaxPlayers = 8;
        settings.m_usPort = m_usPort;
        Corvane3D::_strlcpy(settings.m_szBindIP, "127.0.0.1", sizeof(settings.m_szBindIP));
        UseSettings(settings);
        InitialiseFrameTimer();
        m_bStarted = StartNetwork(std::make_unique<Corvane3D::CENetSystem>(this));
        CreateConsoleClient();
    }
    ~CLiveServer() override { Shutdown(); }

    bool IsStarted() const { return m_bStarted; }
    uint16_t GetPort() const { return m_usPort; }
    Corvane3D::CNetObjectMgr& Elements() { return GetElements()->GetManager(); }

    // Runs frames and pumps the clients until the condition holds; false on time-out.
    bool RunUntil(const std::vector<CTestClient*>& clients, const std::function<bool()>& condition,
        std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;)
        {
            ProcessFrame();
            for (CTestClient* pClient : clients)
                pClient->Pump();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Long enough for many element passes and their packets to arrive.
    void RunFor(const std::vector<CTestClient*>& clients, std::chrono::milliseconds duration)
    {
        RunUntil(clients, [] { return false; }, duration);
    }

    // A joined test client.
    std::unique_ptr<CTestClient> Join(const char* szName)
    {
        tTestClientOptions options;
        options.m_Name = szName;
        auto pClient = std::make_unique<CTestClient>(options);
        if (!pClient->Connect("127.0.0.1", m_usPort))
            return nullptr;
        CTestClient* pRaw = pClient.get();
        if (!RunUntil({pRaw}, [pRaw] { return pRaw->IsJoinComplete(); }))
            return nullptr;
        return pClient;
    }

    // A player element for the client, synced by it alone, as a spawn makes one.
    CTestElement* SpawnPlayer(const CTestClient& client, Corvane3D::tVector3D position)
    {
        Corvane3D::CNetMachine* pMachine = GetMachines().Get(client.GetIndex());
        if (!pMachine)
            return nullptr;
        CTestElement* pPlayer = AddElement(position);
        pPlayer->SetFlag(Corvane3D::NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
        pPlayer->SetSyncer(pMachine, true);
        pMachine->SetPlayer(pPlayer);
        return pPlayer;
    }

    CTestElement* AddElement(Corvane3D::tVector3D position)
    {
        auto pElement = Corvane3D::Strong<CTestElement>::Adopt(new CTestElement(&Elements(), position));
        return Elements().RegisterNetObject(pElement.Get()) ? pElement.Get() : nullptr;
    }

private:
    uint16_t m_usPort;
    bool m_bStarted = false;
};

// The sync payload of a test element at the position.
inline std::vector<uint8_t> TestElementSync(Corvane3D::tVector3D position)
{
    std::vector<uint8_t> bytes(12);
    std::memcpy(bytes.data(), &position.x, 4);
    std::memcpy(bytes.data() + 4, &position.y, 4);
    std::memcpy(bytes.data() + 8, &position.z, 4);
    return bytes;
}
