#include "ServerProcess.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::atomic<int> g_FolderCounter{0};

// Temporary folders sit beside the built binary so a hard link works (same file system).
fs::path MakeFolderPath()
{
    fs::path root = fs::path(SERVER_BINARY).parent_path().parent_path() / "e2e-tmp";
    fs::create_directories(root);
    std::ostringstream name;
    name << "srv-" << getpid() << "-" << g_FolderCounter++;
    return root / name.str();
}
} // namespace

uint16_t FindFreePort()
{
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        int udp = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || getsockname(udp, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        {
            close(udp);
            continue;
        }
        int tcp = socket(AF_INET, SOCK_STREAM, 0);
        bool bTcpFree = bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        close(tcp);
        close(udp);
        if (bTcpFree)
            return ntohs(address.sin_port);
    }
    return 0;
}

CTestServerFolder::CTestServerFolder() : m_Path(MakeFolderPath()), m_usPort(FindFreePort())
{
    fs::remove_all(m_Path);
    fs::create_directories(m_Path / "resources");
    fs::create_directories(m_Path / "htdocs");
    std::error_code error;
    fs::create_hard_link(SERVER_BINARY, GetBinary(), error);
    if (error)
        fs::copy_file(SERVER_BINARY, GetBinary(), fs::copy_options::overwrite_existing);
}

CTestServerFolder::~CTestServerFolder()
{
    std::error_code error;
    fs::remove_all(m_Path, error);
}

void CTestServerFolder::WriteFile(const std::string& relativePath, const std::string& content) const
{
    fs::path path = m_Path / relativePath;
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file << content;
}

std::string CTestServerFolder::ReadFile(const std::string& relativePath) const
{
    std::ifstream file(m_Path / relativePath, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void CTestServerFolder::WriteConfig(const std::string& innerXml, const std::string& fileName) const
{
    WriteFile(fileName, "<server>\n" + innerXml + "\n<game>gta:sa</game>\n<bindip>127.0.0.1</bindip>\n<port>"
            + std::to_string(m_usPort) + "</port>\n<httpserver>false</httpserver>\n</server>\n");
}

CServerProcess::CServerProcess(const CTestServerFolder& folder, const std::vector<std::string>& arguments,
    eStdin stdinMode, const std::filesystem::path& workingDirectory)
{
    int inputPipe[2];
    int outputPipe[2];
    if (pipe2(inputPipe, O_CLOEXEC) != 0 || pipe2(outputPipe, O_CLOEXEC) != 0)
        return;
    std::string binary = folder.GetBinary().string();
    std::string directory = workingDirectory.empty() ? folder.GetPath().string() : workingDirectory.string();
    std::vector<std::string> argvStrings{binary};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());

    m_Pid = fork();
    if (m_Pid == 0)
    {
        dup2(inputPipe[0], STDIN_FILENO);
        dup2(outputPipe[1], STDOUT_FILENO);
        dup2(outputPipe[1], STDERR_FILENO);
        close(inputPipe[0]);
        close(inputPipe[1]);
        close(outputPipe[0]);
        close(outputPipe[1]);
        if (chdir(directory.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv;
        for (std::string& argument : argvStrings)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(inputPipe[0]);
    close(outputPipe[1]);
    m_StdinFd = inputPipe[1];
    m_OutputFd = outputPipe[0];
    if (stdinMode == eStdin::CLOSED)
        CloseInput();
    m_Reader = std::thread(&CServerProcess::ReadOutput, this);
}

CServerProcess::~CServerProcess()
{
    if (m_Pid > 0 && !m_bReaped)
    {
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
    }
    CloseInput();
    if (m_Reader.joinable())
        m_Reader.join();
    if (m_OutputFd >= 0)
        close(m_OutputFd);
}

void CServerProcess::ReadOutput()
{
    char buffer[4096];
    for (;;)
    {
        ssize_t length = read(m_OutputFd, buffer, sizeof(buffer));
        if (length <= 0)
            break;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Output.append(buffer, static_cast<size_t>(length));
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bEnded = true;
}

bool CServerProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Output.find(text) != std::string::npos)
                return true;
            if (m_bEnded)
                return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void CServerProcess::SendLine(const std::string& line)
{
    if (m_StdinFd < 0)
        return;
    std::string text = line + "\n";
    ssize_t written = write(m_StdinFd, text.data(), text.size());
    (void)written;
}

void CServerProcess::CloseInput()
{
    if (m_StdinFd >= 0)
        close(m_StdinFd);
    m_StdinFd = -1;
}

void CServerProcess::Interrupt()
{
    SendSignal(SIGINT);
}

void CServerProcess::SendSignal(int signal)
{
    if (m_Pid > 0 && !m_bReaped)
        kill(m_Pid, signal);
}

int CServerProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    if (m_bReaped)
        return m_iExitStatus;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;
        pid_t result = waitpid(m_Pid, &status, WNOHANG);
        if (result == m_Pid)
        {
            m_bReaped = true;
            m_iExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (m_Reader.joinable())
                m_Reader.join();
            return m_iExitStatus;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);
    m_bReaped = true;
    return -1;
}

std::string CServerProcess::GetOutput()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Output;
}

std::string StripColours(const std::string& text)
{
    static const std::regex escape("\x1b\\[[0-9;]*m");
    return std::regex_replace(text, escape, "");
}
