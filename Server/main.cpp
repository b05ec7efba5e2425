// The dedicated server's entry point: start-up in its fixed order, the main loop, shutdown.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <curl/curl.h>
#include <exception>
#include <memory>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include "CommandLine.h"
#include "GTAServer.h"
#include "ServerConfiguration.h"
#include "ServerVersion.h"
#include "ServerResourceMgr.h"
#include "ShutdownWatch.h"
#include "Engine/Assert.h"
#include "Engine/BuiltinArchive.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/OS.h"
#include "Engine/StandardStream.h"
#include "Engine/Strings.h"
#include "Engine/TextReader.h"
#include "Engine/Scripting.h"
#include "Engine/VirtualFileMgr.h"
#include "Network/ENetSystem.h"

using namespace Corvane3D;

namespace {

Signalable* g_pQuitSignal = nullptr;
std::unique_ptr<CShutdownWatch> g_pShutdownWatch;

void OnQuitRequested()
{
    if (g_pQuitSignal)
        g_pQuitSignal->Signal();
    CShutdownWatch::OnSignal();
}

// Watches from the signal on until the orderly shutdown begins; the deadline it reads goes
// with the server.
void WatchShutdown(CGTAServer& server)
{
    g_pShutdownWatch = std::make_unique<CShutdownWatch>(server.GetResourceManager()->GetScripting()->GetDeadline());
}

void StopWatchingShutdown()
{
    g_pShutdownWatch.reset();
}

void InitialiseLibraries()
{
    g_bShowAsserts = false;
    curl_global_init(CURL_GLOBAL_ALL);
    std::atexit(curl_global_cleanup);
}

std::unique_ptr<Context> CreateContext()
{
    auto pContext = std::make_unique<Context>();
    OS::Initialise();
    pContext->MakeCurrent();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return pContext;
}

// The program's own directory is the first mount, so files there override built-in ones.
void MountProgramDirectory(Context& context)
{
    if (access("/proc", F_OK) != 0)
        return;
    std::string path = ResolveSymbolicLink("/proc/self/exe");
    if (path.empty())
    {
        char szLink[64];
        snprintf(szLink, sizeof(szLink), "/proc/%llu/exe", static_cast<unsigned long long>(getpid()));
        path = ResolveSymbolicLink(szLink);
    }
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return;
    path.resize(slash + 1);
    context.GetFileSystem()->Mount(new CMountedPath(path.c_str()));
}

void BuildUserAgent(Context& context)
{
    char szEngine[64];
    snprintf(szEngine, sizeof(szEngine), "Corvane3D/%d.%d.%d", ENGINE_VERSION_MAJOR, ENGINE_VERSION_MINOR,
        ENGINE_VERSION_PATCH);
    context.AddUserAgent(szEngine);
    utsname name;
    if (uname(&name) == 0)
    {
        char szPlatform[512];
        snprintf(szPlatform, sizeof(szPlatform), " (%s %s)", name.sysname, name.machine);
        context.AddUserAgent(szPlatform);
    }
    context.AddUserAgent(SERVER_USER_AGENT);
}

void MountBuiltinArchive(Context& context)
{
    if (CTARArchive* pArchive = OpenBuiltinArchive())
        context.GetFileSystem()->Mount(pArchive);
}

// The messages name server.xml even when -config chose another file.
bool ReadConfigurationFile(CGTAServer& server, const std::string& fileName)
{
    Context* pContext = Context::Get();
    Strong<CStandardStream> pFile = Strong<CStandardStream>::Adopt(CStandardStream::Open(fileName.c_str(), "rb"));
    if (!pFile)
    {
        pContext->LogError("I can't start because server.xml doesn't exist...");
        return false;
    }
    std::unique_ptr<CElementChunk> pRoot(CElementChunk::Load(pFile.Get()));
    pFile.Reset();
    if (!pRoot)
    {
        pContext->LogError("I can't start because server.xml failed to parse...");
        return false;
    }
    return server.ReadConfiguration(CServerConfiguration(pRoot.get()));
}

// Runs /commandline.txt: CR skipped, LF ends a line, a final line without LF is not run.
void RunCommandLineFile(CGTAServer& server)
{
    Stream* pStream = Context::Get()->GetFileSystem()->Open("/commandline.txt", false);
    if (!pStream)
        return;
    CTextReader reader(pStream);
    pStream->Release();
    std::string line;
    uint32_t codePoint = 0;
    while (reader.ReadCharacter(codePoint))
    {
        if (codePoint == '\r')
            continue;
        if (codePoint == '\n')
        {
            server.GetCommandHandlers().ConsoleCommand(line.c_str(), true);
            line.clear();
            continue;
        }
        if (line.size() <= CCommandHandlers::MAX_LINE)
            line += codePoint > 255 ? '?' : static_cast<char>(codePoint);
    }
}

// Waits for one key when a person is at a terminal; returns at once otherwise.
void WaitForKeyPress()
{
    std::fputs("Press any key to continue ...", stdout);
    std::fflush(stdout);
    if (!isatty(STDIN_FILENO))
    {
        std::fputc('\n', stdout);
        return;
    }
    termios previous;
    if (tcgetattr(STDIN_FILENO, &previous) != 0)
    {
        perror("tcsetattr()");
        return;
    }
    termios raw = previous;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        perror("tcsetattr ICANON");
    char c;
    if (read(STDIN_FILENO, &c, 1) < 0)
        perror("read()");
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &previous) != 0)
        perror("tcsetattr ~ICANON");
    std::fputc('\n', stdout);
}

// Every thread stops while the whole server still exists, also when an exception unwinds.
struct tServerShutdown
{
    void operator()(CGTAServer* pServer) const
    {
        g_pQuitSignal = nullptr;
        StopWatchingShutdown();
        pServer->Shutdown();
        delete pServer;
    }
};
using ServerPtr = std::unique_ptr<CGTAServer, tServerShutdown>;

int FailStartup(ServerPtr& pServer, std::unique_ptr<Context>& pContext)
{
    WaitForKeyPress();
    pServer.reset();
    pContext.reset();
    return 1;
}

int RunServer(int argc, char** argv)
{
    InitialiseLibraries();
    std::unique_ptr<Context> pContext = CreateContext();
    MountProgramDirectory(*pContext);
    BuildUserAgent(*pContext);
    MountBuiltinArchive(*pContext);

    ServerPtr pServer(new CGTAServer());
    pServer->SetRule("Version", SERVER_VERSION_TEXT);
    g_pQuitSignal = &pServer->GetQuitSignal();
    WatchShutdown(*pServer);
    OS::InstallInterruptHandler(&OnQuitRequested);

    tCommandLine options = ParseCommandLine(argc, argv);
    if (!ReadConfigurationFile(*pServer, options.m_ConfigFile))
        return FailStartup(pServer, pContext);
    pServer->ApplyCommandLine(options);

    pContext->Log("Server is starting...");
    pServer->InitialiseFrameTimer();
    pServer->PlugWebServices();
    if (!pServer->StartNetwork(std::make_unique<CENetSystem>(pServer.get())) || !pServer->StartServices())
        return FailStartup(pServer, pContext);
    pServer->CreateConsoleClient();

    pServer->StartConfiguredResources();
    pServer->RaiseServerStart();
    RunCommandLineFile(*pServer);
    if (options.m_bDumpDoc)
        pServer->GetCommandHandlers().ConsoleCommand("/dumpdoc", true);

    // Without its input thread the server runs on; it can still be stopped by a signal.
    if (!options.m_bNoInput)
        pServer->StartConsoleInput();

    pServer->MainLoop();

    pServer->StopConsoleInput();
    pContext->Log("Server shutting down...");
    pServer->ClearConsoleLines();
    pServer.reset();
    pContext.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A failure that escapes start-up or the loop must not look like a clean exit.
    try
    {
        return RunServer(argc, argv);
    }
    catch (const std::exception& error)
    {
        if (Context* pContext = Context::Get())
            pContext->LogError("Unhandled exception: %s", error.what());
        else
            std::fprintf(stderr, "Unhandled exception: %s\n", error.what());
    }
    catch (...)
    {
        if (Context* pContext = Context::Get())
            pContext->LogError("Unhandled exception");
        else
            std::fprintf(stderr, "Unhandled exception\n");
    }
    return 1;
}
