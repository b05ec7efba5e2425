// Logs in to a server's remote console and runs console lines: one given with --command, or
// every line typed on standard input. A leading slash runs a command ("/quit"); other lines
// are said as chat by the console.
//
//   RConClient --host 127.0.0.1 --port 23000 [--password PW] [--command "/stop race"] [--wait 2]
//
// Without --password the password comes from TARVIC_RCON_PASSWORD, else it is asked for.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "RConClient/RConClient.h"

using namespace Corvane3D;
using Clock = std::chrono::steady_clock;

namespace {

struct tOptions
{
    std::string m_Host = "127.0.0.1";
    uint16_t m_usPort = 23000;
    std::string m_Password;
    bool m_bPasswordGiven = false;
    std::string m_Command;
    bool m_bCommandGiven = false;
    double m_dWaitSeconds = 2.0;
};

void PrintUsage()
{
    std::puts("usage: RConClient [--host H] [--port P] [--password PW] [--command LINE] [--wait SECONDS]\n"
              "Without --command, every line read from standard input is run; end with Ctrl-D.\n"
              "Without --password, TARVIC_RCON_PASSWORD is used, else the password is asked for.");
}

bool ParseOptions(int argc, char** argv, tOptions& options)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string argument = argv[i];
        if (argument == "--help" || i + 1 >= argc)
            return false;
        std::string value = argv[++i];
        if (argument == "--host")
            options.m_Host = value;
        else if (argument == "--port")
            options.m_usPort = static_cast<uint16_t>(std::atoi(value.c_str()));
        else if (argument == "--password")
        {
            options.m_Password = value;
            options.m_bPasswordGiven = true;
        }
        else if (argument == "--command")
        {
            options.m_Command = value;
            options.m_bCommandGiven = true;
        }
        else if (argument == "--wait")
            options.m_dWaitSeconds = std::atof(value.c_str());
        else
            return false;
    }
    return true;
}

// Reads the password without echoing it when a person types it.
std::string AskPassword()
{
    std::fputs("Password: ", stderr);
    termios previous{};
    bool bTerminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &previous) == 0;
    if (bTerminal)
    {
        termios quiet = previous;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (bTerminal)
    {
        tcsetattr(STDIN_FILENO, TCSANOW, &previous);
        std::fputc('\n', stderr);
    }
    return password;
}

void PrintLines(CRConClient& client)
{
    for (const tRConLine& line : client.GetLines())
    {
        const char* szPrefix = line.m_Type >= LOGTYPE_ERROR ? "error: " : line.m_Type == LOGTYPE_WARN ? "warning: " : "";
        std::printf("%s%s\n", szPrefix, line.m_Text.c_str());
    }
    client.GetLines().clear();
    std::fflush(stdout);
}

// Polls until the condition holds or the time runs out.
bool PollUntil(CRConClient& client, double seconds, const std::function<bool()>& condition)
{
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline)
    {
        client.Poll();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The protocol has no end-of-output mark: output is taken as complete once it pauses.
void CollectOutput(CRConClient& client, double seconds)
{
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    auto lastLine = Clock::now();
    while (Clock::now() < deadline && client.GetState() == CRConClient::STATE_CONNECTED)
    {
        client.Poll();
        if (!client.GetLines().empty())
        {
            PrintLines(client);
            lastLine = Clock::now();
        }
        else if (Clock::now() - lastLine > std::chrono::milliseconds(300))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    PrintLines(client);
}

int RunInteractive(CRConClient& client)
{
    std::fputs("Logged in. Type console lines; a leading / runs a command. Ctrl-D ends.\n", stderr);
    std::string pending;
    for (;;)
    {
        client.Poll();
        PrintLines(client);
        if (client.GetState() != CRConClient::STATE_CONNECTED)
        {
            std::fputs("The server closed the connection.\n", stderr);
            return 1;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 10) <= 0)
            continue;
        char buffer[512];
        ssize_t length = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (length <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(length));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            client.Command(pending.substr(0, end));
    }
    CollectOutput(client, 2.0);
    return 0;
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
    if (!options.m_bPasswordGiven)
    {
        const char* szFromEnvironment = std::getenv("TARVIC_RCON_PASSWORD");
        options.m_Password = szFromEnvironment ? szFromEnvironment : AskPassword();
    }
    CRConClient client;
    if (!client.Open(options.m_Host.c_str(), options.m_usPort)
        || !PollUntil(client, 10.0, [&] { return client.GetState() != CRConClient::STATE_CONNECTING; })
        || client.GetState() != CRConClient::STATE_CONNECTED)
    {
        std::fprintf(stderr, "Could not connect to %s:%u.\n", options.m_Host.c_str(), options.m_usPort);
        return 1;
    }
    client.Login(options.m_Password);
    if (!PollUntil(client, 10.0, [&] { return client.GetLoginResult() != CRConClient::LOGIN_NONE; })
        || client.GetLoginResult() != CRConClient::LOGIN_ACCEPTED)
    {
        std::fputs("Login refused.\n", stderr);
        return 1;
    }
    if (!options.m_bCommandGiven)
        return RunInteractive(client);
    client.Command(options.m_Command);
    CollectOutput(client, options.m_dWaitSeconds);
    return 0;
}
