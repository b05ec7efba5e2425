#include "Engine/Context.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "Engine/Strings.h"
#include "Engine/TextWriter.h"
#include "Engine/VirtualFileMgr.h"

namespace Corvane3D {

Context* Context::s_pContext = nullptr;

namespace {
const char* const g_rgszFilePrefix[] = {
    "", "[VERBOSE] ", "[DEBUG]   ", "[INFO]    ", "[WARN]    ", "[ERROR]   ", "[CRITICAL]",
};
const char* const g_rgszColour[] = {
    "\x1b[32;1m", "\x1b[32;1m", "\x1b[32;1m", "\x1b[32;1m", "\x1b[33;1m", "\x1b[31;1m", "\x1b[37;41m",
};
const char* const DEFAULT_TIMESTAMP = "%d/%m/%Y - %X";
const char* const RULE_LINE = "------------------------------------------------------------";

int ClampLevel(eLogType type)
{
    int iLevel = static_cast<int>(type);
    return iLevel < 0 ? 0 : iLevel > 6 ? 6 : iLevel;
}

// Formats into a 4096-byte buffer and drops one trailing line feed.
void FormatMessage(char* szBuffer, const char* szFormat, va_list args)
{
    vsnprintf(szBuffer, LOG_BUFFER_SIZE, szFormat, args);
    size_t length = std::strlen(szBuffer);
    if (length > 0 && szBuffer[length - 1] == '\n')
        szBuffer[length - 1] = '\0';
}
} // namespace

// ---- Logger ----

void Logger::Log(eLogType type, const char* szText)
{
    if (Context* pContext = Context::Get())
        pContext->LogMessage(type, "%s", szText);
}

void Logger::LogFormatted(eLogType type, const char* szFormat, ...)
{
    char szBuffer[LOG_BUFFER_SIZE];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    Log(type, szBuffer);
}

// ---- CFileLog ----

CFileLog::CFileLog(Context* pContext) : m_pContext(pContext)
{
    _strlcpy(m_szTimestampFormat, DEFAULT_TIMESTAMP, sizeof(m_szTimestampFormat));
}

CFileLog::~CFileLog()
{
    if (!m_pStream)
        return;
    PrintBanner("---------------------- Logging Ended -----------------------");
    m_pStream->Release();
    m_pStream = nullptr;
}

bool CFileLog::Open(const char* szDirectory)
{
    CFileSystem* pFileSystem = m_pContext->GetFileSystem();
    if (!pFileSystem || m_pStream)
        return false;
    char szPath[64];
    snprintf(szPath, sizeof(szPath), "%s/ServerLog.log", szDirectory);
    Stream* pStream = pFileSystem->Open(szPath, true);
    if (!pStream)
        pStream = pFileSystem->Create(szPath);
    if (!pStream)
        return false;
    pStream->Seek(0, SEEK_END);
    m_pStream = pStream;

    PrintBanner("--------------------- Logging Started ----------------------");
    return true;
}

void CFileLog::PrintBanner(const char* szTitle)
{
    Print("%s", RULE_LINE);
    Print("%s", szTitle);
    Print("%s", RULE_LINE);
    if (std::strstr(szTitle, "Ended"))
        return;
    Print("Corvane %d.%d.%d", ENGINE_VERSION_MAJOR, ENGINE_VERSION_MINOR, ENGINE_VERSION_PATCH);
    utsname name;
    if (uname(&name) == 0)
    {
        char szPlatform[512];
        snprintf(szPlatform, sizeof(szPlatform), "%s %s", name.sysname, name.machine);
        Print("Platform: %s", szPlatform);
    }
    Print("%s", RULE_LINE);
}

void CFileLog::SetTimestampFormat(const char* szFormat)
{
    _strlcpy(m_szTimestampFormat, szFormat ? szFormat : "", sizeof(m_szTimestampFormat));
}

void CFileLog::Print(const char* szFormat, ...)
{
    char szBuffer[LOG_BUFFER_SIZE];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    WriteToLog(LOGTYPE_NONE, szBuffer);
}

void CFileLog::WriteToLog(eLogType type, const char* szText)
{
    if (!m_pStream)
        return;
    Strong<Stream> pStream(m_pStream);
    CTextWriter writer(pStream.Get());
    std::string line;
    if (m_szTimestampFormat[0] != '\0')
    {
        char szTime[512] = {};
        time_t now = time(nullptr);
        tm local;
        localtime_r(&now, &local);
        strftime(szTime, sizeof(szTime), m_szTimestampFormat, &local);
        line += "<";
        line += szTime;
        line += "> ";
    }
    int iLevel = ClampLevel(type);
    if (iLevel > 0)
        line += g_rgszFilePrefix[iLevel];
    line += szText;
    line += "\r\n";
    writer.Write(line.data(), line.size());
    // Each line reaches the file at once, so a crash or a kill loses nothing already logged.
    pStream->Flush();
}

// ---- Context ----

Context::Context()
    : m_pFileSystem(std::make_unique<CFileSystem>()), m_pFileLog(std::make_unique<CFileLog>(this))
{
}

Context::~Context()
{
    m_pFileLog.reset();
    m_pFileSystem.reset();
    if (s_pContext == this)
        s_pContext = nullptr;
}

void Context::WriteLine(eLogType type, const char* szText)
{
    std::lock_guard<std::mutex> lock(m_LogMutex);
    m_pFileLog->WriteToLog(type, szText);
    std::string line = g_rgszColour[ClampLevel(type)];
    line += szText;
    line += "\x1b[0;0m\n";
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}

void Context::LogMessageV(eLogType type, const char* szFormat, va_list args)
{
    char szBuffer[LOG_BUFFER_SIZE];
    FormatMessage(szBuffer, szFormat, args);
    WriteLine(type, szBuffer);
}

void Context::LogMessage(eLogType type, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    LogMessageV(type, szFormat, args);
    va_end(args);
}

void Context::Log(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    LogMessageV(LOGTYPE_INFO, szFormat, args);
    va_end(args);
}

void Context::LogWarn(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    LogMessageV(LOGTYPE_WARN, szFormat, args);
    va_end(args);
}

void Context::LogError(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    LogMessageV(LOGTYPE_ERROR, szFormat, args);
    va_end(args);
}

void Context::AddUserAgent(const char* szText)
{
    if (!m_UserAgent.empty())
        m_UserAgent += ' ';
    m_UserAgent += szText;
}

std::string ResolveSymbolicLink(const char* szPath)
{
    std::vector<char> buffer(64);
    for (;;)
    {
        ssize_t length = readlink(szPath, buffer.data(), buffer.size());
        if (length < 0)
            return std::string();
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace Corvane3D
