// Runs the real server binary in a temporary server folder and reads what it prints.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A fresh server folder holding a link (or copy) of the server binary, so the program
// directory the server mounts is this folder. Removed on destruction.
class CTestServerFolder
{
public:
    CTestServerFolder();
    ~CTestServerFolder();

    const std::filesystem::path& GetPath() const { return m_Path; }
    std::filesystem::path GetBinary() const { return m_Path / "Server"; }
    void WriteFile(const std::string& relativePath, const std::string& content) const;
    std::string ReadFile(const std::string& relativePath) const;
    // A configuration with the given extra elements inside the root: loopback, this folder's
    // own free port, no HTTP server. The given elements come first, so they win.
    void WriteConfig(const std::string& innerXml, const std::string& fileName = "server.xml") const;
    uint16_t GetPort() const { return m_usPort; }

private:
    std::filesystem::path m_Path;
    uint16_t m_usPort;
};

enum class eStdin
{
    PIPE,   // the test writes lines
    CLOSED, // end of input at once
};

class CServerProcess
{
public:
    // Runs in the folder, or in workingDirectory when one is given.
    CServerProcess(const CTestServerFolder& folder, const std::vector<std::string>& arguments,
        eStdin stdinMode = eStdin::PIPE, const std::filesystem::path& workingDirectory = {});
    ~CServerProcess();

    // Waits until the output contains the text; false on time-out or exit without it.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void SendLine(const std::string& line);
    void CloseInput();
    void Interrupt();
    void SendSignal(int signal);
    // Exit status, or -1 on time-out (the process is then killed), or 128+signal.
    int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::string GetOutput();

private:
    void ReadOutput();

    pid_t m_Pid = -1;
    int m_StdinFd = -1;
    int m_OutputFd = -1;
    std::mutex m_Mutex;
    std::string m_Output;
    bool m_bEnded = false;
    std::thread m_Reader;
    int m_iExitStatus = -1;
    bool m_bReaped = false;
};

// A port that is free for both UDP and TCP on loopback right now.
uint16_t FindFreePort();

// The text without ANSI colour escapes.
std::string StripColours(const std::string& text);
