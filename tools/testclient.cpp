// Connects headless clients to a server, completes the join, prints what the server sends,
// optionally chats, sends a command or a network event, fetches and checks the client files,
// and stays connected for a while.
//
//   TestClient --host 127.0.0.1 --port 22000 --count 3 --name Bot --chat "hello" --time 5
//   TestClient --files --event "ping 1 two"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

#include "TestClient/TestClient.h"

namespace {

struct tOptions
{
    std::string m_Host = "127.0.0.1";
    uint16_t m_usPort = 22000;
    int m_iCount = 1;
    std::string m_Name = "Tester";
    std::string m_Password;
    int m_iGame = 3;
    std::string m_Chat;
    std::string m_Command;
    std::vector<uint32_t> m_Keys;
    std::vector<std::string> m_Events;
    bool m_bFiles = false;
    double m_dSeconds = 3.0;
    bool m_bQuiet = false;
};

void PrintUsage()
{
    std::puts("usage: TestClient [--host H] [--port P] [--count N] [--name NAME] [--password PW]\n"
              "                  [--game ID] [--chat TEXT] [--command \"NAME ARGS\"] [--key KEYCODE]...\n"
              "                  [--event \"NAME [VALUE]...\"]... [--files] [--time SECONDS] [--quiet]\n"
              "Clients are named NAME, or NAME1..NAMEn when --count is above 1. Event values that\n"
              "read as whole numbers travel as integers, the rest as strings. --files fetches every\n"
              "listed client file over HTTP and checks its size and checksum.");
}

bool ParseOptions(int argc, char** argv, tOptions& options)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string argument = argv[i];
        bool bHasValue = i + 1 < argc;
        if (argument == "--quiet")
            options.m_bQuiet = true;
        else if (argument == "--files")
            options.m_bFiles = true;
        else if (argument == "--help" || !bHasValue)
            return false;
        else if (argument == "--host")
            options.m_Host = argv[++i];
        else if (argument == "--port")
            options.m_usPort = static_cast<uint16_t>(std::atoi(argv[++i]));
        else if (argument == "--count")
            options.m_iCount = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--name")
            options.m_Name = argv[++i];
        else if (argument == "--password")
            options.m_Password = argv[++i];
        else if (argument == "--game")
            options.m_iGame = std::atoi(argv[++i]);
        else if (argument == "--chat")
            options.m_Chat = argv[++i];
        else if (argument == "--command")
            options.m_Command = argv[++i];
        else if (argument == "--key")
            options.m_Keys.push_back(static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0)));
        else if (argument == "--event")
            options.m_Events.push_back(argv[++i]);
        else if (argument == "--time")
            options.m_dSeconds = std::atof(argv[++i]);
        else
            return false;
    }
    return true;
}

// "name 1 two" as the event name and its values.
void SendEvent(CTestClient& client, const std::string& line)
{
    std::istringstream words(line);
    std::string name;
    words >> name;
    auto pArguments = Corvane3D::Strong<Corvane3D::CArgumentArray>::Adopt(new Corvane3D::CArgumentArray);
    for (std::string word; words >> word;)
    {
        char* pEnd = nullptr;
        long value = std::strtol(word.c_str(), &pEnd, 10);
        if (pEnd && *pEnd == '\0' && !word.empty())
            pArguments->AddNumber(static_cast<int32_t>(value));
        else
            pArguments->AddString(word.c_str());
    }
    client.SendNetworkEvent(name, pArguments.Get());
}

// Returns the number of files that did not match their records.
int CheckFiles(const CTestClient& client, const std::string& host)
{
    int iBad = 0;
    for (const tFileCheck& check : client.DownloadClientFiles(host.c_str()))
    {
        std::printf("[%s] file %s/%s: %s\n", client.GetOptions().m_Name.c_str(), check.m_Resource.c_str(),
            check.m_Path.c_str(), check.m_bMatches ? "size and checksum match" : check.m_Problem.c_str());
        iBad += check.m_bMatches ? 0 : 1;
    }
    return iBad;
}

} // namespace

int main(int argc, char** argv)
{
    tOptions options;
    if (!ParseOptions(argc, argv, options))
    {
        PrintUsage();
        return 2;
    }
    std::vector<std::unique_ptr<CTestClient>> clients;
    std::vector<size_t> printed;
    for (int i = 0; i < options.m_iCount; ++i)
    {
        tTestClientOptions clientOptions;
        clientOptions.m_Name = options.m_iCount > 1 ? options.m_Name + std::to_string(i + 1) : options.m_Name;
        clientOptions.m_Password = options.m_Password;
        clientOptions.m_ucGame = static_cast<uint8_t>(options.m_iGame);
        auto pClient = std::make_unique<CTestClient>(clientOptions);
        if (!pClient->Connect(options.m_Host.c_str(), options.m_usPort))
        {
            std::fprintf(stderr, "%s: cannot connect to %s:%u\n", clientOptions.m_Name.c_str(), options.m_Host.c_str(),
                options.m_usPort);
            return 1;
        }
        clients.push_back(std::move(pClient));
        printed.push_back(0);
    }

    std::vector<bool> acted(clients.size(), false);
    int iBadFiles = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.m_dSeconds);
    while (std::chrono::steady_clock::now() < end)
    {
        for (size_t i = 0; i < clients.size(); ++i)
        {
            CTestClient& client = *clients[i];
            client.Pump();
            const char* szName = client.GetOptions().m_Name.c_str();
            for (; printed[i] < client.m_Packets.size(); ++printed[i])
            {
                if (!options.m_bQuiet)
                    std::printf("[%s] %s\n", szName, CTestClient::Describe(client.m_Packets[printed[i]]).c_str());
            }
            if (client.IsJoinComplete() && !acted[i])
            {
                acted[i] = true;
                std::printf("[%s] joined as client %d\n", szName, client.GetIndex());
                if (!options.m_Chat.empty())
                    client.SendChat(options.m_Chat);
                if (!options.m_Command.empty())
                {
                    size_t blank = options.m_Command.find(' ');
                    std::string name = options.m_Command.substr(0, blank);
                    std::string arguments = blank == std::string::npos ? "" : options.m_Command.substr(blank + 1);
                    client.SendCommand(name, arguments);
                }
                for (const std::string& event : options.m_Events)
                    SendEvent(client, event);
                if (options.m_bFiles)
                    iBadFiles += CheckFiles(client, options.m_Host);
                // Each key is pressed and released, as a tap on the keyboard would be.
                for (uint32_t keyCode : options.m_Keys)
                {
                    client.SendKey(keyCode, 0, true);
                    client.SendKey(keyCode, 0, false);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    int iRefused = 0;
    for (auto& pClient : clients)
    {
        if (pClient->IsDisconnected())
        {
            std::printf("[%s] disconnected by the server, reason %u\n", pClient->GetOptions().m_Name.c_str(),
                pClient->GetDisconnectReason());
            ++iRefused;
            continue;
        }
        pClient->SendQuit(true, 6);
        pClient->Pump();
    }
    clients.clear();
    return iRefused == 0 && iBadFiles == 0 ? 0 : 1;
}
